#include "Core/Records/RecordIcons.h"

#include "Core/Utils/ColorUtils.h"
#include "Core/Utils/ImageUtils.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace velmora {

namespace {

constexpr int kIconSize = 32;

QImage emptyIcon()
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage RecordIcons::tagTemplate()
{
    // A label with a pointed end and a hole.
    QImage image = emptyIcon();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addPolygon(
        QPolygonF { { 4, 8 }, { 20, 8 }, { 28, 16 }, { 20, 24 }, { 4, 24 }, { 4, 8 } });
    QPainterPath hole;
    hole.addEllipse(QPointF(20, 16), 2.5, 2.5);
    painter.fillPath(shape.subtracted(hole), Qt::black);
    return image;
}

QImage RecordIcons::markerTemplate()
{
    // A rounded bar.
    QImage image = emptyIcon();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(4, 10, 24, 12), 6, 6);
    painter.fillPath(shape, Qt::black);
    return image;
}

QColor RecordIcons::tintForHex(const std::optional<QString> &hex)
{
    if (hex)
        if (std::optional<QColor> color = ColorUtils::colorFromHex(*hex, 1.0))
            return *color;
    return QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
}

QImage RecordIcons::tinted(const QImage &templateImage, const QColor &color)
{
    return ImageUtils::replaceMaskWithColor(templateImage, color);
}

} // namespace velmora
