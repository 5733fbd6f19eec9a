#include "Controls/WindowInputHold.h"

namespace velmora {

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
    m_wasEnabled = m_window->isEnabled();
    m_window->setEnabled(false);
}

void WindowInputHold::release()
{
    if (m_window)
        m_window->setEnabled(m_wasEnabled);
    m_window = nullptr;
}

} // namespace velmora
