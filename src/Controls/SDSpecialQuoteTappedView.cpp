/*
 * Passes each mouse press to the base handler first, then to the owner's userMouseDown callback
 * when one is set.
 */
#include "Controls/SDSpecialQuoteTappedView.h"

#include <QMouseEvent>

namespace velmora {

SDSpecialQuoteTappedView::SDSpecialQuoteTappedView(QWidget *parent)
    : QWidget(parent)
{
}

void SDSpecialQuoteTappedView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (userMouseDown)
        userMouseDown();
}

} // namespace velmora
