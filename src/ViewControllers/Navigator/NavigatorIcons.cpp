/*
 * Paints the navigator's named pictures. paint() first asks ResourceImages for a pixmap of the
 * name at the painter device's pixel ratio and, when one exists, stretches it into the rectangle.
 * Otherwise it maps a 24 × 24 box onto the rectangle and lets draw() stroke a vector shape chosen
 * by comparing the name against a fixed chain of strings. draw() starts every shape with a
 * 1.8-wide round pen in the given colour, and some shapes replace it with their own orange, red or
 * green pen. has() keeps its own copy of the drawn names, so it can report whether a name will
 * paint anything.
 */
#include "ViewControllers/Navigator/NavigatorIcons.h"

#include "Controls/ResourceImages.h"
#include "Core/Utils/ColorUtils.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

namespace {

// Shapes are drawn in a 24 × 24 box scaled to the rectangle.
void folder(QPainter &p, bool filled)
{
    // The outline starts with the tab from (3,6) to (9,6), slants down to (11,8) and runs across
    // to the right edge, which gives a tabbed folder. When filled, it is painted in the pen's
    // colour, so a caller that has already swapped the pen gets that colour.
    QPainterPath path;
    path.moveTo(3, 6);
    path.lineTo(9, 6);
    path.lineTo(11, 8);
    path.lineTo(21, 8);
    path.lineTo(21, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    if (filled)
        p.fillPath(path, p.pen().color());
    else
        p.drawPath(path);
}

// Every size is multiplied by scale. With centre (9,12) and scale 0.8, the head spans x 6.2 to
// 11.8 and starts at y 5.6. The shoulders run from y 12.8 up to the curve near y 12.8 − 5.6.
void person(QPainter &p, QPointF centre, qreal scale, bool filled)
{
    const QRectF head(centre.x() - 3.5 * scale, centre.y() - 8 * scale, 7 * scale, 7 * scale);
    QPainterPath body;
    body.moveTo(centre.x() - 7 * scale, centre.y() + 8 * scale);
    // Both control points sit at y+1, seven units above the bottom corners, so the curve bulges up
    // into a dome; closeSubpath() then draws its flat base.
    body.cubicTo(centre.x() - 7 * scale, centre.y() + 1 * scale, centre.x() + 7 * scale,
        centre.y() + 1 * scale, centre.x() + 7 * scale, centre.y() + 8 * scale);
    body.closeSubpath();
    if (filled) {
        // drawEllipse fills only through the brush, so the head needs the pen's colour as its
        // brush. The brush is reset afterwards so later shapes stay outlines.
        p.setBrush(p.pen().color());
        p.drawEllipse(head);
        p.fillPath(body, p.pen().color());
        p.setBrush(Qt::NoBrush);
    } else {
        p.drawEllipse(head);
        p.drawPath(body);
    }
}

// Down draws a V pointing to (12,15). Otherwise the open side faces right and the point sits at
// (9,12), which reads as a left arrow.
void chevron(QPainter &p, bool down)
{
    QPainterPath path;
    if (down) {
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
    } else {
        path.moveTo(15, 6);
        path.lineTo(9, 12);
        path.lineTo(15, 18);
    }
    p.drawPath(path);
}

// Returns whether the name was known. An unknown name leaves only the default pen set and draws
// nothing. Every coordinate here is in the 24 × 24 box that paint() has set up.
bool draw(QPainter &p, const QString &name, const QColor &color)
{
    // This is the default outline pen. Shapes with a fixed colour replace it and ignore the colour
    // argument.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("icon_navigator_today")) {
        // Today is always orange, whatever colour is passed, and this pen takes Qt's default cap
        // instead of the round one.
        p.setPen(QPen(ColorUtils::customOrange(), 1.8));
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 3, 3);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        // This brush fills only the small dot. paint()'s restore() drops it afterwards.
        p.setBrush(ColorUtils::customOrange());
        p.drawEllipse(QRectF(10, 13, 4, 4));
        return true;
    }
    if (name == QLatin1String("icon_navigator_overdue")) {
        // The overdue clock is always red. Its two hands run from the centre up to (12,7) and down
        // to the right to (16,14).
        p.setPen(QPen(ColorUtils::customRed(), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 14));
        return true;
    }
    if (name == QLatin1String("icon_navigator_input")) {
        // The tray is a trapezoid that widens toward the bottom. The second path draws the dip of
        // the slot across y 13 to 15.5.
        QPainterPath tray;
        tray.moveTo(3, 13);
        tray.lineTo(6, 5);
        tray.lineTo(18, 5);
        tray.lineTo(21, 13);
        tray.lineTo(21, 19);
        tray.lineTo(3, 19);
        tray.closeSubpath();
        p.drawPath(tray);
        QPainterPath slot;
        slot.moveTo(3, 13);
        slot.lineTo(8, 13);
        slot.lineTo(9.5, 15.5);
        slot.lineTo(14.5, 15.5);
        slot.lineTo(16, 13);
        slot.lineTo(21, 13);
        p.drawPath(slot);
        return true;
    }
    if (name == QLatin1String("focus-active")) {
        p.setPen(QPen(ColorUtils::customOrange(), 1.8));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(7.5, 7.5, 9, 9));
        p.setBrush(ColorUtils::customOrange());
        p.drawEllipse(QRectF(10.5, 10.5, 3, 3));
        return true;
    }
    if (name == QLatin1String("icon_navigator_unread")) {
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        QPainterPath flap;
        flap.moveTo(3.5, 7);
        flap.lineTo(12, 13);
        flap.lineTo(20.5, 7);
        p.drawPath(flap);
        // The pen is removed so the red dot at the top right has no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(ColorUtils::customRed());
        p.drawEllipse(QRectF(16, 2, 7, 7));
        return true;
    }
    if (name == QLatin1String("icon_navigator_inwork")) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QPainterPath play;
        play.moveTo(10, 8);
        play.lineTo(16, 12);
        play.lineTo(10, 16);
        play.closeSubpath();
        // The play triangle is filled in the passed colour, inside the ring stroked with the same
        // pen.
        p.fillPath(play, color);
        return true;
    }
    if (name == QLatin1String("icon_navigator_awaiting_approval")) {
        p.setPen(QPen(ColorUtils::customGreen(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        QPainterPath tick;
        tick.moveTo(7.5, 12);
        tick.lineTo(10.5, 15);
        tick.lineTo(16.5, 9);
        p.drawPath(tick);
        return true;
    }
    if (name == QLatin1String("access")) {
        // Two people at 0.8 scale, 7 units apart, so the outlines overlap in the middle.
        person(p, QPointF(9, 12), 0.8, false);
        person(p, QPointF(16, 12), 0.8, false);
        return true;
    }
    if (name == QLatin1String("project-24")) {
        folder(p, false);
        return true;
    }
    if (name == QLatin1String("Project-shared")) {
        folder(p, false);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(14, 11, 5, 5));
        return true;
    }
    // The name is matched exactly as it is written; this folder is drawn with a green pen.
    if (name == QLatin1String("Project-aviable")) {
        p.setPen(QPen(ColorUtils::customGreen(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        folder(p, false);
        return true;
    }
    // Three columns whose heights fall from 16 to 11 to 7 units. The shared variant only swaps in
    // a green pen before drawing them.
    if (name == QLatin1String("boards_32") || name == QLatin1String("sharedBoards")) {
        if (name == QLatin1String("sharedBoards"))
            p.setPen(QPen(ColorUtils::customGreen(), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawRoundedRect(QRectF(3, 4, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(9.5, 4, 5, 11), 1.5, 1.5);
        p.drawRoundedRect(QRectF(16, 4, 5, 7), 1.5, 1.5);
        return true;
    }
    if (name == QLatin1String("emp_simple_32") || name == QLatin1String("new_emp_simple_32")) {
        // Both names draw the same filled person, centred one unit below the box's middle.
        person(p, QPointF(12, 13), 1.0, true);
        return true;
    }
    if (name == QLatin1String("tag_32")) {
        QPainterPath tag;
        tag.moveTo(4, 4);
        tag.lineTo(12, 4);
        tag.lineTo(20, 12);
        tag.lineTo(12, 20);
        tag.lineTo(4, 12);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QRectF(7, 7, 3, 3));
        return true;
    }
    if (name == QLatin1String("marker_32")) {
        p.drawRoundedRect(QRectF(4, 7, 16, 10), 5, 5);
        return true;
    }
    if (name == QLatin1String("down_arrow")) {
        chevron(p, true);
        return true;
    }
    if (name == QLatin1String("left_arrow")) {
        chevron(p, false);
        return true;
    }
    if (name == QLatin1String("plus")) {
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        return true;
    }
    if (name == QLatin1String("settings")) {
        p.setPen(Qt::NoPen);
        // Three filled dots at x 6, 12 and 18. The pen is removed so each dot is exactly 3.8 units
        // wide.
        p.setBrush(color);
        for (qreal x : { 6.0, 12.0, 18.0 })
            p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
        return true;
    }
    return false;
}

} // namespace

// Pictures shipped as resources take precedence over the vector shapes drawn below.
void NavigatorIcons::paint(QPainter &painter, const QRectF &rect, const QString &name,
    const QColor &color)
{
    // An empty name or an empty rectangle paints nothing.
    if (name.isEmpty() || rect.isEmpty())
        return;
    // A painter without a device falls back to a pixel ratio of 1.
    const QPixmap shipped = ResourceImages::pixmap(name, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    if (!shipped.isNull()) {
        // The pixmap is drawn into the rectangle rounded to whole pixels by toRect().
        painter.drawPixmap(rect.toRect(), shipped);
        return;
    }
    // Every pen, brush and transform change made by draw() stays between save() and restore(), so
    // the caller's painter comes back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // For a 16 × 16 rectangle the scale is 16 / 24 ≈ 0.667, so the 1.8-wide pen lands about 1.2
    // device units wide.
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    // The result is ignored here: an unknown name simply leaves the rectangle empty.
    draw(painter, name, color);
    painter.restore();
}

bool NavigatorIcons::has(const QString &name)
{
    // This list has to name the same shapes that draw() tests. A name handled by draw() but
    // missing here reports false unless a resource of that name exists.
    static const QStringList drawn = { QStringLiteral("icon_navigator_today"),
        QStringLiteral("icon_navigator_overdue"), QStringLiteral("icon_navigator_input"),
        QStringLiteral("focus-active"), QStringLiteral("icon_navigator_unread"),
        QStringLiteral("icon_navigator_inwork"), QStringLiteral("icon_navigator_awaiting_approval"),
        QStringLiteral("access"), QStringLiteral("project-24"), QStringLiteral("Project-shared"),
        QStringLiteral("Project-aviable"), QStringLiteral("boards_32"),
        QStringLiteral("sharedBoards"), QStringLiteral("emp_simple_32"),
        QStringLiteral("new_emp_simple_32"), QStringLiteral("tag_32"), QStringLiteral("marker_32"),
        QStringLiteral("down_arrow"), QStringLiteral("left_arrow"), QStringLiteral("plus"),
        QStringLiteral("settings") };
    // The resource is probed at ratio 1, since only its existence matters.
    return drawn.contains(name) || !ResourceImages::pixmap(name, 1.0).isNull();
}

} // namespace velmora
