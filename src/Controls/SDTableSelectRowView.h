#pragma once

#include "Controls/SDTableRowView.h"

namespace velmora {

// The pick lists' row view (made transparent by the lists, so no tile shows): a tile 4 points
// narrower and 3 lower than the row's inset, no selection underlay, clipped to the row.
class SDTableSelectRowView : public SDTableRowView
{
    Q_OBJECT

public:
    explicit SDTableSelectRowView(QWidget *parent = nullptr);
};

} // namespace velmora
