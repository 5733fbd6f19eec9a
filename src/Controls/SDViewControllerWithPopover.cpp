#include "Controls/SDViewControllerWithPopover.h"

#include "Controls/MSDPopover.h"

#include <QShowEvent>

namespace velmora {

SDViewControllerWithPopover::SDViewControllerWithPopover(QWidget *parent)
    : QWidget(parent)
{
}

void SDViewControllerWithPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Set while the popover's window is still inactive, it becomes the window's focus widget and
    // takes the keyboard as the window activates.
    if (!event->spontaneous() && m_firstResponder)
        m_firstResponder->setFocus(Qt::OtherFocusReason);
}

void SDViewControllerWithPopover::cancel()
{
    if (popover)
        popover->closePopover(this);
}

} // namespace velmora
