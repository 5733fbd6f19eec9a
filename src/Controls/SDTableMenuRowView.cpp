/*
 * Sets up the base row with no selection underlay, clipping, a tile 4 narrower and 3 lower, and no
 * button adjustment.
 */
#include "Controls/SDTableMenuRowView.h"

namespace velmora {

SDTableMenuRowView::SDTableMenuRowView(QWidget *parent)
    : SDTableRowView(Traits{false, true, {4, 3}, {0, 0}, 4, false}, QColor(0x34, 0xC7, 0x59),
        parent)
{ }

} // namespace velmora
