#pragma once

#include <QColor>

namespace velmora::DiaryConstants {

// The day planner's sizes and colours, in one place for the screen, its blocks and its tests.

// One hour of the grid; one point is one minute.
inline constexpr double CELL_HEIGHT = 60;
// The time column at the left; blocks start right of it.
inline constexpr double timeColumnWidth = 42;
// Free room right of the blocks.
inline constexpr double rightMargin = 10;
// Between two columns of overlapping blocks.
inline constexpr double columnGap = 2;
// A block is never lower than half an hour.
inline constexpr double minimumBlockHeight = 30;
// Narrowest block when many overlap: more columns than fit at this width run on past the grid's
// right edge, where the grid scrolls sideways.
inline constexpr double minimumBlockWidth = 12;

// Hour labels: inside the upper half of each hour row.
inline constexpr double hourLabelX = 5;
inline constexpr double hourLabelY = 4;
inline constexpr double hourLabelWidth = 40;
inline constexpr double hourLabelHeight = 20;
// The full-hour line starts here, the half-hour line after the time column.
inline constexpr double fullHourLineX = 10;

// Drag time labels: above the top edge and below the bottom edge of a moved or stretched block,
// right of the hour labels' column, so the time dragged to and the hours beside it both read.
inline constexpr double dragLabelX = hourLabelX + hourLabelWidth + 2;
inline constexpr double dragLabelWidth = 40;
// Room left and right of a drag label's text on its card-coloured ground.
inline constexpr int dragLabelPadding = 3;
inline constexpr double dragLabelHeight = 20;
// The end label stands this far below the block's bottom edge (its own top edge 4 below it).
inline constexpr double dragLabelBelow = 24;

// Blocks.
inline constexpr double blockCornerRadius = 5;
inline constexpr double blockBorderWidth = 1;
inline constexpr double activeBlockBorderWidth = 2;
inline constexpr double blockTitleInsetX = 5;
inline constexpr double blockTitleInsetY = 6;
// Handle strips: full width, centred on the block's top and bottom edge.
inline constexpr double handleHeight = 40;
inline constexpr double handleImageSize = 12;
inline constexpr double handleVerticalImagePadding = 5;

// All-day rows: 30 high on a 34 pitch, the first 4 below the area's top.
inline constexpr double allDayRowX = 10;
inline constexpr double allDayRowHeight = 30;
inline constexpr double allDayRowPitch = 34;
inline constexpr double allDayTopInset = 4;
// The area shows at least one row's room (a drop target even without rows) and at most four
// rows; more scroll.
inline constexpr double allDayMinimumHeight = allDayRowPitch + allDayTopInset;
inline constexpr double allDayMaximumHeight = 4 * allDayRowPitch + allDayTopInset;

// The card the planner stands on, inside the right pane.
inline constexpr int cardInset = 4;
inline constexpr double cardRadius = 8;

// The date bar above the all-day area.
inline constexpr int dateBarHeight = 44;
// The click menu of the empty grid.
inline constexpr int newTaskMenuWidth = 190;
// The current-time line moves this often.
inline constexpr int currentTimeIntervalMs = 20000;

// The program's orange: the current-time line, the drag labels, an active block's border and the
// handles.
inline QColor currentTimeColor()
{
    return QColor::fromRgbF(245.0f / 255.0f, 0.704f, 73.0f / 255.0f, 1.0f);
}
// A highlighted hour row.
inline QColor highlightedHourColor()
{
    return QColor::fromRgbF(222.0f / 255.0f, 0.88f, 220.0f / 255.0f, 1.0f);
}
// An inactive block's border.
inline QColor blockBorderColor()
{
    return QColor(0xAA, 0xAA, 0xAA);
}
// Hour and half-hour lines.
inline QColor separatorColor()
{
    return QColor(0, 0, 0, 38);
}
// Hour labels and the default block title.
inline QColor labelColor()
{
    return QColor(0x1F, 0x1F, 0x24);
}

} // namespace velmora::DiaryConstants
