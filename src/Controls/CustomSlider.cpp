/*
 * A horizontal QSlider that calls sliderTrackMouseDown, when set, before the base class handles
 * the press.
 */
#include "Controls/CustomSlider.h"

#include <QMouseEvent>

namespace velmora {

CustomSlider::CustomSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
}

void CustomSlider::mousePressEvent(QMouseEvent *event)
{
    if (sliderTrackMouseDown)
        sliderTrackMouseDown();
    QSlider::mousePressEvent(event);
}

} // namespace velmora
