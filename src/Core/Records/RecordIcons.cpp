/*
 * Draws 32-pixel tag and marker icons as black shapes on a transparent image and recolours them
 * through the image utilities' mask replacement; a marker also gets a darker outline. A tint comes
 * from hex text, or is mid grey when the text is absent or does not parse.
 */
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
    // The image is filled transparent, so only the painted shape is opaque when the mask is
    // recoloured.
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A rounded bar.
constexpr QRectF kMarkerBar(4, 10, 24, 12);
// This is half the bar's 12-unit height, so both ends are full semicircles.
constexpr qreal kMarkerRadius = 6;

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
    // Subtracting the hole leaves it transparent, so it stays uncoloured after tinting.
    painter.fillPath(shape.subtracted(hole), Qt::black);
    return image;
}

QImage RecordIcons::markerTemplate()
{
    QImage image = emptyIcon();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(kMarkerBar, kMarkerRadius, kMarkerRadius);
    painter.fillPath(shape, Qt::black);
    return image;
}

QImage RecordIcons::marker(const QColor &color)
{
    QImage image = tinted(markerTemplate(), color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two units wide inside the shape's edge: one pixel where rows show the icon at half size.
    constexpr qreal kEdge = 2;
    QPainterPath inner;
    // A pen is centred on its path, so the inset of 1 and radius of 5 put the 2-unit stroke just
    // inside the bar, covering x from 4 to 6 on the left edge.
    inner.addRoundedRect(kMarkerBar.adjusted(kEdge / 2, kEdge / 2, -kEdge / 2, -kEdge / 2),
        kMarkerRadius - kEdge / 2, kMarkerRadius - kEdge / 2);
    // darker(150) divides the colour's brightness by 1.5.
    painter.strokePath(inner, QPen(color.darker(150), kEdge));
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
