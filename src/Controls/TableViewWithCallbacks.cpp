/*
 * Gives the program's tables a resize callback that waits for resizing to settle, and context
 * menus that open only on mouse requests: each resize restarts a single-shot timer whose timeout
 * calls resizeEnded, and a mouse request asks the subclass's contextMenuFor, lets willOpenMenu
 * adjust the menu, then pops it up.
 */
#include "Controls/TableViewWithCallbacks.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace velmora {

namespace {
constexpr int resizeSettleMs = 150;
}

TableViewWithCallbacks::TableViewWithCallbacks(QWidget *parent)
    : QTableView(parent)
{
    m_resizeSettled.setSingleShot(true);
    m_resizeSettled.setInterval(resizeSettleMs);
    connect(&m_resizeSettled, &QTimer::timeout, this, [this] { resizeEnded(); });
}

int TableViewWithCallbacks::heightOfTableView(const QTableView &table)
{
    const QAbstractItemModel *model = table.model();
    const int rows = model ? model->rowCount(table.rootIndex()) : 0;
    if (rows == 0)
        return 0;
    const QHeaderView &header = *table.verticalHeader();
    const int last = rows - 1;
    // The bottom edge of the last row: with three rows 20 points high, position 40 plus size 20
    // gives 60.
    return header.sectionPosition(last) + header.sectionSize(last);
}

void TableViewWithCallbacks::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Restarting on every resize means a burst of resizes 100 ms apart fires onDidResize only
    // once, 150 ms after the last.
    m_resizeSettled.start();
}

void TableViewWithCallbacks::resizeEnded()
{
    if (onDidResize)
        onDidResize(this);
}

void TableViewWithCallbacks::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->ignore();
        return;
    }
    QMenu *menu = contextMenuFor(event->pos());
    if (!menu) {
        event->ignore();
        return;
    }
    willOpenMenu(*menu);
    menu->popup(event->globalPos());
    event->accept();
}

void TableViewWithCallbacks::willOpenMenu(QMenu &)
{
}

} // namespace velmora
