/*
 * Paints the dashboard's pictures in code onto transparent canvases that carry a device pixel
 * ratio, so every helper draws in points. image() maps a name to one painter helper; rotated,
 * replaceMaskWithColor and rounded take such images and return new ones. The first two keep the
 * source's ratio, while rounded uses the one passed.
 */
#include "ViewControllers/DashboardProductive/ProductiveArtwork.h"

#include "ViewControllers/DashboardProductive/DashboardMetrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace velmora {

namespace {

QImage canvas(QSizeF points, qreal ratio)
{
    // The pixel size rounds up: a 22-point side at ratio 1.5 gets 33 pixels, and the 180×96 gauge
    // at 1.25 gets 225×120. The fill is needed because a new QImage holds undefined pixels.
    QImage image(qCeil(points.width() * ratio), qCeil(points.height() * ratio),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the ratio set, a QPainter on this image works in points, which is why all coordinates
    // below are in points.
    image.setDevicePixelRatio(ratio);
    return image;
}

void beginPainting(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Percentage p sits at 180° − 1.8 p (counter-clockwise from three o'clock, as arcs count).
void band(QPainter &p, const QRectF &ring, double fromProcent, double toProcent, const QColor &c)
{
    QPen pen(c, DashboardMetrics::kGaugeBandWidth, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    // Example: the 0–40 band starts at 180° and spans −72°, ending at 108°. The 61–100 band starts
    // at 70.2° and spans −70.2°, ending at three o'clock.
    const double start = 180.0 - 1.8 * fromProcent;
    const double span = -1.8 * (toProcent - fromProcent);
    p.drawArc(ring, qRound(start * 16), qRound(span * 16));
}

QImage gaugeBody(qreal ratio)
{
    const QSizeF size = DashboardMetrics::kGaugeSize;
    QImage image = canvas(size, ratio);
    QPainter p(&image);
    beginPainting(p);
    // The pen is centred on the ring, so insetting by half the band plus 2 keeps the 16-point band
    // inside the image: radius = 90 − 10 = 80.
    const qreal inset = DashboardMetrics::kGaugeBandWidth / 2.0 + 2;
    const qreal radius = size.width() / 2.0 - inset;
    // The hub sits 8 points above the bottom, at y 88, so the half circle's top reaches y 88 − 80
    // = 8.
    const QPointF hub(size.width() / 2.0, size.height() - 8);
    const QRectF ring(hub.x() - radius, hub.y() - radius, 2 * radius, 2 * radius);
    // The three bands meet end to end and cover 0–100 with no gap: bad up to 40, normal to 61,
    // good above.
    band(p, ring, 0, 40, DashboardMetrics::badColor());
    band(p, ring, 40, 61, DashboardMetrics::normalColor());
    band(p, ring, 61, 100, DashboardMetrics::goodColor());
    return image;
}

QImage needle(qreal ratio)
{
    const QSizeF size = DashboardMetrics::kNeedleSize;
    QImage image = canvas(size, ratio);
    QPainter p(&image);
    beginPainting(p);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    QPainterPath shape;
    // Winding: the hub and the blade overlap and must both stay filled.
    shape.setFillRule(Qt::WindingFill);
    // The blade runs from x 2 to the centre, 9 points tall at its base. The hub circle of radius 7
    // fills the full 14-point height of the needle image.
    shape.moveTo(2, centre.y());
    shape.lineTo(centre.x(), centre.y() - 4.5);
    shape.lineTo(centre.x(), centre.y() + 4.5);
    shape.closeSubpath();
    shape.addEllipse(centre, 7, 7);
    // simplified() merges the overlapping blade and hub into one outline before the fill.
    p.fillPath(shape.simplified(), Qt::black);
    return image;
}

// A round mark in the level's colour with a white sign: down, level or up.
QImage levelMark(const QColor &color, int direction, qreal ratio)
{
    const qreal side = DashboardMetrics::kLevelIconSize;
    QImage image = canvas(QSizeF(side, side), ratio);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, side, side));
    QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal c = side / 2.0;
    // Direction 0 draws a flat 10-point bar; a positive direction puts the arrow's tip above the
    // centre, a negative one below.
    if (direction == 0) {
        p.drawLine(QPointF(c - 5, c), QPointF(c + 5, c));
        return image;
    }
    // Example on the 20-point mark (c = 10), direction 1: the shaft runs from y 15 up to 5, and
    // the barbs run from (6, 9) and (14, 9) to the tip (10, 5).
    const qreal tip = direction > 0 ? c - 5 : c + 5;
    const qreal tail = direction > 0 ? c + 5 : c - 5;
    p.drawLine(QPointF(c, tail), QPointF(c, tip));
    p.drawLine(QPointF(c - 4, tip + (direction > 0 ? 4 : -4)), QPointF(c, tip));
    p.drawLine(QPointF(c + 4, tip + (direction > 0 ? 4 : -4)), QPointF(c, tip));
    return image;
}

QImage gaugeChevron(bool up, qreal ratio)
{
    const qreal side = DashboardMetrics::kArrowButtonSize;
    QImage image = canvas(QSizeF(side, side), ratio);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(QPen(DashboardMetrics::secondaryTextColor(), 2, Qt::SolidLine, Qt::RoundCap,
        Qt::RoundJoin));
    const qreal c = side / 2.0;
    // On the 24-point button (c = 12), up gives (6, 15), (12, 9), (18, 15): the apex is above, so
    // the chevron points up; down mirrors it.
    const qreal dy = up ? 3 : -3;
    p.drawPolyline(QPolygonF({ QPointF(c - 6, c + dy), QPointF(c, c - dy), QPointF(c + 6, c + dy) }));
    return image;
}

QImage personPlaceholder(qreal ratio)
{
    // The side is a fixed 32 points, whatever avatar size the caller shows it at. The head is a
    // 12-point disc near the top, and the shoulders are the upper half of a 22×20 ellipse cut flat
    // at y 30.
    const qreal side = 32;
    QImage image = canvas(QSizeF(side, side), ratio);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd5, 0xd7, 0xde));
    p.drawEllipse(QRectF(0, 0, side, side));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(side / 2 - 6, 6, 12, 12));
    p.drawChord(QRectF(side / 2 - 11, 20, 22, 20), 0, 180 * 16);
    return image;
}

} // namespace

