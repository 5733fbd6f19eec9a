#include "Controls/TextFieldItemEditor.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDWrappingTextField.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTimer>

namespace velmora {

TextFieldItemEditor *TextFieldItemEditor::create(const QAbstractItemDelegate *delegate,
    QWidget *parent, const QModelIndex &index, Form form, const QString &placeholderKey)
{
    return new TextFieldItemEditor(delegate, parent, index, form, placeholderKey);
}

TextFieldItemEditor::TextFieldItemEditor(const QAbstractItemDelegate *delegate, QWidget *parent,
    const QModelIndex &index, Form form, const QString &placeholderKey)
    : QWidget(parent)
    // The delegate's signals are how an editor asks its view to close it; emitting one does not
    // change the delegate.
    , m_delegate(const_cast<QAbstractItemDelegate *>(delegate))
    , m_index(index)
    , m_form(form)
{
    setObjectName(QStringLiteral("textFieldItemEditor"));
    if (form == Form::Wrapping) {
        auto *field = new MSDWrappingTextField(placeholderKey, this);
        m_field = field;
        m_fieldWidget = field;
    } else {
        auto *field = new MSDCustomTextField(placeholderKey, this);
        m_field = field;
        m_fieldWidget = field;
    }
    m_fieldWidget->setObjectName(QStringLiteral("textField"));
    // The view focuses the editor it opens; the keys and the focus go to the field. The
    // delegate's event filter sits on this host, where the field's keys never pass unhandled.
    setFocusProxy(m_fieldWidget);
    wireField();
}

TextFieldItemEditor *TextFieldItemEditor::from(QWidget *editor)
{
    return qobject_cast<TextFieldItemEditor *>(editor);
}

QString TextFieldItemEditor::text() const
{
    return m_field->fieldText();
}

void TextFieldItemEditor::setEditorData(QWidget *editor, const QString &text)
{
    TextFieldItemEditor *host = from(editor);
    // The view calls this again whenever the row's data changes (a sync, a refresh): once the
    // user has typed, the typed text wins.
    if (!host || host->m_editedByUser || host->m_field->fieldText() == text)
        return;
    host->m_field->setFieldText(text);
    host->m_field->selectAllText();
}

void TextFieldItemEditor::commitFromView(QWidget *editor)
{
    if (TextFieldItemEditor *host = from(editor); host && !host->m_closed)
        host->commit(End::View);
}

void TextFieldItemEditor::wireField()
{
    m_field->change_handler = [this](std::optional<qreal> height, std::optional<QString> text) {
        if (m_closed)
            return;
        m_editedByUser = true;
        m_committedUnchanged = false;
        if (onChange)
            onChange(height.value_or(0), text.value_or(QString()));
    };
    m_field->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        if (m_closed)
            return;
        close(QAbstractItemDelegate::NoHint);
        commit(End::Return);
    };
    m_field->cancelEditing_handler = [this] {
        if (m_closed)
            return;
        close(QAbstractItemDelegate::RevertModelCache);
        if (onCancel)
            onCancel();
    };
    m_field->resign_handler = [this](std::optional<qreal>, std::optional<QString>) {
        if (m_closed)
            return;
        const bool report = !m_committedUnchanged;
        if (isHidden()) {
            // The view hid its editor: it is releasing it (the row went away, the model reset,
            // the view moved on after committing) or the row scrolled out of sight. Asking it to
            // close from inside its own hiding would re-enter it; the editor closes once the
            // view is done, if the view still holds it then.
            m_closed = true;
            QTimer::singleShot(0, this, [this] { closeIfTheViewStillHoldsIt(); });
        } else {
            close(QAbstractItemDelegate::NoHint);
        }
        if (report)
            commit(End::FocusLost);
    };
}

bool TextFieldItemEditor::viewHoldsIt() const
{
    QWidget *viewport = parentWidget();
    auto *view = qobject_cast<QAbstractItemView *>(viewport ? viewport->parentWidget() : nullptr);
    return view && m_index.isValid() && view->indexWidget(m_index) == this;
}

void TextFieldItemEditor::closeIfTheViewStillHoldsIt()
{
    if (m_delegate && viewHoldsIt())
        Q_EMIT m_delegate->closeEditor(this, QAbstractItemDelegate::NoHint);
}

void TextFieldItemEditor::close(int hint)
{
    m_closed = true;
    // The view hides the editor and deletes it later; the field's focus loss that the hiding
    // causes finds the editor closed and reports nothing. An editor the view has let go of
    // already (its row is being removed) is not the view's to close.
    if (m_delegate && viewHoldsIt())
        Q_EMIT m_delegate->closeEditor(this, QAbstractItemDelegate::EndEditHint(hint));
}

void TextFieldItemEditor::commit(End end)
{
    m_committedUnchanged = true;
    if (onCommit)
        onCommit(m_field->fieldText(), end);
}

void TextFieldItemEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_fieldWidget->setGeometry(rect());
}

void TextFieldItemEditor::keyPressEvent(QKeyEvent *event)
{
    // Escape after the field's cancel: the editing it ended was ours, so it closes nothing else.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace velmora
