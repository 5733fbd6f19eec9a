#pragma once

#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QFont>
#include <QImage>
#include <QRect>

class QPainter;

namespace velmora {

// Draws a dashboard row, for the list's delegate (short rows) and the tall row's widget alike:
// the upper 50 points (small photo, name, percentage, level mark, the switch) and, in the tall
// form, the detail column below (large photo, name, gauge with its needle, percentage, level
// and its explanation). The chart is a widget of its own, placed in chartRect.
//
// GUI thread (fonts); the pictures come from ProductiveArtwork.
class ProductiveRowPainter
{
public:
    struct Layout
    {
        // Upper part.
        QRect smallAvatar;
        QRect nameFirst;
        QRect procent;
        QRect level;
        QRect collapseButton;
        // Tall form only (empty rectangles in the short one).
        QRect largeAvatar;
        QRect nameSecond;
        QRect gauge;
        QRect largeProcent;
        QRect largeLevel;
        QRect graphicInfo;
        QRect chart;
    };

    ProductiveRowPainter() = delete;

    // Rectangles for a row drawn in `row` (its full size: 50 or 400 points high).
    static Layout layout(const QRect &row, bool tall);

    // The upper part; draws the row's background and its separator too.
    static void paintUpper(QPainter &painter, const QRect &row, const TableViewData &item,
        const QFont &baseFont, qreal devicePixelRatio);
    // The tall form's detail column.
    static void paintDetails(QPainter &painter, const QRect &row, const TableViewData &item,
        const QFont &baseFont, qreal devicePixelRatio);

    // "error item.userName" for a row without a name.
    static QString displayName(const TableViewData &item);
    // The needle for a percentage: "rainbowArrow" turned by 1.8 × procent degrees clockwise
    // and tinted in the level's colour.
    static QImage needle(double procent, qreal devicePixelRatio);
};

} // namespace velmora
