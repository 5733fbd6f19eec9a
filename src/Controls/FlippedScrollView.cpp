/*
 * Sends purely horizontal wheel and touchpad movement to the board's scroll area and leaves all
 * other scrolling to the column itself.
 */
#include "Controls/FlippedScrollView.h"

#include "Controls/MSDCustomScrollView.h"

#include <QWheelEvent>

namespace velmora {

FlippedScrollView::FlippedScrollView(QWidget *parent)
    : QScrollArea(parent)
{
}

bool FlippedScrollView::isPurelyHorizontal(const QWheelEvent &event)
{
    // Touchpads report pixels, wheels only angles; whichever is given decides.
    const QPoint delta = event.pixelDelta().isNull() ? event.angleDelta() : event.pixelDelta();
    // Example: a swipe of (−12, 0) moves the board; (−12, 1) scrolls the column.
    return delta.x() != 0 && delta.y() == 0;
}

void FlippedScrollView::wheelEvent(QWheelEvent *event)
{
    // When no board is set, or it has been destroyed, the pointer is null and the column scrolls
    // itself.
    if (parentScrollView && isPurelyHorizontal(*event))
        MSDCustomScrollView::forwardWheelEvent(event, *parentScrollView);
    else
        QScrollArea::wheelEvent(event);
}

} // namespace velmora
