#include "Controls/KeptEditsBar.h"

#include "Controls/Alerts.h"
#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/KeptEdits.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Inset like the pane it lies over, with its rounded corners.
constexpr int kInset = 4;
constexpr int kRadius = 6;
constexpr int kPadding = 8;
constexpr int kRowSpacing = 4;

// `format` with each "%@" taken in turn by the next of `args`.
QString keptFilled(QString format, const QStringList &args)
{
    qsizetype from = 0;
    for (const QString &arg : args) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"), from);
        if (at < 0)
            break;
        format.replace(at, 2, arg);
        from = at + arg.size();
    }
    return format;
}

QPushButton *keptButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

} // namespace

KeptEditsBar::KeptEditsBar(KeptEdits &kept, QWidget *parent)
    : QWidget(parent)
    , m_kept(kept)
{
    setObjectName(QStringLiteral("keptEditsBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(
        kInset + kPadding, kInset + kPadding / 2, kInset + kPadding, kInset + kPadding / 2);
    column->setSpacing(kRowSpacing);
    // Text, then "Try again" (first row only: it tries every kept edit), then "Discard".
    m_rows = new QGridLayout;
    m_rows->setHorizontalSpacing(kPadding);
    m_rows->setVerticalSpacing(kRowSpacing);
    m_rows->setColumnStretch(0, 1);
    column->addLayout(m_rows);
    m_more = new QLabel(this);
    m_more->setObjectName(QStringLiteral("keptEditsMore"));
    m_more->setTextFormat(Qt::PlainText);
    column->addWidget(m_more);

    connect(&m_kept, &KeptEdits::changed, this, &KeptEditsBar::rebuild);
    connect(&m_kept, &KeptEdits::dropped, this,
        [this](const KeptEdits::Shown &edit, const QString &message) {
            if (message.isEmpty())
                return;
            // After the keeper's own work: the alert's modal loop must not run inside it.
            const QString text = keptFilled(SDLoc::STR_KEPT_GIVEN_UP(), { edit.what, message });
            QTimer::singleShot(0, this, [text] { Alerts::showWarningMessage(text); });
        });
    rebuild();
}

QString KeptEditsBar::notSavedYet(const KeptEdits::Shown &edit)
{
    return keptFilled(SDLoc::STR_KEPT_NOT_SAVED_YET(), { edit.what, edit.reason });
}

QStringList KeptEditsBar::texts() const
{
    QStringList texts;
    for (const QLabel *label : m_texts)
        texts << label->text();
    if (!m_more->isHidden())
        texts << m_more->text();
    return texts;
}

void KeptEditsBar::rebuild()
{
    m_texts.clear();
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Later: the button clicked may be the one going.
        if (QWidget *gone = item->widget()) {
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    const std::vector<KeptEdits::Shown> edits = m_kept.edits();
    const int listed = std::min<int>(int(edits.size()), kListedEdits);
    for (int i = 0; i < listed; ++i) {
        const KeptEdits::Shown &edit = edits[size_t(i)];
        auto *text = new QLabel(notSavedYet(edit), this);
        text->setObjectName(QStringLiteral("keptEditText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        m_rows->addWidget(text, i, 0);
        m_texts << text;
        if (i == 0) {
            QPushButton *retry
                = keptButton(QStringLiteral("keptEditRetry"), SDLoc::STR_KEPT_TRY_AGAIN(), this);
            connect(retry, &QPushButton::clicked, this, [this] { m_kept.retryNow(); });
            m_rows->addWidget(retry, i, 1, Qt::AlignVCenter);
        }
        QPushButton *discard
            = keptButton(QStringLiteral("keptEditDiscard"), SDLoc::STR_KEPT_DISCARD(), this);
        const QString key = edit.key;
        connect(discard, &QPushButton::clicked, this, [this, key] { m_kept.drop(key); });
        m_rows->addWidget(discard, i, 2, Qt::AlignVCenter);
    }
    // Shown with the strip (a widget added to a strip on screen would wait for a later turn).
    for (int i = 0; i < m_rows->count(); ++i)
        m_rows->itemAt(i)->widget()->show();
    const int more = int(edits.size()) - listed;
    m_more->setText(keptFilled(SDLoc::STR_KEPT_MORE(), { QString::number(more) }));
    m_more->setVisible(more > 0);
    setVisible(!edits.empty());
}

void KeptEditsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // It lies over the rows of the pane: a border keeps it apart from them.
    painter.setPen(QPen(Palette::borderTagTaskMVC(), 1));
    painter.setBrush(Palette::backgroundTaskListCell());
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(kInset + 0.5, kInset + 0.5, -kInset - 0.5, -kInset - 0.5),
        kRadius, kRadius);
}

} // namespace velmora
