#pragma once

#include <QColor>
#include <QFontMetricsF>
#include <QLineEdit>

#include <functional>
#include <optional>

namespace velmora {

// A single-line field that reports editing through callbacks its owner assigns (a screen that
// captures itself captures a QPointer). Each callback runs only when set:
//
// - acceptResponder: focus enters the field, before the field takes it.
// - change_handler(height, text): each edit by the user; the height is the text's height at the
//   field's width plus 5.
// - endEditing_handler(height, text): Return or Enter; the key goes no further and editing goes
//   on (the owner decides what follows). The next focus loss is then not reported.
// - cancelEditing_handler(): Escape; the key then goes on to the parents (a dialog still closes).
// - resign_handler(height, text): focus leaves the field (click elsewhere, Tab, the window
//   deactivating) without a Return in this session. A popup opening over the field (its context
//   menu) is no loss of focus.
//
// keyReturnWasDown is true from the moment focus enters, so every editing session ended
// without Return is reported; owners may still set it.
//
// Server text shown here stays plain text (a line edit never reads markup). GUI thread only.
class MSDCustomTextField : public QLineEdit
{
    Q_OBJECT

public:
    using SizeTextHandler
        = std::function<void(std::optional<qreal> height, std::optional<QString> text)>;

    // The placeholder is a localisation key, resolved once here.
    explicit MSDCustomTextField(const QString &placeholderKey = {}, QWidget *parent = nullptr);

    SizeTextHandler change_handler;
    std::function<void()> acceptResponder;
    SizeTextHandler endEditing_handler;
    std::function<void()> cancelEditing_handler;
    SizeTextHandler resign_handler;
    // While true, the next loss of focus is reported through resign_handler.
    bool keyReturnWasDown = true;

    // Text and caret colour; none: the palette's text colour.
    std::optional<QColor> textColorForTaskListCell() const { return m_textColorForTaskListCell; }
    void setTextColorForTaskListCell(const std::optional<QColor> &color);

    // Measuring: both set the field's text to `text` (the field keeps it) and return the width
    // of the text on one line at that height, or the height of the text wrapped at that width,
    // frame and margins included.
    qreal bestwidth(const QString &text, qreal height);
    qreal bestheight(const QString &text, qreal width);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setup(const QString &placeholderKey);
    QSizeF insets() const;
    qreal heightFor(const QString &text, qreal width) const;

    std::optional<QColor> m_textColorForTaskListCell;
    // One measuring object for every call, refreshed when the font changes.
    QFontMetricsF m_metrics;
};

} // namespace velmora
