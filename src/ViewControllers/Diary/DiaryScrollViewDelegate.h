#pragma once

#include <QPointF>

class QMimeData;

namespace velmora {

class SDCustomDiaryDragView;

// What the planner's two drag views (the hour grid and the all-day strip) report to the screen:
// drags passing over them, drops, and clicks on their empty area. Positions are in the view's
// own coordinates.
//
// GUI thread only.
class DiaryScrollViewDelegate
{
public:
    virtual ~DiaryScrollViewDelegate() = default;

    // Whether a drag carrying `data` may be dropped: it names a task the planner knows. Asked
    // once as the drag enters a view.
    virtual bool acceptsDrag(const QMimeData &data) const = 0;

    virtual void taskDidDraggingBegin(SDCustomDiaryDragView &view, const QMimeData &data,
        QPointF position) = 0;
    virtual void taskDidDraggingUpdate(SDCustomDiaryDragView &view, const QMimeData &data,
        QPointF position) = 0;
    virtual void taskDidDraggingLeave(SDCustomDiaryDragView &view) = 0;
    // True when the drop was taken.
    virtual bool taskDidDraggingEnded(SDCustomDiaryDragView &view, const QMimeData &data,
        QPointF position) = 0;
    virtual void clickView(SDCustomDiaryDragView &view, QPointF position) = 0;
};

} // namespace velmora
