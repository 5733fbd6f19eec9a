/*
 * Draws a round dot in the middle of the widget and turns left-button input into pan, click and
 * double-click callbacks. A press records its global position. Later moves start a pan once they
 * leave a small square around that point, then report the vertical distance from it. A release
 * either ends the pan or, if no pan began, reports a click. Global coordinates keep the distance
 * measured from the press even if the widget itself moves while panning.
 */
#include "ViewControllers/Diary/NSButtonWithImageSpacing.h"

#include "ViewControllers/Diary/DiaryConstants.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

using namespace DiaryConstants;

namespace {

// A pan starts once the mouse has moved this far, so a click on the dot stays a click.
constexpr double kPanThreshold = 2;

} // namespace

NSButtonWithImageSpacing::NSButtonWithImageSpacing(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeVerCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

void NSButtonWithImageSpacing::paintEvent(QPaintEvent *)
{
    const QRectF area = QRectF(rect()).adjusted(horizontalImagePadding, verticalImagePadding,
        -horizontalImagePadding, -verticalImagePadding);
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentTimeColor());
    // The dot is the smallest of the image size and the inset area's sides, so it stays round and
    // inside the area: an area of 30 by 8 with an image size of 10 gives an 8-point dot.
    const double side = std::min({ handleImageSize, area.width(), area.height() });
    painter.drawEllipse(QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side));
}

void NSButtonWithImageSpacing::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_panning = false;
    m_pressGlobal = event->globalPosition();
    event->accept();
}

void NSButtonWithImageSpacing::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Signed and measured in global coordinates: with Qt's y growing downward, dragging down gives
    // a positive distance.
    const double distance = event->globalPosition().y() - m_pressGlobal.y();
    if (!m_panning) {
        // Only movement under 2 points on both axes stays a click, so a purely sideways move of 2
        // also starts a pan, though only vertical distance is reported.
        if (std::abs(distance) < kPanThreshold
            && std::abs(event->globalPosition().x() - m_pressGlobal.x()) < kPanThreshold)
            return;
        m_panning = true;
        if (onPanBegan)
            onPanBegan();
    }
    if (onPanChanged)
        onPanChanged(distance);
}

void NSButtonWithImageSpacing::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_panning) {
        m_panning = false;
        if (onPanEnded)
            onPanEnded();
        return;
    }
    if (onClick)
        onClick();
}

void NSButtonWithImageSpacing::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Clearing the press makes the release that follows the double click return early, so no
    // second click is reported.
    m_pressed = false;
    if (onDoubleClick)
        onDoubleClick();
}

} // namespace velmora
