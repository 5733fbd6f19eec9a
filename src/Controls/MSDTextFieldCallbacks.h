#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QFocusEvent;
class QWidget;

namespace velmora {

// The editing callbacks that both text-field forms report through (the single-line
// MSDCustomTextField and the wrapping MSDWrappingTextField), so a screen can switch forms without
// learning new rules. The owner assigns them; each runs only when set, and a screen that captures
// itself captures a QPointer:
//
// - acceptResponder: focus enters the field, before the field takes it.
// - change_handler(height, text): each edit by the user (never text set in code); the height is
//   the text's height, wrapped at the field's width, plus 5.
// - endEditing_handler(height, text): Return or Enter; the key goes no further and editing goes
//   on (the owner decides what follows). The next focus loss is then not reported.
// - cancelEditing_handler(): Escape; the key then goes on to the parents (a dialog still closes).
// - resign_handler(height, text): focus leaves the field (click elsewhere, Tab, the window
//   deactivating) without a Return in this session. A popup opening over the field (its context
//   menu) is no loss of focus.
//
// keyReturnWasDown is true from the moment focus enters, so every editing session ended without
// Return is reported; owners may still set it. GUI thread only.
class MSDTextFieldCallbacks
{
public:
    using SizeTextHandler
        = std::function<void(std::optional<qreal> height, std::optional<QString> text)>;

    virtual ~MSDTextFieldCallbacks() = default;

    SizeTextHandler change_handler;
    std::function<void()> acceptResponder;
    SizeTextHandler endEditing_handler;
    std::function<void()> cancelEditing_handler;
    SizeTextHandler resign_handler;
    // While true, the next loss of focus is reported through resign_handler.
    bool keyReturnWasDown = true;

    // The field as a widget and its text, for code that serves both forms (item editors).
    virtual QWidget *fieldWidget() = 0;
    virtual QString fieldText() const = 0;
    // Sets the text as the owner's own: not reported through change_handler.
    virtual void setFieldText(const QString &text) = 0;
    virtual void selectAllText() = 0;

    // Text and caret colour; none: the colour the field had before (its owner's or inherited).
    // Only the text role is touched: every other colour the owner gave the field stays.
    std::optional<QColor> textColorForTaskListCell() const { return m_textColorForTaskListCell; }
    void setTextColorForTaskListCell(const std::optional<QColor> &color);

protected:
    // The steps both forms share, called from their event handlers. Those that run a callback
    // answer false when the callback destroyed the field, so the caller touches it no more.
    [[nodiscard]] bool reportFocusIn(const QFocusEvent &event);
    [[nodiscard]] bool reportFocusOut(const QFocusEvent &event, qreal height);
    void reportReturn(qreal height);
    [[nodiscard]] bool reportEscape();

private:
    std::optional<QColor> m_textColorForTaskListCell;
    // The text colours the owner had set itself before the first override (active, inactive);
    // none where the field inherited its colour.
    std::array<std::optional<QColor>, 2> m_ownerText;
};

} // namespace velmora
