#include "Controls/HeldKeyboard.h"

#include <utility>

namespace velmora {

void HeldKeyboard::watch(QWidget *box, QWidget *panel)
{
    m_box = box;
    m_panel = panel;
}

void HeldKeyboard::setKnown(bool known)
{
    m_known = known;
    if (!m_box || !m_panel)
        return;
    // The panel takes the keyboard before the box is disabled: a disabled box hands it on to the
    // next field, which would then take the keys meant for this one.
    if (!known && m_box->hasFocus()) {
        m_held = true;
        m_panel->setFocus(Qt::OtherFocusReason);
    }
    m_box->setEnabled(known);
    if (known && std::exchange(m_held, false) && m_panel->hasFocus())
        m_box->setFocus(Qt::OtherFocusReason);
}

void HeldKeyboard::give(Qt::FocusReason reason)
{
    if (!m_box || !m_panel)
        return;
    if (m_known) {
        m_box->setFocus(reason);
        return;
    }
    m_held = true;
    m_panel->setFocus(reason);
}

} // namespace velmora
