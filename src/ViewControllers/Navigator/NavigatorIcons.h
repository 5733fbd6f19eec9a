#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmora {

// The navigator's named pictures ("icon_navigator_today", "project-24", "boards_32",
// "emp_simple_32", "down_arrow", "left_arrow", ...). A shipped picture of the name wins; without
// one the picture is drawn as a vector shape, so it is sharp at any screen density.
//
// GUI thread (painting).
class NavigatorIcons
{
public:
    NavigatorIcons() = delete;

    static void paint(QPainter &painter, const QRectF &rect, const QString &name,
        const QColor &color = QColor(0x55, 0x55, 0x55));
    // Whether a drawn shape exists for the name (or a shipped picture).
    static bool has(const QString &name);
};

} // namespace velmora
