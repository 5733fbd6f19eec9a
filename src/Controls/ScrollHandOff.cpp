/*
 * Forwards purely horizontal wheel events from an inner scroll area's viewport to an outer scroll
 * area and swallows them, so the inner area handles only other wheel motion. The filter is
 * parented to the inner area and is deleted with it. An outer pointer that reads null stops the
 * forwarding.
 */
#include "Controls/ScrollHandOff.h"

#include "Controls/FlippedScrollView.h"
#include "Controls/MSDCustomScrollView.h"

#include <QAbstractScrollArea>
#include <QWheelEvent>

namespace velmora {

ScrollHandOff::ScrollHandOff(QAbstractScrollArea &inner, QAbstractScrollArea &outer)
    : QObject(&inner)
    , m_outer(&outer)
{
}

ScrollHandOff *ScrollHandOff::install(QAbstractScrollArea &inner, QAbstractScrollArea &outer)
{
    auto *filter = new ScrollHandOff(inner, outer);
    // Wheel events reach the viewport first.
    inner.viewport()->installEventFilter(filter);
    return filter;
}

bool ScrollHandOff::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && m_outer) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (FlippedScrollView::isPurelyHorizontal(*wheel)) {
            MSDCustomScrollView::forwardWheelEvent(wheel, *m_outer);
            return true;
        }
    }
    // Every other event, including non-horizontal wheel events, goes on unchanged.
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
