#include "Controls/SDTableSelectRowView.h"

namespace velmora {

SDTableSelectRowView::SDTableSelectRowView(QWidget *parent)
    : SDTableRowView(Traits{true, true, {4, 3}, {0, 0}, 4, false}, QColor(0x34, 0xC7, 0x59),
        parent)
{ }

} // namespace velmora
