/*
 * Draws the chat's small pictures as vector shapes with QPainter instead of bitmaps. paint picks a
 * drawing by name, fits it into a square centred in the given rect, scales every length from that
 * square's side, and saves and restores the painter so the caller's pen, brush and font come back
 * unchanged. The file kinds share documentShape: a page with a folded corner and a coloured band
 * holding a short label. icon runs paint into transparent pixmaps at ratios 1 and 2 and gathers
 * them into one QIcon, and a name with no branch leaves the picture empty.
 */
#include "ViewControllers/Task/Chat/ChatIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

namespace {

void documentShape(QPainter &p, const QRectF &r, const QColor &fill, const QString &label)
{
    // The page takes 72% of the width and 90% of the height, centred in r, and its top-right
    // corner is cut by 30% of the page width; a 32×32 rect gives a 23.04×28.8 page with a 6.9 cut.
    const qreal w = r.width() * 0.72;
    const qreal h = r.height() * 0.9;
    const QRectF page(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
    const qreal fold = w * 0.3;
    QPainterPath path;
    path.moveTo(page.topLeft());
    path.lineTo(page.right() - fold, page.top());
    path.lineTo(page.right(), page.top() + fold);
    path.lineTo(page.bottomRight());
    path.lineTo(page.bottomLeft());
    path.closeSubpath();
    // The outline is a darker shade of the band's colour, 1/24 of the width thick but never under
    // 1 px.
    p.setPen(QPen(fill.darker(125), qMax(1.0, r.width() / 24)));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawPath(path);
    // The band starts 52% down the page and covers 30% of its height; the label's pixel size is
    // 72% of the band height, at least 6, so a 32×32 rect gives band 8.64 and font int(6.22) = 6.
    const QRectF band(page.left(), page.top() + h * 0.52, w, h * 0.3);
    p.fillRect(band, fill);
    // With an empty label the band stays blank and the painter's font is not touched.
    if (!label.isEmpty()) {
        QFont f = p.font();
        f.setPixelSize(qMax(6, int(band.height() * 0.72)));
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, label);
    }
}

} // namespace

