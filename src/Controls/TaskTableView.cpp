/*
 * Supplies the table's context menu by asking menuForRow for the row under the mouse and keeping
 * the menu alive in m_rowMenu.
 */
#include "Controls/TaskTableView.h"

namespace velmora {

TaskTableView::TaskTableView(QWidget *parent)
    : TableViewWithCallbacks(parent)
{
}

TaskTableView::~TaskTableView() = default;

QMenu *TaskTableView::contextMenuFor(QPoint viewportPos)
{
    if (!menuForRow)
        return nullptr;
    m_rowMenu = menuForRow(rowAt(viewportPos.y()));
    return m_rowMenu.get();
}

} // namespace velmora
