#include "ViewControllers/TaskList/InlineCellView.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/Palette.h"
#include "ViewControllers/TaskList/InlineTaskCellData.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace velmora {

InlineCellView::InlineCellView(QWidget *parent)
    : MSDCustomView(parent)
    , m_field(new MSDCustomTextField(QStringLiteral("STR_MasterEnterYourTaskHere"), this))
{
    setObjectName(QStringLiteral("middleInlineCellView"));
    backgroundColor = Qt::white;
    setFixedHeight(TaskListConstants::kInlineRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->addWidget(m_field);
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
    if (!text.isEmpty() && inlineTaskCellData)
        inlineTaskCellData->saveNewTask(text);
}

void InlineCellView::clear()
{
    m_field->clear();
    m_field->clearFocus();
}

void InlineCellView::restoreText(const QString &text)
{
    if (m_field->text().isEmpty())
        m_field->setText(text);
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
