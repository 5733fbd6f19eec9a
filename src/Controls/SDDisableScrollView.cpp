#include "Controls/SDDisableScrollView.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace velmora {

SDDisableScrollView::SDDisableScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    // The scroll bars take wheel events over themselves directly.
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
}

bool SDDisableScrollView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel
        && (watched == verticalScrollBar() || watched == horizontalScrollBar())) {
        event->accept();
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void SDDisableScrollView::wheelEvent(QWheelEvent *event)
{
    // Accepted, since an ignored wheel event travels on to the parent widgets.
    event->accept();
}

} // namespace velmora
