#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemDelegate;

namespace velmora {

class MSDTextFieldCallbacks;

// Hosts one of the kit's text fields (single-line or wrapping) as the editor of an item view, so
// that a screen's delegate gets the field's own Return, Escape and focus-loss handling. Left to
// itself, Qt's delegate filters its editor's events: it eats Escape, commits on Return before
// the field sees the key and closes the editor on focus loss before the field reports it. Here the
// field's callbacks run first and the editor closes after them, exactly once.
//
// A screen's QStyledItemDelegate uses it in three places:
//
//     QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
//         const QModelIndex &index) const override
//     {
//         auto *editor = TextFieldItemEditor::create(this, parent, index,
//             TextFieldItemEditor::Form::Wrapping);
//         // Take what the commit needs now: the row may be gone or moved when it runs.
//         editor->onCommit = [logic = m_logic, uid = uidOf(index)](const QString &text,
//                                TextFieldItemEditor::End end) { logic->rename(uid, text, end); };
//         editor->onCancel = [] {};
//         editor->onChange = [...](qreal height, const QString &text) { /* grow the row */ };
//         return editor;
//     }
//     void setEditorData(QWidget *editor, const QModelIndex &index) const override
//     {
//         TextFieldItemEditor::setEditorData(editor, index.data(Qt::EditRole).toString());
//     }
//     void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &) const override
//     {
//         TextFieldItemEditor::commitFromView(editor);
//     }
//
// updateEditorGeometry stays the delegate's (by default the item's rectangle). What happens:
// - Return or Enter: the editor closes, then onCommit(text, End::Return).
// - Escape: the editor closes, then onCancel(); the key goes no further (a dialog stays open).
// - Focus leaves (a click elsewhere, Tab, the window deactivating, the view dropping the editor
//   when its row goes away or its model resets): the editor closes, then onCommit(text,
//   End::FocusLost), so typed text is never dropped silently.
// - The view commits by itself (its current item changed): onCommit(text, End::View); a later
//   focus loss with no edit since reports nothing more.
// The model is never written by the editor: onCommit does the write (through the screen's
// controller, on its worker). onCommit may run while the view handles a change of its model
// (rows removed, a reset), so it hands the write on instead of changing the model there. A sync changing the row while the user types does not overwrite
// the typed text: setEditorData takes the model's text only until the first edit.
//
// The editor owns the field's endEditing_handler, cancelEditing_handler, resign_handler and
// change_handler; the screen may set acceptResponder and the text colour. For editors opened
// with QAbstractItemView::edit (not persistent ones). GUI thread only.
class TextFieldItemEditor : public QWidget
{
    Q_OBJECT

public:
    enum class Form { SingleLine, Wrapping };
    enum class End { Return, FocusLost, View };

    // The editor for `index`, reporting its closes through `delegate`'s closeEditor signal.
    static TextFieldItemEditor *create(const QAbstractItemDelegate *delegate, QWidget *parent,
        const QModelIndex &index, Form form, const QString &placeholderKey = {});

    // The hosted editor behind a widget the view hands back; null for any other widget.
    static TextFieldItemEditor *from(QWidget *editor);
    // For the delegate's setEditorData: shows the model's text until the user's first edit.
    static void setEditorData(QWidget *editor, const QString &text);
    // For the delegate's setModelData: reports the text through onCommit with End::View.
    static void commitFromView(QWidget *editor);

    std::function<void(const QString &text, End end)> onCommit;
    std::function<void()> onCancel;
    // Each edit by the user: the height the text wants (as the field's change_handler gives it).
    std::function<void(qreal height, const QString &text)> onChange;

    Form form() const { return m_form; }
    MSDTextFieldCallbacks &field() const { return *m_field; }
    QWidget *fieldWidget() const { return m_fieldWidget; }
    QPersistentModelIndex index() const { return m_index; }
    QString text() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TextFieldItemEditor(const QAbstractItemDelegate *delegate, QWidget *parent,
        const QModelIndex &index, Form form, const QString &placeholderKey);

    void wireField();
    // Closes the editor through the view; further reports of the field are ignored.
    void close(int hint);
    void commit(End end);
    void closeIfTheViewStillHoldsIt();
    bool viewHoldsIt() const;

    QPointer<QAbstractItemDelegate> m_delegate;
    QPersistentModelIndex m_index;
    Form m_form;
    MSDTextFieldCallbacks *m_field = nullptr;
    QWidget *m_fieldWidget = nullptr;
    bool m_closed = false;
    bool m_editedByUser = false;
    // True after a commit with no edit since: a focus loss then has nothing new to report.
    bool m_committedUnchanged = false;
};

} // namespace velmora
