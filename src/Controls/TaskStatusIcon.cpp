/*
 * Produces status pictures. paint works out the pixel density where the picture will land and asks
 * pixmap, which looks in QPixmapCache under a key of status, repeat flag, pixel size and ratio. On
 * a miss, pixmap loads the shipped resource for that ratio or falls back to drawnImage, a disc in
 * color() with a tick or a ring arrow. paintRinged draws a white disc behind the picture before
 * calling paint.
 */
#include "Controls/TaskStatusIcon.h"

#include "Controls/ResourceImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The drawing's own grid: every shape below is placed on a 32-unit square.
constexpr qreal kGrid = 32;
// The disc's radius on that grid, and the white ring's width around it in points.
constexpr qreal kDiscRadius = 14;
constexpr qreal kRingWidth = 2;

// The ratio is part of the key: a shipped picture is chosen by it (the @2x file above 1).
QString cacheKey(const TaskStatusSelectItem &status, int pixels, qreal ratio)
{
    return QStringLiteral("velmora-status:%1:%2:%3:%4")
        .arg(taskStatusRaw(status.status))
        .arg(status.isRepeat ? 1 : 0)
        .arg(pixels)
        .arg(ratio);
}

} // namespace

QColor TaskStatusIcon::color(TASK_STATUS status)
{
    switch (status) {
    case TASK_STATUS::NOT_BEGIN: return QColor(0x9e, 0x9e, 0x9e);
    case TASK_STATUS::COMPLETED: return QColor(0x43, 0xa0, 0x47);
    case TASK_STATUS::NOTE: return QColor(0xf9, 0xa8, 0x25);
    case TASK_STATUS::IN_WORK: return QColor(0x1e, 0x88, 0xe5);
    case TASK_STATUS::READY: return QColor(0x00, 0x89, 0x7b);
    case TASK_STATUS::PAUSED: return QColor(0xfb, 0x8c, 0x00);
    case TASK_STATUS::CANCELLED: return QColor(0x61, 0x61, 0x61);
    case TASK_STATUS::REJECTED: return QColor(0xe5, 0x39, 0x35);
    case TASK_STATUS::REFINE: return QColor(0x8e, 0x24, 0xaa);
    }
    // Reached only for a value outside the listed enumerators, such as one cast from a raw number.
    return Qt::gray;
}

QImage TaskStatusIcon::drawnImage(const TaskStatusSelectItem &status, int side,
    qreal devicePixelRatio)
{
    // The pixel size is rounded and kept at least 1: 16 points at ratio 1.5 gives 24 pixels.
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling the 32-unit grid onto the pixels lets every shape use grid coordinates; at 24 pixels
    // one unit is 0.75 pixel.
    p.scale(pixels / kGrid, pixels / kGrid);
    p.setPen(Qt::NoPen);
    p.setBrush(color(status.status));
    p.drawEllipse(QPointF(kGrid / 2, kGrid / 2), kDiscRadius, kDiscRadius);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (status.isRepeat) {
        // Angles are in sixteenths of a degree: a 270-degree arc starting at twelve o'clock,
        // radius 7 around the centre, with the triangle below as its head.
        p.drawArc(QRectF(9, 9, 14, 14), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(16, 5);
        head.lineTo(21, 9);
        head.lineTo(16, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(head);
    } else if (status.status == TASK_STATUS::COMPLETED || status.status == TASK_STATUS::READY) {
        QPainterPath tick;
        tick.moveTo(9, 16.5);
        tick.lineTo(14, 21);
        tick.lineTo(23, 11);
        p.drawPath(tick);
    }
    p.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QPixmap TaskStatusIcon::pixmap(const TaskStatusSelectItem &status, int side,
    qreal devicePixelRatio)
{
    // Ratios below 1 are raised to 1, so a picture never has fewer pixels than points.
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio);
    const int pixels = std::max(1, int(std::lround(side * ratio)));
    const QString key = cacheKey(status, pixels, ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const QPixmap shipped = ResourceImages::pixmap(status.iconName(), ratio);
        picture = shipped.isNull()
            ? QPixmap::fromImage(drawnImage(status, side, ratio))
            : shipped.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, picture);
    }
    // The ratio comes from the rounded pixel count, so the pixmap measures side points: 24 pixels
    // for 16 points gives 1.5.
    picture.setDevicePixelRatio(pixels / qreal(side));
    return picture;
}

void TaskStatusIcon::paint(QPainter &painter, const QRectF &rect, const TaskStatusSelectItem &status)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    // Pixels per point where the picture lands: the device's ratio times any scale the painter
    // applies (a zoomed or printed page).
    const qreal deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform &world = painter.worldTransform();
    // The square root of the determinant's magnitude is the transform's average linear scale: a 2x
    // zoom has determinant 4, giving 2.
    const qreal scale = std::sqrt(std::abs(world.determinant()));
    // Rounds up to whole points: a 15.5-point rect asks for a 16-point picture, which is then
    // drawn into the exact target.
    const int points = std::max(1, int(std::ceil(side)));
    const QPixmap picture = pixmap(status, points, deviceRatio * std::max<qreal>(1.0, scale));
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, picture, QRectF(picture.rect()));
    painter.restore();
}

void TaskStatusIcon::paintRinged(
    QPainter &painter, const QRectF &rect, const TaskStatusSelectItem &status)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    // The disc's radius at this side plus the ring width: at side 16, 16 × 14 / 32 = 7, plus 2
    // gives 9.
    const qreal ring = side * kDiscRadius / kGrid + kRingWidth;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(rect.center(), ring, ring);
    painter.restore();
    paint(painter, rect, status);
}

} // namespace velmora
