#include "Controls/WindowInputHold.h"

#include <QVariant>

#include <utility>

namespace velmora {

namespace {

// Kept on the window itself, so that every hold on it sees the same count and the count goes
// with the window.
constexpr const char *kHolds = "velmoraInputHolds";
constexpr const char *kEnabledBefore = "velmoraEnabledBeforeHolds";

int holdsOn(const QWidget *window)
{
    return window->property(kHolds).toInt();
}

} // namespace

WindowInputHold::~WindowInputHold()
{
    release();
}

void WindowInputHold::hold(QWidget *window)
{
    release();
    m_window = window;
    if (!m_window)
        return;
    const int holds = holdsOn(m_window);
    // Only the first hold sees the window as it was: a later one would find it held already and
    // give it back held when the first had long gone.
    if (holds == 0) {
        m_window->setProperty(kEnabledBefore, m_window->isEnabled());
        m_window->setEnabled(false);
    }
    m_window->setProperty(kHolds, holds + 1);
}

void WindowInputHold::release()
{
    QWidget *window = std::exchange(m_window, nullptr);
    if (!window)
        return;
    const int holds = holdsOn(window) - 1;
    if (holds > 0) {
        window->setProperty(kHolds, holds);
        return;
    }
    const QVariant before = window->property(kEnabledBefore);
    window->setProperty(kHolds, QVariant());
    window->setProperty(kEnabledBefore, QVariant());
    window->setEnabled(!before.isValid() || before.toBool());
}

} // namespace velmora
