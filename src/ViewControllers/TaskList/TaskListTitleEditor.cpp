/*
 * Runs an in-place title edit for one row at a time, keyed by the task uid in m_uid, with a
 * TypingSession holding the shown and typed text. begin() records the uid and calls open(), which
 * makes the view call back into createEditor() and editorText() through the cell view's hooks. The
 * editor's commit, cancel and change callbacks feed finish() and the session. A model reset drops
 * the editor but keeps m_uid and the caret, and follow() must then be called to reopen it;
 * finish() clears all state before reporting through onEnd or onCancel.
 */
#include "ViewControllers/TaskList/TaskListTitleEditor.h"

#include "Controls/MSDWrappingTextField.h"
#include "Controls/TextFieldItemEditor.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListModel.h"

#include <QTextCursor>

#include <algorithm>
#include <utility>

namespace velmora {

TaskListTitleEditor::TaskListTitleEditor(SDTaskListView &view)
    : QObject(&view)
    , m_view(view)
    , m_typing(QStringLiteral("task"), QStringLiteral("name"))
{
    // The open editor shows the title as the view hands it over (setEditorData).
    m_typing.display = [](const QString &) { };
    // The cell view calls these hooks whenever the view opens an editor; both answer only for the
    // row in m_uid.
    view.cellView()->editorFactory = [this](QWidget *parent, const QModelIndex &index) {
        return createEditor(parent, index);
    };
    view.cellView()->editorText = [this](const QModelIndex &index) { return editorText(index); };
    if (TaskListModel *model = view.taskModel()) {
        // The view drops its editor when the model resets and the editor reports its text as a
        // focus loss: that is no end of the user's edit, which goes on in follow().
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            if (const MSDWrappingTextField *typed = field()) {
                const QTextCursor cursor = typed->textCursor();
                m_caret = Caret { cursor.anchor(), cursor.position() };
            }
            // Dropping the pointer now makes the old editor's callbacks fail their m_editor ==
            // guard test, so its focus-loss report cannot end the edit; m_uid stays set for
            // follow().
            if (m_editor)
                m_editor = nullptr;
        });
    }
}

MSDWrappingTextField *TaskListTitleEditor::field() const
{
    return m_editor ? static_cast<MSDWrappingTextField *>(m_editor->fieldWidget()) : nullptr;
}

bool TaskListTitleEditor::begin(const QString &uid, const QString &text)
{
    // One edit at a time: a running edit ends as a record change, and its typed text is still
    // reported.
    if (m_uid)
        abandon();
    m_uid = uid;
    m_typing.show(uid, text);
    if (!open()) {
        m_uid.reset();
        m_typing.show(QString(), QString());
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
    // Marked before edit(), which calls createEditor through the hook and sets m_editor; when no
    // editor comes back, the mark is undone.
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
    // Each callback checks that this editor is still the current one for the same uid, so
    // callbacks from an editor dropped by a reset or replaced by a later edit do nothing.
    editor->onCommit = [this, uid, guard](const QString &text, TextFieldItemEditor::End end) {
        if (m_uid == uid && m_editor == guard)
            finish(end == TextFieldItemEditor::End::Return ? TypingSession::Cause::Return
                                                           : TypingSession::Cause::FocusLost,
                text);
    };
    editor->onCancel = [this, uid, guard] {
        if (m_uid == uid && m_editor == guard)
            finish(std::nullopt, QString());
    };
    // The field grows with its text: the view lays the editor out again.
    editor->onChange = [this, uid, guard](qreal, const QString &text) {
        if (m_uid == uid && m_editor == guard)
            m_typing.typed(text);
        if (guard && m_uid)
            m_view.cellView()->updateEditorGeometry(guard, {}, guard->index());
    };
    m_editor = editor;
    return editor;
}

std::optional<QString> TaskListTitleEditor::editorText(const QModelIndex &index)
{
    if (!m_uid || index.data(TaskListModel::UidRole).toString() != *m_uid)
        return std::nullopt;
    // The row's title as it is now, until the user types.
    m_typing.show(*m_uid, index.data(Qt::EditRole).toString());
    return m_typing.text();
}

void TaskListTitleEditor::follow()
{
    if (!m_uid || m_editor)
        return;
    // Taken out whether or not the reopen works, so a later follow() cannot reuse an old caret.
    const std::optional<Caret> caret = std::exchange(m_caret, std::nullopt);
    if (!open()) {
        // The row is gone: its edit ends as typed.
        finish(TypingSession::Cause::RecordChanged, m_typing.text(), false);
        return;
    }
    // The new editor selects its whole text, as a new edit does: one key would then replace
    // everything typed so far.
    MSDWrappingTextField *typed = field();
    if (!caret || !typed)
        return;
    QTextCursor cursor = typed->textCursor();
    // characterCount includes the closing paragraph separator, so minus one is the last caret
    // position: for "abc" it is 4 and end is 3, and a saved position of 10 clamps to 3.
    const int end = int(typed->document()->characterCount()) - 1;
    cursor.setPosition(std::clamp(caret->anchor, 0, end));
    cursor.setPosition(std::clamp(caret->position, 0, end), QTextCursor::KeepAnchor);
    typed->setTextCursor(cursor);
}

void TaskListTitleEditor::abandon()
{
    if (m_uid)
        finish(TypingSession::Cause::RecordChanged, field() ? field()->text() : m_typing.text(), false);
}

void TaskListTitleEditor::commit()
{
    if (!m_uid)
        return;
    const MSDWrappingTextField *typed = field();
    finish(TypingSession::Cause::Quit, typed ? typed->text() : m_typing.text(), false);
}

void TaskListTitleEditor::finish(
    std::optional<TypingSession::Cause> cause, const QString &text, bool refocus)
{
    // m_finishing blocks re-entry, because closing the editor below can report a focus loss that
    // leads back here.
    if (!m_uid || m_finishing)
        return;
    m_finishing = true;
    const QString uid = *m_uid;
    // State is cleared before the editor closes, so any callback the editor fires while closing
    // finds no edit and does nothing.
    m_uid.reset();
    m_caret.reset();
    m_view.cellView()->setEditingUid(std::nullopt);
    if (TextFieldItemEditor *editor = m_editor) {
        m_editor = nullptr;
        m_view.closeTitleEditor(editor);
    }
    if (refocus && m_view.isVisible())
        m_view.setFocus(Qt::OtherFocusReason);
    m_view.viewport()->update();
    // The field's last text is what was typed (a report may come before the session heard it).
    if (m_typing.isTyping() && text != m_typing.text())
        m_typing.typed(text);
    std::optional<TypingSession::End> end;
    // A cause ends the session; none (Escape) cancels it. An end that yields no End is reported
    // through onCancel, the same as a cancel.
    if (cause)
        end = m_typing.end(*cause);
    else
        m_typing.cancel();
    m_typing.show(QString(), QString());
    if (end) {
        if (onEnd)
            onEnd(*end);
    } else if (onCancel) {
        onCancel(uid);
    }
    m_finishing = false;
}

} // namespace velmora
