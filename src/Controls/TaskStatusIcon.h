#pragma once

#include "Core/Task/TaskStatusSelectItem.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

class QPainter;
class QRectF;

namespace velmora {

// The picture of a task status, for every screen that shows one: the status pick list, task
// rows, board cards and the day planner. The shipped picture ("status_<raw>-32", or
// "status_repeat_<raw>-32" for a repeating task) when the program has it, else one drawn here: a
// disc in the status's colour with a tick for a finished task or a ring arrow for a repeating one.
//
// GUI thread (pixmaps). Pictures are cached per status, size and pixel ratio, so painting a long
// list neither reads the disk nor draws a picture twice.
class TaskStatusIcon
{
public:
    TaskStatusIcon() = delete;

    // The side at which rows show a status, in points.
    static constexpr int defaultSide = 16;

    // Paints the status's picture into `rect` (centred, square, as large as fits), sharp at the
    // painter's pixel ratio and scale.
    static void paint(QPainter &painter, const QRectF &rect, const TaskStatusSelectItem &status);

    // The same on a white ring just wider than the disc, for tiles filled with a marker's colour:
    // a status of the tile's own colour (a red status on a red row) still shows.
    static void paintRinged(QPainter &painter, const QRectF &rect, const TaskStatusSelectItem &status);

    // The picture `side` points square for a screen of `devicePixelRatio`, whose own ratio is set.
    static QPixmap pixmap(const TaskStatusSelectItem &status, int side, qreal devicePixelRatio);

    // The drawn picture at `side` points and that ratio, ignoring any shipped picture.
    static QImage drawnImage(const TaskStatusSelectItem &status, int side = defaultSide,
        qreal devicePixelRatio = 2.0);

    // The colour of a status's disc.
    static QColor color(TASK_STATUS status);
};

} // namespace velmora
