#pragma once

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>

#include <optional>

namespace velmora {

// One task as the day planner shows it after a rebuild: a block on the hour grid or a row of
// the all-day strip. Names, terms and colours are copies of what the task cache held when the day
// was built: only what the screen draws and the gestures need. No entry holds a cached node, so
// a day of thousands of blocks never keeps a replaced cache's nodes alive.
struct DiaryEntry
{
    QString uid;
    QString name;
    QColor backColor;
    QColor textColor;
    // The performer's own begin, none when the task is placed by its author's term: a stretch by
    // the bottom edge keeps it.
    std::optional<QDateTime> termBegin;
    // The term the grid shows (DiaryGeometry::gridBegin, gridEnd).
    std::optional<QDateTime> gridBegin;
    std::optional<QDateTime> gridEnd;

    // Widget coordinates: in the hour grid for blocks, in the all-day strip for rows. A block's
    // frame is one point lower than its logical `height` (points, that is minutes).
    QRectF frame;
    double height = 0;
    // Blocks only, from the overlap layout: the group of crossing blocks, the block's column in
    // it and the group's column count, and how many blocks (itself included) it crosses.
    int group = 0;
    int column = 0;
    int columns = 1;
    int crossingCount = 1;
};

} // namespace velmora
