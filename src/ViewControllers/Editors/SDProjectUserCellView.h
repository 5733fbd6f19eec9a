#pragma once

#include "ViewControllers/Editors/SDBoardUserCellView.h"

namespace velmora {

// The project editor's member row: the board row's twin at 46 points, whose label is the
// leader mark on the creator's row.
class SDProjectUserCellView : public SDBoardUserCellView
{
    Q_OBJECT
public:
    explicit SDProjectUserCellView(QObject *parent = nullptr)
        : SDBoardUserCellView(46, parent)
    { }
};

} // namespace velmora
