#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "Controls/MSDWrappingTextField.h"
#include "Controls/TextFieldItemEditor.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListModel.h"

namespace velmora {

TaskListTitleEditor::TaskListTitleEditor(SDTaskListView &view)
    : QObject(&view)
    , m_view(view)
{
    view.cellView()->editorFactory = [this](QWidget *parent, const QModelIndex &index) {
        return createEditor(parent, index);
    };
    view.cellView()->editorText = [this](const QModelIndex &index) { return editorText(index); };
    if (TaskListModel *model = view.taskModel()) {
        // The view drops its editor when the model resets and the editor reports its text as a
        // focus loss: that is no end of the user's edit, which goes on in follow().
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            if (m_editor) {
                m_text = m_editor->text();
                m_editor = nullptr;
            }
        });
    }
}

MSDWrappingTextField *TaskListTitleEditor::field() const
{
    return m_editor ? static_cast<MSDWrappingTextField *>(m_editor->fieldWidget()) : nullptr;
}

bool TaskListTitleEditor::begin(const QString &uid, const QString &text)
{
    if (m_uid)
        abandon();
    m_uid = uid;
    m_text = text;
    if (!open()) {
        m_uid.reset();
        return false;
    }
    return true;
}

bool TaskListTitleEditor::open()
{
    TaskListModel *model = m_view.taskModel();
    const QModelIndex index = model ? model->indexOf(*m_uid) : QModelIndex();
    if (!index.isValid())
        return false;
    m_view.scrollTo(index);
    m_view.cellView()->setEditingUid(*m_uid);
    m_view.edit(index);
    if (!m_editor) {
        m_view.cellView()->setEditingUid(std::nullopt);
        return false;
    }
    m_editor->setFocus(Qt::OtherFocusReason);
    return true;
}

QWidget *TaskListTitleEditor::createEditor(QWidget *parent, const QModelIndex &index)
{
    const QString uid = index.data(TaskListModel::UidRole).toString();
    if (!m_uid || *m_uid != uid)
        return nullptr;
    TextFieldItemEditor *editor = TextFieldItemEditor::create(
        m_view.cellView(), parent, index, TextFieldItemEditor::Form::Wrapping);
    editor->setObjectName(QStringLiteral("titleEditor"));
    QWidget *field = editor->fieldWidget();
    QFont font = field->font();
    font.setPixelSize(TaskListConstants::kTitleFontSize);
    field->setFont(font);
    field->setStyleSheet(QStringLiteral(
        "QTextEdit { background: white; border: 1px solid #F5B449; border-radius: 4px; }"));
    QPointer<TextFieldItemEditor> guard(editor);
    editor->onCommit = [this, uid, guard](const QString &text, TextFieldItemEditor::End) {
        if (m_uid == uid && m_editor == guard)
            finish(false, text);
    };
    editor->onCancel = [this, uid, guard] {
        if (m_uid == uid && m_editor == guard)
            finish(true, QString());
    };
    // The field grows with its text: the view lays the editor out again.
    editor->onChange = [this, guard](qreal, const QString &) {
        if (guard && m_uid)
            m_view.cellView()->updateEditorGeometry(guard, {}, guard->index());
    };
    m_editor = editor;
    return editor;
}

std::optional<QString> TaskListTitleEditor::editorText(const QModelIndex &index) const
{
    if (!m_uid || index.data(TaskListModel::UidRole).toString() != *m_uid)
        return std::nullopt;
    return m_text;
}

void TaskListTitleEditor::follow()
{
    if (!m_uid || m_editor)
        return;
    if (!open()) {
        // The row is gone: its edit ends as typed.
        const QString text = m_text;
        finish(false, text);
    }
}

void TaskListTitleEditor::abandon()
{
    m_uid.reset();
    m_view.cellView()->setEditingUid(std::nullopt);
    if (TextFieldItemEditor *editor = m_editor) {
        m_editor = nullptr;
        m_view.closeTitleEditor(editor);
    }
}

void TaskListTitleEditor::commit()
{
    if (!m_uid)
        return;
    const MSDWrappingTextField *typed = field();
    const QString text = typed ? typed->text() : m_text;
    finish(false, text);
}

void TaskListTitleEditor::finish(bool cancelled, const QString &text)
{
    if (!m_uid || m_finishing)
        return;
    m_finishing = true;
    const QString uid = *m_uid;
    m_uid.reset();
    m_view.cellView()->setEditingUid(std::nullopt);
    if (TextFieldItemEditor *editor = m_editor) {
        m_editor = nullptr;
        m_view.closeTitleEditor(editor);
    }
    if (m_view.isVisible())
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
