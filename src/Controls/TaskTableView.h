#pragma once

#include "Controls/CustomMenu.h"
#include "Controls/TableViewWithCallbacks.h"

#include <functional>
#include <memory>

namespace velmora {

// The chat table of the task and card panels: a right click asks the owner for the menu of
// the row under the mouse (-1 below the last row).
class TaskTableView : public TableViewWithCallbacks
{
    Q_OBJECT

public:
    explicit TaskTableView(QWidget *parent = nullptr);
    ~TaskTableView() override;

    std::function<std::unique_ptr<CustomMenu>(int row)> menuForRow;

    QMenu *contextMenuFor(QPoint viewportPos) override;

private:
    // The last menu made for a row; it lives until the next one replaces it.
    std::unique_ptr<CustomMenu> m_rowMenu;
};

} // namespace velmora
