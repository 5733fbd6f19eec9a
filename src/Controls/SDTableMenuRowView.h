#pragma once

#include "Controls/SDTableRowView.h"

namespace velmora {

// The row view of tables whose descriptions name it: as the pick lists' row, without the
// inherited drawing first.
class SDTableMenuRowView : public SDTableRowView
{
    Q_OBJECT

public:
    explicit SDTableMenuRowView(QWidget *parent = nullptr);
};

} // namespace velmora
