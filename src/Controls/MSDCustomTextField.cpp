#include "Controls/MSDCustomTextField.h"

#include "Core/Localization/SDLocalization.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>

#include <cmath>

namespace velmora {

namespace {

// QLineEdit's own margins around its text, inside the frame.
constexpr qreal kHorizontalTextMargin = 2;
constexpr qreal kVerticalTextMargin = 1;

} // namespace

MSDCustomTextField::MSDCustomTextField(const QString &placeholderKey, QWidget *parent)
    : QLineEdit(parent)
    , m_metrics(font())
{
    setup(placeholderKey);
    // Edits by the user only: text set in code is the owner's own and is not reported back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (change_handler)
            change_handler(heightFor(text, width()) + 5, text);
    });
}

void MSDCustomTextField::setup(const QString &placeholderKey)
{
    if (!placeholderKey.isEmpty())
        setPlaceholderText(SDLocalization::localizedStringForKey(placeholderKey));
}

QSizeF MSDCustomTextField::insets() const
{
    const qreal frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    const QMargins text = textMargins();
    const QMargins contents = contentsMargins();
    return {2 * (frame + kHorizontalTextMargin) + text.left() + text.right() + contents.left()
            + contents.right(),
        2 * (frame + kVerticalTextMargin) + text.top() + text.bottom() + contents.top()
            + contents.bottom()};
}

qreal MSDCustomTextField::heightFor(const QString &text, qreal width) const
{
    const QSizeF margins = insets();
    const qreal textWidth = std::max<qreal>(1, width - margins.width());
    // Tall enough for any text a field holds; a near-infinite height overflows text layout.
    const QRectF bounds(0, 0, textWidth, 1.0e6);
    const qreal textHeight
        = std::max(m_metrics.height(), m_metrics.boundingRect(bounds, Qt::TextWordWrap, text).height());
    return std::ceil(textHeight + margins.height());
}

qreal MSDCustomTextField::bestwidth(const QString &text, qreal height)
{
    Q_UNUSED(height)
    setText(text);
    return std::ceil(m_metrics.horizontalAdvance(text) + insets().width());
}

qreal MSDCustomTextField::bestheight(const QString &text, qreal width)
{
    setText(text);
    return heightFor(text, width);
}

void MSDCustomTextField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        reportReturn(height());
        // Handled: no returnPressed or editingFinished; the owner decides what follows.
        event->accept();
        return;
    case Qt::Key_Escape:
        if (!reportEscape())
            return;
        // The line edit ignores Escape, so it goes on to the parents.
        QLineEdit::keyPressEvent(event);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void MSDCustomTextField::focusInEvent(QFocusEvent *event)
{
    if (reportFocusIn(*event))
        QLineEdit::focusInEvent(event);
}

void MSDCustomTextField::focusOutEvent(QFocusEvent *event)
{
    if (reportFocusOut(*event, height()))
        QLineEdit::focusOutEvent(event);
}

void MSDCustomTextField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_metrics = QFontMetricsF(font());
}

} // namespace velmora
