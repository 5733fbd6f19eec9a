/*
 * Draws the task list's small pictures by name. paint first asks ResourceImages for a shipped
 * pixmap at the painter's pixel ratio and scales it into the target. If a tint is given, it
 * recolours that pixmap through its alpha. With no shipped pixmap, it maps a 16 × 16 box onto the
 * target and drawGlyph strokes a vector drawing chosen by name; any name it does not match gets a
 * generic list picture. icon renders paint at ratios 1 and 2 into one QIcon, and paintStatus
 * passes only known statuses on to TaskStatusIcon.
 */
#include "ViewControllers/TaskList/TaskListIcons.h"

#include "Controls/ResourceImages.h"
#include "Controls/TaskStatusIcon.h"
#include "Core/Task/TaskStatusSelectItem.h"

#include <cmath>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

namespace {

// Every drawing is made in a 16 × 16 box and scaled into the target.
void drawGlyph(QPainter &p, const QString &name, const QColor &c)
{
    // Width and coordinates are in box units, so strokes scale with the target: drawn into a
    // 24-point rect, the 1.6 stroke becomes 1.6 × 24 / 16 = 2.4 points.
    QPen pen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A circle of radius 6 centred at (8, 8), with two hands starting at the centre.
    if (name == QLatin1String("clock_32")) {
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    } else if (name == QLatin1String("tick") || name == QLatin1String("greenTick")) {
        QPainterPath path;
        path.moveTo(3, 8.5);
        path.lineTo(6.5, 12);
        path.lineTo(13, 4.5);
        p.drawPath(path);
    } else if (name == QLatin1String("ticktick")) {
        QPainterPath path;
        path.moveTo(1, 8.5);
        path.lineTo(4, 11.5);
        path.lineTo(9.5, 4.5);
        path.moveTo(6.5, 11);
        path.lineTo(7, 11.5);
        path.lineTo(13.5, 4.5);
        p.drawPath(path);
    } else if (name == QLatin1String("focus-active")) {
        // The star is filled with the tint as well as outlined.
        p.setBrush(c);
        QPainterPath star;
        // Ten points alternate an outer radius of 7 (even i) and an inner radius of 3 (odd i), 36°
        // apart, starting straight up: i = 0 gives angle −90° and the tip (8, 1.5).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.0 : 7.0;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(8 + r * std::cos(a), 8.5 + r * std::sin(a));
            // The first point opens the path; every later one joins it, and closeSubpath ends it
            // back at the tip.
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
    } else if (name == QLatin1String("checkList")) {
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        QPainterPath path;
        path.moveTo(5, 8);
        path.lineTo(7, 10);
        path.lineTo(11, 5.5);
        p.drawPath(path);
    } else if (name == QLatin1String("project-24")) {
        QPainterPath folder;
        folder.moveTo(1.5, 4);
        folder.lineTo(6, 4);
        folder.lineTo(7.5, 5.5);
        folder.lineTo(14.5, 5.5);
        folder.lineTo(14.5, 13);
        folder.lineTo(1.5, 13);
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (name == QLatin1String("messages_12")) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9), 3, 3);
        p.drawPath(bubble);
        p.drawLine(QPointF(4, 11.5), QPointF(3, 14.5));
        p.drawLine(QPointF(3, 14.5), QPointF(7, 11.5));
    } else if (name == QLatin1String("comment_12")) {
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        p.drawLine(QPointF(2.5, 12), QPointF(9.5, 12));
    } else if (name == QLatin1String("attachement_12")) {
        QPainterPath clip;
        clip.moveTo(11, 5);
        clip.lineTo(5.5, 10.5);
        // arcTo angles are in degrees, counter-clockwise from three o'clock; each arc is one
        // rounded end of the clip.
        clip.arcTo(QRectF(3.5, 8.5, 4, 4), 225, 180);
        clip.lineTo(12.5, 4.5);
        clip.arcTo(QRectF(9.5, 1.5, 6, 6), 45, 180);
        clip.lineTo(3, 9.5);
        p.drawPath(clip);
    } else if (name == QLatin1String("access")) {
        p.drawEllipse(QRectF(2, 3, 5, 5));
        p.drawEllipse(QRectF(9, 3, 5, 5));
        // drawArc counts in sixteenths of a degree, so 180 * 16 is the upper half of each ellipse,
        // the shoulders under each head.
        p.drawArc(QRectF(0.5, 9, 8, 7), 0, 180 * 16);
        p.drawArc(QRectF(7.5, 9, 8, 7), 0, 180 * 16);
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    } else if (name == QLatin1String("trash") || name == QLatin1String("deleteTLM")) {
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
        p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
        p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
        QPainterPath can;
        can.moveTo(4, 4);
        can.lineTo(5, 14);
        can.lineTo(11, 14);
        can.lineTo(12, 4);
        p.drawPath(can);
    } else if (name == QLatin1String("more")) {
        // The dots are filled and have no outline, so the round pen set above does not widen them.
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        for (double x : { 3.0, 8.0, 13.0 })
            p.drawEllipse(QPointF(x, 8), 1.5, 1.5);
    } else if (name == QLatin1String("upTLM") || name == QLatin1String("downTLM")
        || name == QLatin1String("leftTLM") || name == QLatin1String("rightTLM")) {
        // The arrow is drawn pointing up around the box centre; rotating by 180, −90 or 90 turns
        // it down, left or right, since y grows downward. save and restore keep the turn from
        // leaking into the caller's painter.
        p.save();
        p.translate(8, 8);
        if (name == QLatin1String("downTLM"))
            p.rotate(180);
        else if (name == QLatin1String("leftTLM"))
            p.rotate(-90);
        else if (name == QLatin1String("rightTLM"))
            p.rotate(90);
        p.drawLine(QPointF(0, 5.5), QPointF(0, -5.5));
        p.drawLine(QPointF(0, -5.5), QPointF(-4, -1.5));
        p.drawLine(QPointF(0, -5.5), QPointF(4, -1.5));
        p.restore();
    } else if (name == QLatin1String("tomorrowTLM")) {
        p.drawRect(QRectF(2, 3, 12, 11));
        p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
        p.drawLine(QPointF(7, 10), QPointF(11, 10));
        p.drawLine(QPointF(9.5, 8.5), QPointF(11, 10));
        p.drawLine(QPointF(9.5, 11.5), QPointF(11, 10));
    } else if (name == QLatin1String("copyTLM")) {
        p.drawRect(QRectF(5, 5, 9, 9));
        p.drawLine(QPointF(2, 11), QPointF(2, 2));
        p.drawLine(QPointF(2, 2), QPointF(11, 2));
    } else if (name == QLatin1String("pasteTLM")) {
        p.drawRect(QRectF(3, 3, 10, 11.5));
        p.drawRect(QRectF(6, 1.5, 4, 3));
    } else if (name == QLatin1String("cutTLM")) {
        p.drawEllipse(QRectF(2, 10, 4, 4));
        p.drawEllipse(QRectF(10, 10, 4, 4));
        p.drawLine(QPointF(5.5, 10.5), QPointF(12, 2));
        p.drawLine(QPointF(10.5, 10.5), QPointF(4, 2));
    } else if (name == QLatin1String("searchIcon")) {
        p.drawEllipse(QRectF(2, 2, 9, 9));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    } else if (name == QLatin1String("menu")) {
        p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        p.drawLine(QPointF(3, 11.5), QPointF(13, 11.5));
    } else if (name == QLatin1String("clear")) {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (name.startsWith(QLatin1String("plh_"))) {
        // The placeholder: a sheet with a tick.
        p.setPen(QPen(c, 0.8));
        QPainterPath sheet;
        sheet.addRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
        p.drawPath(sheet);
        // A second, thicker pen with round caps is used for the tick, over the thin outline of the
        // sheet.
        p.setPen(QPen(c, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(5, 8.5);
        tick.lineTo(7.3, 10.8);
        tick.lineTo(11.2, 5.8);
        p.drawPath(tick);
    } else {
        // A list: a rounded square with three lines.
        QPainterPath box;
        // The fallback for every name not matched above, including an empty name.
        box.addRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
        p.drawPath(box);
        p.drawLine(QPointF(5, 6), QPointF(11, 6));
        p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
        p.drawLine(QPointF(5, 11), QPointF(9, 11));
    }
}

} // namespace

void TaskListIcons::paint(QPainter &painter, const QString &name, const QRectF &rect,
    const std::optional<QColor> &tint)
{
    // A painter with no device falls back to ratio 1.0; the ratio goes to ResourceImages with the
    // name.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap shipped = ResourceImages::pixmap(name, ratio);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A null pixmap means there is no shipped picture, so control falls through to the drawing.
    if (!shipped.isNull()) {
        if (tint) {
            // SourceIn keeps each pixel's alpha and replaces its colour with the tint, so the
            // silhouette is recoloured. The tint is applied to a copy, so the pixmap from
            // ResourceImages keeps its colours.
            QPixmap tinted = shipped;
            QPainter tp(&tinted);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), *tint);
            // Ends the inner painter before the pixmap is drawn anywhere.
            tp.end();
            // The source is the whole pixmap, so it fills rect whatever its pixel size.
            painter.drawPixmap(rect, tinted, QRectF(tinted.rect()));
        } else {
            painter.drawPixmap(rect, shipped, QRectF(shipped.rect()));
        }
        // Balances the save above before the early return.
        painter.restore();
        return;
    }
    // Worked example: for rect (10, 20, 24, 24) the scale is 1.5, so the box point (8, 8) lands at
    // (22, 32).
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 16.0, rect.height() / 16.0);
    // With no tint, a fixed grey is used.
    drawGlyph(painter, name, tint.value_or(QColor(0x67, 0x69, 0x74)));
    painter.restore();
}

QIcon TaskListIcons::icon(const QString &name, int size, const QColor &tint)
{
    QIcon icon;
    for (const qreal ratio : { 1.0, 2.0 }) {
        // For size 16 at ratio 2 the pixmap is 32 × 32 pixels. With the ratio set, paint's 16 × 16
        // point rect still covers all of it, and paint reads 2 back from the device.
        QPixmap pixmap(int(size * ratio), int(size * ratio));
        pixmap.setDevicePixelRatio(ratio);
        // A new QPixmap's content is undefined, so it is cleared to transparent before drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(p, name, QRectF(0, 0, size, size), tint);
        // The painter must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Drawing is left entirely to TaskStatusIcon::paintRinged; nothing here consults ResourceImages or
// drawGlyph.
void TaskListIcons::paintStatus(QPainter &painter, qint32 status, bool repeat, const QRectF &rect)
{
    // A status this build does not know stays blank rather than showing another's picture.
    if (const std::optional<TASK_STATUS> known = taskStatusFromRaw(status))
        TaskStatusIcon::paintRinged(painter, rect, TaskStatusSelectItem { *known, repeat });
}

} // namespace velmora
