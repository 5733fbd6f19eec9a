/*
 * Implements the nested scroll area: while parentScrollView is set, each wheel event is handed to
 * that outer area; otherwise QScrollArea scrolls as usual.
 */
#include "Controls/MSDCustomScrollView.h"

#include <QCoreApplication>
#include <QWheelEvent>

namespace velmora {

MSDCustomScrollView::MSDCustomScrollView(QWidget *parent)
    : QScrollArea(parent)
{
}

void MSDCustomScrollView::forwardWheelEvent(QWheelEvent *event, QAbstractScrollArea &target)
{
    QWidget *viewport = target.viewport();
    // The copy's position is recomputed from the global position in the target viewport's
    // coordinates, so the outer area reacts as if the wheel had turned over its own viewport;
    // deltas, phase and source carry over unchanged.
    QWheelEvent forwarded(viewport->mapFromGlobal(event->globalPosition()),
        event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
        event->modifiers(), event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(viewport, &forwarded);
    // Accepting the original keeps it from propagating further up the parent chain.
    event->accept();
}

void MSDCustomScrollView::wheelEvent(QWheelEvent *event)
{
    // The QPointer turns null once the outer area is destroyed, and the view then scrolls itself
    // again.
    if (parentScrollView)
        forwardWheelEvent(event, *parentScrollView);
    else
        QScrollArea::wheelEvent(event);
}

} // namespace velmora