void ChatIcons::paint(QPainter &p, const QRectF &r, const QString &name, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side decides the square so shapes keep their proportions; a 40×24 rect gives s =
    // 24 and a box from x 8 to 32.
    const qreal s = qMin(r.width(), r.height());
    const QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    // Line width follows the size as s/14 but stays at least 1.2; s = 14 gives 1.0, so 1.2, and s
    // = 28 gives 2.
    const qreal pen = qMax(1.2, s / 14);
    if (name == QLatin1String("docFile")) {
        documentShape(p, box, QColor(0x4A, 0x7B, 0xD0), QStringLiteral("DOC"));
    } else if (name == QLatin1String("imageFile")) {
        documentShape(p, box, QColor(0x3F, 0xA7, 0x6B), QStringLiteral("IMG"));
    } else if (name == QLatin1String("archiveFile")) {
        documentShape(p, box, QColor(0x9A, 0x74, 0x3C), QStringLiteral("ZIP"));
    } else if (name == QLatin1String("pdfFile")) {
        documentShape(p, box, QColor(0xD9, 0x3F, 0x3F), QStringLiteral("PDF"));
    } else if (name == QLatin1String("exelFile")) {
        documentShape(p, box, QColor(0x2E, 0x8B, 0x57), QStringLiteral("XLS"));
    } else if (name == QLatin1String("icon_navigator_inwork")) {
        // The audio kind reuses the document page with a note as its label.
        documentShape(p, box, QColor(0x8E, 0x5C, 0xD0), QStringLiteral("♪"));
    } else if (name == QLatin1String("needDownload")) {
        p.setPen(QPen(color, pen));
        p.setBrush(Qt::NoBrush);
        // The circle is inset by the pen width so its stroke stays inside the box.
        p.drawEllipse(box.adjusted(pen, pen, -pen, -pen));
        const QPointF c = box.center();
        // A shaft from 25% to 68% of the height, with two strokes from 52% meeting just below it
        // at 69%, forms the down arrow.
        p.drawLine(QPointF(c.x(), box.top() + s * 0.25), QPointF(c.x(), box.top() + s * 0.68));
        p.drawLine(QPointF(c.x() - s * 0.17, box.top() + s * 0.52),
            QPointF(c.x(), box.top() + s * 0.69));
        p.drawLine(QPointF(c.x() + s * 0.17, box.top() + s * 0.52),
            QPointF(c.x(), box.top() + s * 0.69));
    } else if (name == QLatin1String("icon_paper_clip")) {
        p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const qreal x = box.left() + s * 0.3;
        const qreal w = s * 0.36;
        QPainterPath clip;
        clip.moveTo(x + w, box.top() + s * 0.35);
        clip.lineTo(x + w, box.top() + s * 0.75);
        // arcTo takes degrees and a negative sweep runs clockwise, so this arc closes the clip's
        // bottom loop and the next one its top.
        clip.arcTo(QRectF(x, box.top() + s * 0.6, w, w * 0.9), 0, -180);
        clip.lineTo(x, box.top() + s * 0.25);
        clip.arcTo(QRectF(x, box.top() + s * 0.1, w * 0.7, w * 0.6), 180, -180);
        clip.lineTo(x + w * 0.7, box.top() + s * 0.7);
        p.drawPath(clip);
    } else if (name == QLatin1String("emp_simple_32")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC9, 0xCD, 0xD4));
        p.drawEllipse(box);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(box.center().x() - s * 0.17, box.top() + s * 0.2, s * 0.34, s * 0.34));
        // drawChord takes sixteenths of a degree: 0 to 180×16 is the upper half of the circle,
        // drawn below the head as shoulders.
        p.drawChord(QRectF(box.left() + s * 0.2, box.top() + s * 0.58, s * 0.6, s * 0.6), 0, 180 * 16);
    } else if (name == QLatin1String("playVoiceMessageBorder")
        || name == QLatin1String("pauseVoiceMessageBorder")) {
        p.setPen(QPen(color, pen));
        p.setBrush(Qt::white);
        // Inset by half the pen because a stroke is centred on the outline; the white fill keeps
        // the ring solid on any background.
        p.drawEllipse(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const QPointF c = box.center();
        // Both names share the ring; the prefix picks a triangle or two bars.
        if (name.startsWith(QLatin1String("play"))) {
            QPainterPath tri;
            tri.moveTo(c.x() - s * 0.12, c.y() - s * 0.2);
            tri.lineTo(c.x() + s * 0.2, c.y());
            tri.lineTo(c.x() - s * 0.12, c.y() + s * 0.2);
            tri.closeSubpath();
            p.drawPath(tri);
        } else {
            p.drawRect(QRectF(c.x() - s * 0.16, c.y() - s * 0.18, s * 0.11, s * 0.36));
            p.drawRect(QRectF(c.x() + s * 0.05, c.y() - s * 0.18, s * 0.11, s * 0.36));
        }
    } else if (name == QLatin1String("microphone")) {
        p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(box.center().x() - s * 0.13, box.top() + s * 0.12, s * 0.26, s * 0.46),
            s * 0.13, s * 0.13);
        p.setBrush(Qt::NoBrush);
        // The lower half-arc around the capsule forms the microphone's holder, with a stem below
        // it.
        p.drawArc(QRectF(box.center().x() - s * 0.24, box.top() + s * 0.3, s * 0.48, s * 0.42), 180 * 16,
            180 * 16);
        p.drawLine(QPointF(box.center().x(), box.top() + s * 0.72),
            QPointF(box.center().x(), box.top() + s * 0.86));
    } else if (name == QLatin1String("send")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath plane;
        plane.moveTo(box.left() + s * 0.12, box.top() + s * 0.16);
        plane.lineTo(box.right() - s * 0.1, box.center().y());
        plane.lineTo(box.left() + s * 0.12, box.bottom() - s * 0.16);
        // The inner point at 24% of the width cuts the notch at the plane's tail.
        plane.lineTo(box.left() + s * 0.24, box.center().y());
        plane.closeSubpath();
        p.drawPath(plane);
    } else if (name == QLatin1String("quote")) {
        p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath arrow;
        arrow.moveTo(box.left() + s * 0.45, box.top() + s * 0.2);
        arrow.lineTo(box.left() + s * 0.15, box.center().y());
        arrow.lineTo(box.left() + s * 0.45, box.bottom() - s * 0.2);
        arrow.moveTo(box.left() + s * 0.15, box.center().y());
        // Both control points sit at the same place, bending the stroke from the arrow's tip round
        // to the lower right.
        arrow.cubicTo(QPointF(box.right() - s * 0.1, box.center().y()),
            QPointF(box.right() - s * 0.1, box.center().y()),
            QPointF(box.right() - s * 0.1, box.bottom() - s * 0.15));
        p.drawPath(arrow);
    } else if (name == QLatin1String("close") || name == QLatin1String("trash")) {
        p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
        if (name == QLatin1String("close")) {
            p.drawLine(box.topLeft() + QPointF(s * 0.25, s * 0.25), box.bottomRight() - QPointF(s * 0.25, s * 0.25));
            p.drawLine(box.topRight() + QPointF(-s * 0.25, s * 0.25), box.bottomLeft() + QPointF(s * 0.25, -s * 0.25));
        } else {
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(box.left() + s * 0.2, box.top() + s * 0.25),
                QPointF(box.right() - s * 0.2, box.top() + s * 0.25));
            p.drawLine(QPointF(box.center().x() - s * 0.08, box.top() + s * 0.15),
                QPointF(box.center().x() + s * 0.08, box.top() + s * 0.15));
            p.drawRoundedRect(QRectF(box.left() + s * 0.28, box.top() + s * 0.3, s * 0.44, s * 0.55), s * 0.05,
                s * 0.05);
        }
    } else if (name == QLatin1String("save")) {
        // The tick is drawn 1.3 times thicker than the other line pictures.
        p.setPen(QPen(color, pen * 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(box.left() + s * 0.2, box.center().y());
        tick.lineTo(box.left() + s * 0.42, box.bottom() - s * 0.25);
        tick.lineTo(box.right() - s * 0.18, box.top() + s * 0.25);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    p.restore();
}

QIcon ChatIcons::icon(const QString &name, int size, const QColor &color)
{
    QIcon icon;
    // Each ratio gets its own pixmap of size×ratio pixels painted in size×size logical units, so
    // size 16 gives 16×16 and 32×32 pixmaps and the icon stays sharp on dense screens.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new QPixmap's pixels are undefined, so it is cleared to transparent before drawing.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), name, color);
        // The painter is ended before the pixmap is handed to the icon so all drawing has landed
        // in it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace velmora
