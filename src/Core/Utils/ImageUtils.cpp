/*
 * Image helpers built on QImage and QPainter: tinting a shape with one colour, stretching, scaling
 * proportionally to cover a size, cropping the centre, making a transparent canvas at device pixel
 * ratio 2, and reading one pixel. crop() builds on resizeMaintainingAspectRatio(), which builds on
 * resize(). So a null image or an empty size gives none at every level.
 */
#include "Core/Utils/ImageUtils.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

int floorDimension(double value)
{
    // Rounding down, with room for the error of the scale factor (49 × 100/49 must stay 100).
    return static_cast<int>(std::floor(value + 1e-9));
}

} // namespace

QImage ImageUtils::replaceMaskWithColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    // Premultiplied ARGB gives the painter an alpha channel to respect. Source-atop then paints
    // the colour only where the copy already has coverage, weighted by each pixel's alpha.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), color);
    painter.end();
    return copy;
}

std::optional<QImage> ImageUtils::resize(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return std::nullopt;
    QImage scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The result reports its pixel size as its size, whatever ratio the source carried.
    scaled.setDevicePixelRatio(1.0);
    if (scaled.isNull())
        return std::nullopt;
    return scaled;
}

std::optional<QImage> ImageUtils::resizeMaintainingAspectRatio(
    const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return std::nullopt;
    // Example: 200×100 into 50×50 gives max(0.25, 0.5) = 0.5, so 100×50, which covers the target
    // on both sides.
    const double ratio
        = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    return resize(image,
        QSize(floorDimension(image.width() * ratio), floorDimension(image.height() * ratio)));
}

std::optional<QImage> ImageUtils::crop(const QImage &image, const QSize &size)
{
    const std::optional<QImage> covering = resizeMaintainingAspectRatio(image, size);
    if (!covering)
        return std::nullopt;
    // Example: a covering 100×50 cut to 50×50 starts at x = 25, y = 0.
    const int x = static_cast<int>(std::floor((covering->width() - size.width()) / 2.0));
    const int y = static_cast<int>(std::floor((covering->height() - size.height()) / 2.0));
    return covering->copy(QRect(QPoint(x, y), size));
}

QImage ImageUtils::resizeImage(const QImage &image, const QSize &newSize)
{
    QImage result(newSize.expandedTo(QSize(0, 0)), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);
    // Points are half the pixels: 100×60 pixels is 50×30 points, and the drawing below uses those
    // points.
    result.setDevicePixelRatio(2.0);
    if (!image.isNull()) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        painter.setOpacity(1.0);
        // Logical coordinates: the painter works in points at ratio 2.
        painter.drawImage(QRectF(QPointF(0, 0), result.deviceIndependentSize()), image);
    }
    return result;
}

std::optional<QColor> ImageUtils::getPixelColor(const QImage &image, const QPoint &pos)
{
    if (image.isNull() || !image.valid(pos))
        return std::nullopt;
    return image.pixelColor(pos);
}

} // namespace velmora
