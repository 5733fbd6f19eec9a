#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

// Keeps a window from taking input while the program decides something for it (a sign-out
// waiting for the changes not stored or not sent yet: what is typed meanwhile would go with the
// account, unasked; a quit storing them). Holds on one window nest, whoever takes them and in
// whatever order they go: the window takes input again only once every hold on it has gone, and
// then is as it was before the first. A hold is given back once, by release() or when it goes; a
// window that went first is left alone.
//
// A plain value, not copied. GUI thread.
class WindowInputHold
{
public:
    WindowInputHold() = default;
    WindowInputHold(const WindowInputHold &) = delete;
    WindowInputHold &operator=(const WindowInputHold &) = delete;
    ~WindowInputHold();

    // Holds `window` (may be null: nothing is held), giving back what this hold held before.
    void hold(QWidget *window);
    void release();

private:
    QPointer<QWidget> m_window;
};

} // namespace velmora
