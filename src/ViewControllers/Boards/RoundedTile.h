#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace velmora {

// Paints the board's rounded tiles (a card, a column's body): a filled rounded rectangle with an
// optional border, as QPainterPath::addRoundedRect (inset by `inset`) would give it, from
// nine cached pieces: the four antialiased corners drawn once per look and screen density, the
// edges and the middle stretched or filled. A path filled and stroked for every tile costs a
// rasterisation each, handed to helper threads for the taller ones; the pieces are plain copies.
//
// GUI thread only (the cache is not shared).
class RoundedTile
{
public:
    RoundedTile() = delete;

    struct Look
    {
        QColor fill;
        // None (alpha 0 or width 0): no border.
        QColor border;
        int borderWidth = 0;
        int radius = 0;
        // How far the outline lies inside the rectangle: half a pixel puts a one-pixel border
        // on whole pixels.
        qreal inset = 0.5;
    };

    static void paint(QPainter &painter, const QRect &rect, const Look &look);
};

} // namespace velmora
