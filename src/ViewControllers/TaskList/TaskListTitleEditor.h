#pragma once

#include "Controls/TextFieldItemEditor.h"
#include "Controls/TypingSession.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QModelIndex;
class QWidget;

namespace velmora {

class MSDWrappingTextField;
class SDTaskListView;

// Edits one row's title in place through the outline's own item editor: the kit's wrapping text
// field hosted by TextFieldItemEditor, so the field's Return, Escape and loss of focus reach the
// screen (Qt's delegate would eat them). Return and leaving the field end the edit with its
// text, Escape cancels it. A rebuild of the outline while the user types closes the view's
// editor; the edit goes on in a new one on the rebuilt row with the text typed so far and the
// caret where it was.
//
// The typing goes through a typing session: until the user types, the field shows the row's
// title as it is now (a sync renamed it); an edit ended without a change of the title writes
// nothing (onCancel), and one ended with a change goes to onEnd for the task it was typed for.
//
// GUI thread.
class TaskListTitleEditor : public QObject
{
    Q_OBJECT

public:
    explicit TaskListTitleEditor(SDTaskListView &view);

    // A title typed for the task `end.uid` (end.text); its serial orders the ends of one title.
    std::function<void(const TypingSession::End &end)> onEnd;
    // Escape, or an edit ended with the title as it was.
    std::function<void(const QString &uid)> onCancel;

    // Starts editing the row of `uid` with `text`; false when the row is not shown or cannot be
    // edited.
    bool begin(const QString &uid, const QString &text);
    // Closes the editor because the list changed: what was typed still goes to its task; the
    // keyboard is left where it is.
    void abandon();
    // Ends the edit with what was typed so far, as leaving the field does (quitting).
    void commit();
    const std::optional<QString> &editingUid() const { return m_uid; }
    // The open editor and its field; null while no editor is open.
    TextFieldItemEditor *editor() const { return m_editor; }
    MSDWrappingTextField *field() const;
    // After a rebuild: reopens the edit on the rebuilt row, or lets it go when the row is gone.
    void follow();

    // For the outline's delegate: the editor of `index`, and the text it shows (the row's title
    // until the user types, then what was typed).
    QWidget *createEditor(QWidget *parent, const QModelIndex &index);
    std::optional<QString> editorText(const QModelIndex &index);

private:
    bool open();
    // `cause` none: cancelled. `refocus`: the outline takes the keyboard back.
    void finish(std::optional<TypingSession::Cause> cause, const QString &text, bool refocus = true);

    SDTaskListView &m_view;
    QPointer<TextFieldItemEditor> m_editor;
    std::optional<QString> m_uid;
    // What the field shows and what was typed, also while a rebuild has closed the editor.
    TypingSession m_typing;
    // Where the caret (and the selection's other end) stood when a rebuild closed the editor:
    // the new editor puts them back, so the next key goes where the person left off.
    struct Caret
    {
        int anchor = 0;
        int position = 0;
    };
    std::optional<Caret> m_caret;
    bool m_finishing = false;
};

} // namespace velmora
