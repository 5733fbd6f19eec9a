#pragma once

#include "Controls/TaskTableView.h"

namespace velmora {

// The navigator's table of sections and rows: row menus come from the navigator, as in the
// chat tables.
class SDCustomTableView : public TaskTableView
{
    Q_OBJECT

public:
    explicit SDCustomTableView(QWidget *parent = nullptr);
};

} // namespace velmora
