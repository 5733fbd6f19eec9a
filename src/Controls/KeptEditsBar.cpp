#include "Controls/KeptEditsBar.h"

#include "Controls/Alerts.h"
#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Utils/ColorUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int kAccentWidth = 4;
constexpr int kMargin = 8;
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
    column->setContentsMargins(kMargin + kAccentWidth, kMargin, kMargin, kMargin);
    column->setSpacing(kRowSpacing);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(kRowSpacing);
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

QStringList KeptEditsBar::texts() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("keptEditText")))
        if (!label->parentWidget()->isHidden())
            texts << label->text();
    if (!m_more->isHidden())
        texts << m_more->text();
    return texts;
}

void KeptEditsBar::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // Later: the button clicked may be the one going.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const std::vector<KeptEdits::Shown> edits = m_kept.edits();
    const int listed = std::min<int>(int(edits.size()), kListedEdits);
    for (int i = 0; i < listed; ++i) {
        const KeptEdits::Shown &edit = edits[size_t(i)];
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("keptEdit"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(
            keptFilled(SDLoc::STR_KEPT_NOT_SAVED_YET(), { edit.what, edit.reason }), row);
        text->setObjectName(QStringLiteral("keptEditText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        QPushButton *retry = keptButton(QStringLiteral("keptEditRetry"), SDLoc::STR_KEPT_TRY_AGAIN(), row);
        connect(retry, &QPushButton::clicked, this, [this] { m_kept.retryNow(); });
        line->addWidget(retry, 0, Qt::AlignVCenter);
        QPushButton *discard
            = keptButton(QStringLiteral("keptEditDiscard"), SDLoc::STR_KEPT_DISCARD(), row);
        const QString key = edit.key;
        connect(discard, &QPushButton::clicked, this, [this, key] { m_kept.drop(key); });
        line->addWidget(discard, 0, Qt::AlignVCenter);
        m_rows->addWidget(row);
    }
    const int more = int(edits.size()) - listed;
    m_more->setText(keptFilled(SDLoc::STR_KEPT_MORE(), { QString::number(more) }));
    m_more->setVisible(more > 0);
    setVisible(!edits.empty());
}

void KeptEditsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::backgroundTaskListCell());
    painter.fillRect(QRect(0, 0, kAccentWidth, height()), ColorUtils::customOrange());
}

} // namespace velmora
