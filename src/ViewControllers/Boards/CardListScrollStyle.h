#pragma once

#include "Controls/VelmoraStyle.h"

namespace velmora {

// The board's scroll bars: a slim rounded handle without arrows, as the board's columns show it.
// A card list's handle lies over the column without a groove. The board's own sideways bar is
// where a user learns that more columns lie beyond the window's edge: it is a little thicker,
// its handle darker, over a light rounded groove the board's whole width. The program's style
// shades the groove and the handle with gradients, filled span by span (on helper threads for a
// column's height or the board's width) at every paint; these are a few plain copies
// (RoundedTile).
//
// Metrics and everything else are the program's style's. One instance serves every card list,
// another the board's bar; both belong to the application. GUI thread only.
class CardListScrollStyle : public VelmoraStyle
{
    Q_OBJECT

public:
    static CardListScrollStyle &shared();
    // The board's own sideways bar.
    static CardListScrollStyle &board();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
        SubControl subControl, const QWidget *widget = nullptr) const override;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;

private:
    explicit CardListScrollStyle(bool board) : m_board(board) {}

    const bool m_board;
};

} // namespace velmora
