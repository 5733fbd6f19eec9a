#include "Controls/MSDWrappingTextField.h"

#include "Core/Localization/SDLocalization.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The text's distance from the frame on every side, as a line edit keeps it off its frame.
constexpr qreal kDocumentMargin = 2;
// A long word breaks anywhere: a title or message never runs out of a narrow bubble.
constexpr QTextOption::WrapMode kWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;

} // namespace

MSDWrappingTextField::MSDWrappingTextField(const QString &placeholderKey, QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(kWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab ends editing as in the single-line form; a title holds no tabs.
    setTabChangesFocus(true);
    document()->setDocumentMargin(kDocumentMargin);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (!placeholderKey.isEmpty())
        setPlaceholderText(SDLocalization::localizedStringForKey(placeholderKey));

    m_measure.setDocumentMargin(kDocumentMargin);
    m_measure.setDefaultFont(font());
    QTextOption option = m_measure.defaultTextOption();
    option.setWrapMode(kWrap);
    m_measure.setDefaultTextOption(option);

    // Every change of the document but the owner's own: typing, deleting, pasting, undo.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            userChangedText();
    });
}

QString MSDWrappingTextField::singleParagraph(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar breakChar : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029),
             QChar(0x0085), QChar(u'\v'), QChar(u'\f')})
        text.replace(breakChar, QLatin1Char(' '));
    return text;
}

void MSDWrappingTextField::setText(const QString &text)
{
    m_settingText = true;
    setPlainText(singleParagraph(text));
    m_settingText = false;
    updateGeometry();
}

bool MSDWrappingTextField::hasFrame() const
{
    return frameShape() != QFrame::NoFrame;
}

void MSDWrappingTextField::setFrame(bool frame)
{
    setFrameShape(frame ? QFrame::StyledPanel : QFrame::NoFrame);
    updateGeometry();
}

qreal MSDWrappingTextField::frameInset() const
{
    return frameWidth();
}

qreal MSDWrappingTextField::heightFor(const QString &text, qreal width) const
{
    // The same layout the field's own document makes at the width its text gets.
    const qreal inset = frameInset();
    m_measure.setPlainText(text);
    m_measure.setTextWidth(std::max<qreal>(1, width - 2 * inset));
    return std::ceil(m_measure.size().height() + 2 * inset);
}

qreal MSDWrappingTextField::bestwidth(const QString &text, qreal height)
{
    Q_UNUSED(height)
    setText(text);
    m_measure.setPlainText(fieldText());
    m_measure.setTextWidth(-1);
    // One pixel more for the caret at the line's end.
    return std::ceil(m_measure.size().width() + 2 * frameInset() + 1);
}

qreal MSDWrappingTextField::bestheight(const QString &text, qreal width)
{
    setText(text);
    return heightFor(fieldText(), width);
}

int MSDWrappingTextField::heightForWidth(int width) const
{
    return int(heightFor(toPlainText(), width));
}

QSize MSDWrappingTextField::sizeHint() const
{
    // As wide as a line edit asks to be; as high as the text wrapped at the present width.
    const int hintWidth = int(std::ceil(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17
        + 2 * (kDocumentMargin + frameInset())));
    const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : hintWidth;
    return {hintWidth, heightForWidth(width)};
}

QSize MSDWrappingTextField::minimumSizeHint() const
{
    return {int(std::ceil(2 * (kDocumentMargin + frameInset()) + 1)),
        int(heightFor(QString(), 100))};
}

void MSDWrappingTextField::userChangedText()
{
    updateGeometry();
    if (change_handler) {
        const QString text = toPlainText();
        change_handler(heightFor(text, width()) + 5, text);
    }
}

void MSDWrappingTextField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Every Return ends editing, Shift's included: the field holds one paragraph.
        reportReturn(height());
        event->accept();
        return;
    case Qt::Key_Escape:
        if (!reportEscape())
            return;
        // Not the field's: it goes on to the parents, as from the single-line form.
        event->ignore();
        return;
    default:
        QTextEdit::keyPressEvent(event);
    }
}

void MSDWrappingTextField::focusInEvent(QFocusEvent *event)
{
    if (reportFocusIn(*event))
        QTextEdit::focusInEvent(event);
}

void MSDWrappingTextField::focusOutEvent(QFocusEvent *event)
{
    if (reportFocusOut(*event, height()))
        QTextEdit::focusOutEvent(event);
}

void MSDWrappingTextField::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measure.setDefaultFont(font());
        updateGeometry();
    }
}

bool MSDWrappingTextField::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void MSDWrappingTextField::insertFromMimeData(const QMimeData *source)
{
    // Only the text: no markup, no pictures, and no line breaks in a one-paragraph field.
    if (source->hasText())
        insertPlainText(singleParagraph(source->text()));
}

} // namespace velmora
