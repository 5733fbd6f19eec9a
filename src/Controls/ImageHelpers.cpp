/*
 * Image utilities for the controls: encoding to PNG or JPEG bytes in memory, clipping an image to
 * a rounded rectangle with an optional outline, and building a file-dialog name filter. The
 * encoders return nothing for a null image, a failed save or an encode that wrote no bytes, rather
 * than an empty array.
 */
#include "Controls/ImageHelpers.h"

#include "Core/Localization/SDLoc.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

std::optional<QByteArray> encode(const QImage &image, const char *format)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format) || data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace

std::optional<QByteArray> ImageHelpers::png(const QImage &image)
{
    return encode(image, "PNG");
}

std::optional<QByteArray> ImageHelpers::jpeg(const QImage &image)
{
    // JPEG has no alpha: flatten onto white instead of letting transparent pixels turn black.
    if (image.isNull() || !image.hasAlphaChannel())
        return encode(image, "JPEG");
    // RGB32 has no alpha; the device pixel ratio is carried over so the image drawn at the origin
    // covers the flat copy pixel for pixel.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    return encode(flat, "JPEG");
}

QImage ImageHelpers::roundImage(const QImage &image, qreal radius,
    const std::optional<QColor> &strokeColor)
{
    const QSizeF points = image.deviceIndependentSize();
    // The result is a whole number of points, rounded down, scaled back by the ratio. Example: a
    // 101×50-pixel image at ratio 2 is 50.5×25 points, so the result is 50×25 points (100×50
    // pixels) and the source is drawn scaled into those bounds.
    const int width = static_cast<int>(std::floor(points.width()));
    const int height = static_cast<int>(std::floor(points.height()));
    if (image.isNull() || width <= 0 || height <= 0)
        return image;

    const qreal ratio = image.devicePixelRatio();
    QImage result(QSize(qRound(width * ratio), qRound(height * ratio)),
        QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return image;
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);

    const QRectF bounds(0, 0, width, height);
    QPainterPath shape;
    addRoundedRectToPath(shape, bounds, radius, radius);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(shape);
    painter.drawImage(bounds, image);
    if (strokeColor) {
        // The clip is still set, so only the inner half of this 2-wide outline shows.
        painter.setPen(QPen(*strokeColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.end();
    return result;
}

void ImageHelpers::addRoundedRectToPath(QPainterPath &path, const QRectF &rect, qreal ovalWidth,
    qreal ovalHeight)
{
    // A zero radius in either direction gives square corners.
    if (ovalWidth == 0 || ovalHeight == 0) {
        path.addRect(rect);
        return;
    }
    path.addRoundedRect(rect, ovalWidth, ovalHeight, Qt::AbsoluteSize);
    path.closeSubpath();
}

QString ImageHelpers::pictureNameFilter(const QString &patterns)
{
    return SDLoc::STR_PICTURE_FILES() + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

} // namespace velmora
