/*
 * Builds an icon holding a 1x and a 2x pixmap of the named picture in a colour. Each density is
 * first drawn from the shapes below at its own pixel size. A name not drawn there is taken from
 * BoardIcons at the logical size and scaled. If BoardIcons also lacks the name, the result is an
 * empty icon.
 */
#include "ViewControllers/Boards/Cards/CardIcons.h"

#include "ViewControllers/Boards/BoardIcons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

namespace {

// Draws one of the panel's own pictures into a square of side `s`.
bool drawOwn(QPainter &p, const QString &name, qreal s, const QColor &color)
{
    // The stroke scales with the square: s / 12, so 2 px at side 24 and 4 px at 48.
    QPen pen(color, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("new_emp_simple_32")) {
        p.drawEllipse(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.32));
        QPainterPath body;
        body.moveTo(s * 0.16, s * 0.88);
        body.cubicTo(s * 0.18, s * 0.56, s * 0.82, s * 0.56, s * 0.84, s * 0.88);
        p.drawPath(body);
        return true;
    }
    if (name == QLatin1String("coverImageSelect")) {
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6), s * 0.08, s * 0.08);
        QPainterPath hills;
        hills.moveTo(s * 0.16, s * 0.74);
        hills.lineTo(s * 0.4, s * 0.5);
        hills.lineTo(s * 0.56, s * 0.64);
        hills.lineTo(s * 0.66, s * 0.56);
        hills.lineTo(s * 0.84, s * 0.74);
        p.drawPath(hills);
        p.drawEllipse(QPointF(s * 0.66, s * 0.36), s * 0.05, s * 0.05);
        return true;
    }
    if (name == QLatin1String("archiveIcon")) {
        p.drawRect(QRectF(s * 0.14, s * 0.2, s * 0.72, s * 0.16));
        p.drawRect(QRectF(s * 0.2, s * 0.36, s * 0.6, s * 0.46));
        p.drawLine(QPointF(s * 0.4, s * 0.52), QPointF(s * 0.6, s * 0.52));
        return true;
    }
    if (name == QLatin1String("otherItemIconVertical")) {
        // Filled dots: the outline pen is dropped and the fill takes the colour.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (qreal y : { 0.25, 0.5, 0.75 })
            p.drawEllipse(QPointF(s * 0.5, s * y), s * 0.08, s * 0.08);
        return true;
    }
    if (name == QLatin1String("copyLink")) {
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.38, s * 0.42, s * 0.24), s * 0.12, s * 0.12);
        p.drawRoundedRect(QRectF(s * 0.44, s * 0.38, s * 0.42, s * 0.24), s * 0.12, s * 0.12);
        return true;
    }
    // False sends the caller to the board's pictures.
    return false;
}

} // namespace

QIcon CardIcons::icon(const QString &name, int side, const QColor &color)
{
    QIcon icon;
    for (int ratio : { 1, 2 }) {
        QImage image(side * ratio, side * ratio, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bool drawn = false;
        {
            // The painter is scoped so it finishes before the image may be replaced or turned into
            // a pixmap.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            drawn = drawOwn(p, name, side * ratio, color);
        }
        if (!drawn) {
            // The board picture is asked for at the logical side: for side 20 at ratio 2, the 20
            // px image is scaled to 40.
            const QImage board = BoardIcons::image(name, side, color);
            // Checked on the first pass, before any pixmap has been added, so an unknown name
            // yields a fully empty icon.
            if (board.isNull())
                return QIcon();
            image = board.scaled(side * ratio, side * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // Both pixmaps then have the same logical size, and QIcon picks one by screen density.
        image.setDevicePixelRatio(ratio);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace velmora
