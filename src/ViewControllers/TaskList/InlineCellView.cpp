#include "ViewControllers/TaskList/InlineCellView.h"

#include "Controls/MSDWrappingTextField.h"
#include "Controls/Palette.h"
#include "ViewControllers/TaskList/InlineTaskCellData.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace velmora {

namespace {

// Above and below the field's text in the row.
constexpr int kInlineRowPadding = 16;

} // namespace

InlineCellView::InlineCellView(QWidget *parent)
    : MSDCustomView(parent)
    , m_field(new MSDWrappingTextField(QStringLiteral("STR_MasterEnterYourTaskHere"), this))
{
    setObjectName(QStringLiteral("middleInlineCellView"));
    backgroundColor = Qt::white;
    setFixedHeight(TaskListConstants::kInlineRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    // The field is as tall as its text and sits in the middle of the row.
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    m_field->setObjectName(QStringLiteral("inlineTextField"));
    m_field->setFrame(false);
    QFont font = m_field->font();
    font.setPixelSize(TaskListConstants::kTitleFontSize);
    m_field->setFont(font);
    QPalette p = m_field->palette();
    p.setColor(QPalette::PlaceholderText, Palette::titleTaskAddList());
    p.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(p);
    m_field->installEventFilter(this);

    // A long name wraps and the row grows with it.
    m_field->change_handler = [this](std::optional<qreal>, std::optional<QString>) { fitHeight(); };
    m_field->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        saveTaskAction();
    };
    // Leaving the field with text in it saves it, as Return would.
    m_field->resign_handler = [this](std::optional<qreal>, std::optional<QString>) {
        saveTaskAction();
    };
    m_field->cancelEditing_handler = [this] {
        clear();
        if (inlineTaskCellData)
            inlineTaskCellData->cancel();
    };
}

void InlineCellView::saveTaskAction()
{
    const QString text = m_field->text();
    m_field->clear();
    fitHeight();
    if (!text.isEmpty() && inlineTaskCellData)
        inlineTaskCellData->saveNewTask(text);
}

void InlineCellView::fitHeight()
{
    const int wanted = m_field->heightForWidth(std::max(1, m_field->width())) + kInlineRowPadding;
    setFixedHeight(std::max(TaskListConstants::kInlineRowHeight, wanted));
}

void InlineCellView::clear()
{
    m_field->clear();
    m_field->clearFocus();
    fitHeight();
}

void InlineCellView::restoreText(const QString &text)
{
    if (m_field->text().isEmpty()) {
        m_field->setText(text);
        fitHeight();
    }
}

void InlineCellView::clearIfShowing(const QString &text)
{
    if (m_field->text() != text)
        return;
    m_field->clear();
    fitHeight();
}

void InlineCellView::resizeEvent(QResizeEvent *event)
{
    MSDCustomView::resizeEvent(event);
    fitHeight();
}

void InlineCellView::paintEvent(QPaintEvent *)
{
    // A rounded card (the plain view fills square corners).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const qreal r = TaskListConstants::kInlineRowRadius;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    painter.fillPath(card, backgroundColor.value_or(Qt::white));
}

bool InlineCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && listHasRows && listHasRows() && selectFirstRow) {
            selectFirstRow();
            return true;
        }
    }
    return MSDCustomView::eventFilter(watched, event);
}

} // namespace velmora
