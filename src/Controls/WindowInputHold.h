#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

// Keeps a window from taking input while the program decides something for it (a sign-out
// waiting for the changes not stored or not sent yet: what is typed meanwhile would go with the
// account, unasked). The window is given back as it was once, by release() or when the hold
// goes; a window that went first is left alone.
//
// A plain value, not copied. GUI thread.
class WindowInputHold
{
public:
    WindowInputHold() = default;
    WindowInputHold(const WindowInputHold &) = delete;
    WindowInputHold &operator=(const WindowInputHold &) = delete;
    ~WindowInputHold();

    // Holds `window` (may be null: nothing is held).
    void hold(QWidget *window);
    void release();

private:
    QPointer<QWidget> m_window;
    bool m_wasEnabled = true;
};

} // namespace velmora
