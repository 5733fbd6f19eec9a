/*
 * Shows a rounded strip, hidden while there is nothing to say, telling that the account is
 * reloading and, when the network or server cannot be reached, why. setState builds the text with
 * textFor and shows the bar only when that text is non-empty, so text() reads empty whenever the
 * bar is hidden. paintEvent draws the background inset on three sides, and the layout margins keep
 * the label inside it.
 */
#include "Controls/AccountReloadBar.h"

#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace velmora {

namespace {

// Inset like the panes below it, with their rounded corners (as the kept-edits strip).
constexpr int kReloadBarInset = 4;
constexpr int kReloadBarRadius = 6;
constexpr int kReloadBarPadding = 8;

} // namespace

AccountReloadBar::AccountReloadBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accountReloadBar"));
    auto *row = new QHBoxLayout(this);
    // With inset 4 and padding 8, the margins are 12 at the sides and 8 at the top, but only 4 at
    // the bottom, where the painted background has no inset.
    row->setContentsMargins(kReloadBarInset + kReloadBarPadding,
        kReloadBarInset + kReloadBarPadding / 2, kReloadBarInset + kReloadBarPadding,
        kReloadBarPadding / 2);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("accountReloadText"));
    // Server texts never reach it, but the strip is plain text all the same.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    hide();
}

QString AccountReloadBar::textFor(bool reloadPending, ServerAPI::Reachability reachability)
{
    // No pending reload gives an empty text whatever the reachability, which hides the bar.
    if (!reloadPending)
        return QString();
    QString text = SDLoc::STR_ACCOUNT_RELOADING();
    switch (reachability) {
    case ServerAPI::Reachability::NoNetwork:
        text += QLatin1Char(' ') + SDLoc::STR_NETWORK_CONNECTION_ERROR();
        break;
    case ServerAPI::Reachability::ServerUnreachable:
        text += QLatin1Char(' ') + SDLoc::STR_SERVER_UNREACHABLE();
        break;
    case ServerAPI::Reachability::Reachable:
        break;
    }
    return text;
}

QString AccountReloadBar::text() const
{
    return isHidden() ? QString() : m_text->text();
}

void AccountReloadBar::setState(bool reloadPending, ServerAPI::Reachability reachability)
{
    const QString text = textFor(reloadPending, reachability);
    m_text->setText(text);
    // Shown only for a non-empty text.
    setVisible(!text.isEmpty());
}

void AccountReloadBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::backgroundTaskListCell());
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(kReloadBarInset, kReloadBarInset, -kReloadBarInset, 0),
        kReloadBarRadius, kReloadBarRadius);
}

} // namespace velmora