// Names are matched exactly, and two names share the placeholder. Any other name yields a null
// image, which callers can test with isNull.
QImage ProductiveArtwork::image(const QString &name, qreal ratio)
{
    if (name == QLatin1String("rainbowBody"))
        return gaugeBody(ratio);
    if (name == QLatin1String("rainbowArrow"))
        return needle(ratio);
    if (name == QLatin1String("badProductive"))
        return levelMark(DashboardMetrics::badColor(), -1, ratio);
    if (name == QLatin1String("normalProductive"))
        return levelMark(DashboardMetrics::normalColor(), 0, ratio);
    if (name == QLatin1String("goodProductive"))
        return levelMark(DashboardMetrics::goodColor(), 1, ratio);
    if (name == QLatin1String("up_arrow"))
        return gaugeChevron(true, ratio);
    if (name == QLatin1String("down_arrow"))
        return gaugeChevron(false, ratio);
    if (name == QLatin1String("emp_simple_32") || name == QLatin1String("performerPremium"))
        return personPlaceholder(ratio);
    return {};
}

QImage ProductiveArtwork::helpMark(const QColor &color, qreal ratio)
{
    const qreal side = 20;
    QImage image = canvas(QSizeF(side, side), ratio);
    QPainter p(&image);
    beginPainting(p);
    p.setPen(QPen(color, 1.5));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    // The mark's curl and dot, drawn rather than typed so no font is needed.
    QPainterPath curl;
    curl.moveTo(7, 7.5);
    curl.cubicTo(7, 4, 13, 4, 13, 7.5);
    curl.cubicTo(13, 10, 10, 10, 10, 12.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curl);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(10, 15.3), 1.2, 1.2);
    return image;
}

QImage ProductiveArtwork::rotated(const QImage &image, double degrees)
{
    if (image.isNull())
        return {};
    const qreal ratio = image.devicePixelRatio();
    const double w = image.width() / ratio;
    const double h = image.height() / ratio;
    const double r = qDegreesToRadians(degrees);
    // This is the bounding box of the turned rectangle. For the 136×14 needle, 90° gives W 14 and
    // H 136, and 45° gives about (136 + 14) × 0.707 ≈ 106 for both.
    const double W = w * std::abs(std::cos(r)) + h * std::abs(std::sin(r));
    const double H = w * std::abs(std::sin(r)) + h * std::abs(std::cos(r));
    QImage out = canvas(QSizeF(W, H), ratio);
    QPainter p(&out);
    beginPainting(p);
    QTransform transform;
    // The translate, rotate, translate sequence turns about the new canvas's centre. The source is
    // drawn centred in that canvas, so its own centre stays put.
    transform.translate(W / 2, H / 2);
    transform.rotate(degrees);
    transform.translate(-W / 2, -H / 2);
    p.setTransform(transform);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QRectF((W - w) / 2, (H - h) / 2, w, h), image);
    return out;
}

QImage ProductiveArtwork::replaceMaskWithColor(const QImage &image, const QColor &color)
{
    if (image.isNull())
        return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceIn keeps each pixel's existing alpha and takes its colour from the fill, so soft
    // antialiased edges survive in the single new colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // deviceIndependentSize gives the image's size in points under its ratio, so the fill covers
    // every pixel.
    p.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
    return out;
}

QImage ProductiveArtwork::rounded(const QImage &image, int side, qreal ratio)
{
    // A null source still yields a transparent canvas of the requested side.
    QImage out = canvas(QSizeF(side, side), ratio);
    if (image.isNull())
        return out;
    QPainter p(&out);
    beginPainting(p);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    // Fill the circle, cropping the longer side, so a photo never shows stretched.
    const QSizeF source = image.deviceIndependentSize();
    // Example: a 60×40 photo into side 30 gives scale = max(0.5, 0.75) = 0.75, so it is drawn
    // 45×30 at x −7.5 and its left and right edges are cropped.
    const qreal scale = std::max(side / source.width(), side / source.height());
    const QSizeF drawn = source * scale;
    p.drawImage(QRectF((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(),
                    drawn.height()),
        image);
    return out;
}

} // namespace velmora
