#include "Controls/SDViewControllerWithPopover.h"

#include "Controls/MSDPopover.h"

namespace velmora {

SDViewControllerWithPopover::SDViewControllerWithPopover(QWidget *parent)
    : QWidget(parent)
{
}

void SDViewControllerWithPopover::cancel()
{
    if (popover)
        popover->closePopover(this);
}

} // namespace velmora
