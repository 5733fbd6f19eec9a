#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace velmora {

// The task list's small pictures by name (chips, hover buttons, menu rows, header, placeholder):
// the shipped picture when there is one, else a drawing made here, sharp at any pixel ratio.
//
// GUI thread.
class TaskListIcons
{
public:
    TaskListIcons() = delete;

    // Draws the picture `name` into `rect`; `tint` colours a drawn picture (and a shipped one
    // when set).
    static void paint(QPainter &painter, const QString &name, const QRectF &rect,
        const std::optional<QColor> &tint = std::nullopt);
    // The picture as an icon of `size` points (menus, buttons).
    static QIcon icon(const QString &name, int size, const QColor &tint);
    // A task status's picture ("status_N-32", "status_repeat_N-32"), shipped or drawn.
    static void paintStatus(QPainter &painter, qint32 status, bool repeat, const QRectF &rect);
};

} // namespace velmora
