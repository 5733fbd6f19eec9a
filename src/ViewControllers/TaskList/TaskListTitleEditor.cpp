#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "Controls/MSDCustomTextField.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListModel.h"

#include <QScrollBar>

namespace velmora {

TaskListTitleEditor::TaskListTitleEditor(SDTaskListView &view)
    : QObject(&view)
    , m_view(view)
    , m_field(new MSDCustomTextField(QString(), view.viewport()))
{
    m_field->setObjectName(QStringLiteral("titleEditor"));
    m_field->hide();
    QFont font = m_field->font();
    font.setPixelSize(TaskListConstants::kTitleFontSize);
    m_field->setFont(font);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #F5B449; border-radius: 4px; }"));
    m_field->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        finish(false);
    };
    m_field->resign_handler = [this](std::optional<qreal>, std::optional<QString>) {
        finish(false);
    };
    m_field->cancelEditing_handler = [this] { finish(true); };
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
}

bool TaskListTitleEditor::begin(const QString &uid, const QString &text)
{
    TaskListModel *model = m_view.taskModel();
    if (!model)
        return false;
    const QModelIndex index = model->indexOf(uid);
    if (!index.isValid())
        return false;
    m_view.scrollTo(index);
    m_uid = uid;
    m_view.cellView()->setEditingUid(uid);
    m_field->setText(text);
    m_field->keyReturnWasDown = true;
    follow();
    m_field->show();
    m_field->raise();
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    return true;
}

void TaskListTitleEditor::follow()
{
    if (!m_uid)
        return;
    TaskListModel *model = m_view.taskModel();
    const QModelIndex index = model ? model->indexOf(*m_uid) : QModelIndex();
    if (!index.isValid()) {
        m_field->hide();
        return;
    }
    QRect title = m_view.cellView()->titleRect(index);
    title.setHeight(std::max(title.height() + 6, m_field->sizeHint().height()));
    m_field->setGeometry(title.adjusted(-4, -3, 4, 0));
}

void TaskListTitleEditor::abandon()
{
    m_uid.reset();
    m_view.cellView()->setEditingUid(std::nullopt);
    m_field->hide();
}

void TaskListTitleEditor::finish(bool cancelled)
{
    if (!m_uid || m_finishing)
        return;
    m_finishing = true;
    const QString uid = *m_uid;
    const QString text = m_field->text();
    m_uid.reset();
    m_view.cellView()->setEditingUid(std::nullopt);
    m_field->hide();
    m_view.setFocus(Qt::OtherFocusReason);
    m_view.viewport()->update();
    if (cancelled) {
        if (onCancel)
            onCancel(uid);
    } else if (onEnd) {
        onEnd(uid, text);
    }
    m_finishing = false;
}

} // namespace velmora
