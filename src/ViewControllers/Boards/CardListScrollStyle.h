#pragma once

#include "Controls/VelmoraStyle.h"

namespace velmora {

// The board's scroll bars (each card list's and the board's own): a slim rounded handle over
// what lies below, without arrows or groove, as the board's columns show it. The program's
// style shades the groove and the handle with gradients, filled span by span (on helper threads
// for a column's height or the board's width) at every paint; this handle is a few plain copies
// (RoundedTile).
//
// Metrics and everything else are the program's style's. One instance serves every card list;
// it belongs to the application. GUI thread only.
class CardListScrollStyle : public VelmoraStyle
{
    Q_OBJECT

public:
    static CardListScrollStyle &shared();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
        SubControl subControl, const QWidget *widget = nullptr) const override;

private:
    CardListScrollStyle() = default;
};

} // namespace velmora
