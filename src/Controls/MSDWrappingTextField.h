#pragma once

#include "Controls/MSDTextFieldCallbacks.h"

#include <QTextDocument>
#include <QTextEdit>

namespace velmora {

// The wrapping form of the kit's text field, for texts that take several lines in a narrow
// place: task-row titles, chat bubbles, card titles. It holds one paragraph of plain text that
// wraps at the field's width (a long word breaks anywhere) and reports editing through the same
// callbacks as MSDCustomTextField, in the same order. Return and Enter, with any modifier, end
// editing instead of breaking the line; line breaks pasted or dropped in become spaces, and
// pasted rich text arrives as its plain text.
//
// Its height follows its text: heightForWidth() and sizeHint() give the height of the wrapped
// text, and change_handler reports it (plus 5) at every edit, so an owner can grow a row.
//
// Server text shown here stays plain text. GUI thread only.
class MSDWrappingTextField : public QTextEdit, public MSDTextFieldCallbacks
{
    Q_OBJECT

public:
    // The placeholder is a localisation key, resolved once here.
    explicit MSDWrappingTextField(const QString &placeholderKey = {}, QWidget *parent = nullptr);

    QWidget *fieldWidget() override { return this; }
    QString fieldText() const override { return text(); }
    void setFieldText(const QString &text) override { setText(text); }
    void selectAllText() override { selectAll(); }

    QString text() const { return toPlainText(); }
    // Sets the text as the owner's own: not reported through change_handler. Line breaks
    // become spaces, as typed or pasted ones do.
    void setText(const QString &text);

    // A frame around the text, as a line edit has; on at creation.
    bool hasFrame() const;
    void setFrame(bool frame);

    // Measuring: both set the field's text to `text` (the field keeps it) and return the width
    // of the text on one line, or the height of the text wrapped at that width, frame and
    // margins included.
    qreal bestwidth(const QString &text, qreal height);
    qreal bestheight(const QString &text, qreal width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // One paragraph: line breaks of every kind become spaces.
    static QString singleParagraph(QString text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    qreal heightFor(const QString &text, qreal width) const;
    qreal frameInset() const;
    void userChangedText();

    // One measuring document for every call, kept in step with the field's font and margins.
    mutable QTextDocument m_measure;
    bool m_settingText = false;
};

} // namespace velmora
