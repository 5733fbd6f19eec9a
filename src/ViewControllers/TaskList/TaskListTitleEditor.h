#pragma once

#include "Controls/TextFieldItemEditor.h"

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
// editor; the edit goes on in a new one on the rebuilt row with the text typed so far.
//
// GUI thread.
class TaskListTitleEditor : public QObject
{
    Q_OBJECT

public:
    explicit TaskListTitleEditor(SDTaskListView &view);

    std::function<void(const QString &uid, const QString &text)> onEnd;
    std::function<void(const QString &uid)> onCancel;

    // Starts editing the row of `uid` with `text`; false when the row is not shown or cannot be
    // edited.
    bool begin(const QString &uid, const QString &text);
    // Ends without reporting (the row went away).
    void abandon();
    // Ends the edit with what was typed so far, as leaving the field does (quitting).
    void commit();
    const std::optional<QString> &editingUid() const { return m_uid; }
    // The open editor and its field; null while no editor is open.
    TextFieldItemEditor *editor() const { return m_editor; }
    MSDWrappingTextField *field() const;
    // After a rebuild: reopens the edit on the rebuilt row, or lets it go when the row is gone.
    void follow();

    // For the outline's delegate: the editor of `index`, and the text it starts with.
    QWidget *createEditor(QWidget *parent, const QModelIndex &index);
    std::optional<QString> editorText(const QModelIndex &index) const;

private:
    bool open();
    void finish(bool cancelled, const QString &text);

    SDTaskListView &m_view;
    QPointer<TextFieldItemEditor> m_editor;
    std::optional<QString> m_uid;
    // The text the edit goes on with: the title at the start, then what was typed when a
    // rebuild closed the editor.
    QString m_text;
    bool m_finishing = false;
};

} // namespace velmora
