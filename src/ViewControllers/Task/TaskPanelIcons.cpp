/*
 * Draws the task panel's named pictures into a rectangle. It picks one of three sources: a shipped
 * pixmap, a task status icon, or a vector glyph drawn in this file. `paint` is the single path. It
 * looks the name up among the resource images at the painter's device pixel ratio, draws a found
 * pixmap (tinted through SourceIn when asked), and sends the two status names to TaskStatusIcon
 * when untinted. Every other name is drawn by `drawPanelGlyph` in a 16 × 16 space scaled onto the
 * rectangle. `icon` and `image` both render through `paint` onto transparent bitmaps, and `paint`
 * saves and restores the painter so the caller's pen, brush and transform survive.
 */
#include "ViewControllers/Task/TaskPanelIcons.h"

#include "Controls/Palette.h"
#include "Controls/ResourceImages.h"
#include "Controls/TaskStatusIcon.h"
#include "Core/Task/TaskStatusSelectItem.h"

#include <QPainter>
#include <QHash>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// A head circle 5 units wide sits centred over a 10-unit shoulder arc; at scale 1 and x = 3 the
// head spans 5.5–10.5 and the shoulders 3–13.
void drawPerson(QPainter &p, double x, double y, double scale)
{
    p.drawEllipse(QRectF(x + 2.5 * scale, y, 5 * scale, 5 * scale));
    // Qt angles are in sixteenths of a degree, so 0 to 180 * 16 draws only the upper half of the
    // ellipse.
    p.drawArc(QRectF(x, y + 6 * scale, 10 * scale, 8 * scale), 0, 180 * 16);
}

// Ten points alternate between the outer and inner radius, 36° apart, starting straight up, so the
// even indexes are the five tips: i = 0 gives (cx, cy − outer).
QPainterPath starPath(double cx, double cy, double outer, double inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
        // The first point starts the path and the rest extend it; closeSubpath then joins the last
        // inner point back to the top tip.
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Every drawing is made in a 16 × 16 box and scaled into the target.
void drawPanelGlyph(QPainter &p, const QString &name, const QColor &c)
{
    // The width is in the 16-unit box and scales with the painter: drawn into a 32-pixel rect it
    // is 3 pixels wide.
    QPen pen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("clock_32")) {
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
    } else if (name == QLatin1String("new_emp_simple_32")) {
        drawPerson(p, 3, 1.5, 1.0);
    } else if (name == QLatin1String("takeToPerform")) {
        drawPerson(p, 1, 1.5, 0.9);
        p.drawLine(QPointF(10, 10), QPointF(15, 10));
        p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 12.5));
    } else if (name == QLatin1String("resetPerformer")) {
        drawPerson(p, 1, 1.5, 0.9);
        p.drawLine(QPointF(10, 10), QPointF(15, 10));
        p.drawLine(QPointF(15, 10), QPointF(13, 8));
        p.drawLine(QPointF(15, 10), QPointF(13, 12));
    } else if (name == QLatin1String("access")) {
        p.drawEllipse(QRectF(2, 3, 5, 5));
        p.drawEllipse(QRectF(9, 3, 5, 5));
        p.drawArc(QRectF(0.5, 9, 8, 7), 0, 180 * 16);
        p.drawArc(QRectF(7.5, 9, 8, 7), 0, 180 * 16);
    } else if (name == QLatin1String("checkList")) {
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        QPainterPath tick;
        tick.moveTo(5, 8);
        tick.lineTo(7, 10);
        tick.lineTo(11, 5.5);
        p.drawPath(tick);
    } else if (name == QLatin1String("repeat_32")) {
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
        p.drawLine(QPointF(13.3, 5.2), QPointF(13.6, 2.2));
        p.drawLine(QPointF(13.3, 5.2), QPointF(10.4, 4.6));
        p.drawLine(QPointF(2.7, 10.8), QPointF(2.4, 13.8));
        p.drawLine(QPointF(2.7, 10.8), QPointF(5.6, 11.4));
    } else if (name == QLatin1String("project_32")) {
        QPainterPath folder;
        folder.moveTo(1.5, 3.5);
        folder.lineTo(6, 3.5);
        folder.lineTo(7.5, 5);
        folder.lineTo(14.5, 5);
        folder.lineTo(14.5, 13);
        folder.lineTo(1.5, 13);
        folder.closeSubpath();
        p.setBrush(c);
        p.drawPath(folder);
    } else if (name == QLatin1String("marker_32")) {
        p.setBrush(c);
        p.drawEllipse(QRectF(3, 3, 10, 10));
    } else if (name == QLatin1String("tag_32")) {
        QPainterPath tag;
        tag.moveTo(2, 2);
        tag.lineTo(8.5, 2);
        tag.lineTo(14.5, 8);
        tag.lineTo(8.5, 14);
        tag.lineTo(2, 7.5);
        tag.closeSubpath();
        p.setBrush(c);
        p.drawPath(tag);
        // The hole is punched in white with no outline; the changed pen and brush last only until
        // `paint` restores the painter.
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(5, 5), 1.2, 1.2);
    } else if (name == QLatin1String("focus-gray")) {
        p.drawPath(starPath(8, 8.5, 7, 3));
    } else if (name == QLatin1String("focus-active")) {
        // Only the default panel colour turns gold; any other tint is kept so a tinted star stays
        // one colour.
        const QColor gold = c == Palette::titleTagTaskMVC() ? QColor(0xF5, 0xB3, 0x1B) : c;
        p.setPen(QPen(gold, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(gold);
        p.drawPath(starPath(8, 8.5, 7, 3));
    } else if (name == QLatin1String("otherItemIconVertical")) {
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        for (double y : { 3.5, 8.0, 12.5 })
            p.drawEllipse(QPointF(8, y), 1.5, 1.5);
    } else if (name == QLatin1String("removeTaskIcon")) {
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
    } else if (name == QLatin1String("copyLink")) {
        p.drawRoundedRect(QRectF(1.5, 6, 7, 4), 2, 2);
        p.drawRoundedRect(QRectF(7.5, 6, 7, 4), 2, 2);
    } else if (name == QLatin1String("parent")) {
        QPainterPath arrow;
        arrow.moveTo(13, 13);
        arrow.lineTo(13, 8);
        arrow.lineTo(4, 8);
        p.drawPath(arrow);
        p.drawLine(QPointF(4, 8), QPointF(7, 5));
        p.drawLine(QPointF(4, 8), QPointF(7, 11));
    } else if (name == QLatin1String("close")) {
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    } else {
        // Any name without a branch still shows something: a rounded square.
        p.drawRoundedRect(QRectF(2, 2, 12, 12), 3, 3);
    }
}

// The status pictures of the check list and the status button: the pick list's drawing.
std::optional<TASK_STATUS> panelStatusOfName(const QString &name)
{
    // Only these two names map to a status; every other name yields nullopt and is drawn as a
    // glyph or pixmap.
    if (name == QLatin1String("status_0-32"))
        return TASK_STATUS::NOT_BEGIN;
    if (name == QLatin1String("status_1-32"))
        return TASK_STATUS::COMPLETED;
    return std::nullopt;
}

} // namespace

