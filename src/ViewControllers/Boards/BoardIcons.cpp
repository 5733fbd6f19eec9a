/*
 * Draws the board's line icons with QPainter into cached images. image() checks the name and side,
 * builds a key from name, side and colour, and on a miss paints into a double-resolution image
 * with the painter scaled from a 16-unit grid to the requested side. This way draw() only ever
 * works in grid coordinates. The cache is static, grows with every distinct name, side and colour,
 * and is never emptied.
 */
#include "ViewControllers/Boards/BoardIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// Drawn on a 16 x 16 grid, scaled to the side asked for.
void draw(QPainter &p, const QString &name, const QColor &color)
{
    // One rounded pen serves the outline icons; "plus" and "more" replace it with their own.
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("settingsIcon")) {
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        // Eight spokes at 45-degree steps run from radius 4.2 to 6.2 around the centre, outside
        // the inner ring.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(8 + 4.2 * std::cos(a), 8 + 4.2 * std::sin(a)),
                QPointF(8 + 6.2 * std::cos(a), 8 + 6.2 * std::sin(a)));
        }
        p.drawEllipse(QPointF(8, 8), 4.2, 4.2);
    } else if (name == QLatin1String("removeCards")) {
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
        p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
        p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
        QPainterPath can;
        can.moveTo(4, 4);
        can.lineTo(4.8, 14);
        can.lineTo(11.2, 14);
        can.lineTo(12, 4);
        p.drawPath(can);
        p.drawLine(QPointF(6.8, 6.5), QPointF(7, 11.5));
        p.drawLine(QPointF(9.2, 6.5), QPointF(9, 11.5));
    } else if (name == QLatin1String("archiveUpIcon")) {
        p.drawRoundedRect(QRectF(2, 7, 12, 7), 1.5, 1.5);
        p.drawLine(QPointF(8, 11.5), QPointF(8, 1.8));
        p.drawLine(QPointF(5, 4.8), QPointF(8, 1.8));
        p.drawLine(QPointF(11, 4.8), QPointF(8, 1.8));
    } else if (name == QLatin1String("clock_32")) {
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    } else if (name == QLatin1String("plus")) {
        // A thicker stroke than the other icons, without round joins, since it draws only two
        // straight lines.
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
    } else if (name == QLatin1String("more")) {
        // Filled dots with no outline, centred at x 3.5, 8 and 12.5 on the middle row.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const double x : {3.5, 8.0, 12.5})
            p.drawEllipse(QPointF(x, 8), 1.5, 1.5);
    } else if (name == QLatin1String("chat")) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2, 2.5, 12, 8.5), 3, 3);
        bubble.moveTo(5, 11);
        bubble.lineTo(4.5, 14);
        bubble.lineTo(8, 11);
        // simplified() merges the tail with the rounded bubble, so no stroke shows where they
        // overlap.
        p.drawPath(bubble.simplified());
    } else if (name == QLatin1String("file")) {
        QPainterPath sheet;
        sheet.moveTo(3.5, 1.8);
        sheet.lineTo(9.5, 1.8);
        sheet.lineTo(12.5, 4.8);
        sheet.lineTo(12.5, 14.2);
        sheet.lineTo(3.5, 14.2);
        sheet.closeSubpath();
        p.drawPath(sheet);
        p.drawPolyline(QPolygonF({ QPointF(9.5, 1.8), QPointF(9.5, 4.8), QPointF(12.5, 4.8) }));
    } else if (name == QLatin1String("cost")) {
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.drawLine(QPointF(8, 4), QPointF(8, 12));
        // Two three-quarter arcs, starting at 3 o'clock and at 9 o'clock, form the S across the
        // vertical stroke; Qt counts arc angles in sixteenths of a degree, counter-clockwise.
        p.drawArc(QRectF(5.5, 5, 5, 3.2), 0, 270 * 16);
        p.drawArc(QRectF(5.5, 8, 5, 3.2), 180 * 16, 270 * 16);
    }
}

} // namespace

QImage BoardIcons::image(const QString &name, int side, const QColor &color)
{
    static const QStringList known { QStringLiteral("settingsIcon"), QStringLiteral("removeCards"),
        QStringLiteral("archiveUpIcon"), QStringLiteral("clock_32"), QStringLiteral("plus"),
        QStringLiteral("more"), QStringLiteral("chat"), QStringLiteral("file"),
        QStringLiteral("cost") };
    // Unknown names and non-positive sides return a null image before the cache is touched.
    if (!known.contains(name) || side <= 0)
        return {};
    static QHash<QString, QImage> cache;
    // The colour's ARGB value in hex is part of the key, so one icon in two colours is drawn and
    // stored twice.
    const QString key = name + QLatin1Char('/') + QString::number(side) + QLatin1Char('/')
        + QString::number(color.rgba(), 16);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // For side 16 the image is 32 x 32 pixels with ratio 2, so it lays out as 16 x 16 points and
    // the painter's scale below is exactly 1.
    QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For side 24 the scale is 1.5, so the grid's centre (8, 8) lands at (12, 12) in points.
    painter.scale(side / 16.0, side / 16.0);
    draw(painter, name, color);
    painter.end();
    cache.insert(key, image);
    return image;
}

} // namespace velmora