void TaskPanelIcons::paint(
    QPainter &painter, const QString &name, const QRectF &rect, const std::optional<QColor> &tint)
{
    // A painter without a device falls back to ratio 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap shipped = ResourceImages::pixmap(name, ratio);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!shipped.isNull()) {
        QPixmap picture = shipped;
        if (tint) {
            QPainter tp(&picture);
            // SourceIn keeps each pixel's alpha and replaces its colour, so the shape fills with
            // the tint while transparent pixels stay transparent.
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(picture.rect(), *tint);
        }
        // Giving the whole pixmap as the source rect makes a 2× pixmap fill `rect` at its point
        // size.
        painter.drawPixmap(rect, picture, QRectF(picture.rect()));
    } else if (const std::optional<TASK_STATUS> status = panelStatusOfName(name); status && !tint) {
        TaskStatusIcon::paint(painter, rect, TaskStatusSelectItem { *status, false });
    } else {
        painter.translate(rect.topLeft());
        // Maps the 16-unit box onto `rect`: for a 24 × 24 rect at (4, 4) the scale is 1.5, so
        // glyph point (8, 8) lands at (16, 16).
        painter.scale(rect.width() / 16.0, rect.height() / 16.0);
        drawPanelGlyph(painter, name, tint.value_or(Palette::titleTagTaskMVC()));
    }
    painter.restore();
}

QIcon TaskPanelIcons::icon(const QString &name, int size, const std::optional<QColor> &tint)
{
    QIcon icon;
    // One pixmap per ratio lets the icon pick the one matching the screen; size 16 yields 16 × 16
    // and 32 × 32 pixel bitmaps, both painted through the same 16-point rect.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pixmap(int(size * ratio), int(size * ratio));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(p, name, QRectF(0, 0, size, size), tint);
        // The painter ends before the pixmap is handed to the icon, so the finished drawing is
        // what gets added.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage TaskPanelIcons::image(const QString &name, int size, const std::optional<QColor> &tint)
{
    // The image is always twice the size in pixels: size 20 gives 40 × 40, reported as 20 points
    // through ratio 2.
    QImage image(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, name, QRectF(0, 0, size, size), tint);
    p.end();
    return image;
}

} // namespace velmora
