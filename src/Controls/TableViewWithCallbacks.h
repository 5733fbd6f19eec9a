#pragma once

#include <QTableView>
#include <QTimer>

#include <functional>

class QMenu;

namespace velmora {

// The common part of the program's tables: a callback once the user has finished resizing the
// table, and context menus that open only for a mouse request (never for the menu key or a
// shortcut), each table choosing its menu for the point.
//
// GUI thread only.
class TableViewWithCallbacks : public QTableView
{
    Q_OBJECT

public:
    explicit TableViewWithCallbacks(QWidget *parent = nullptr);

    // Called once a burst of resizes has settled (Qt reports no end of a live resize).
    std::function<void(QTableView *)> onDidResize;

    // The height of the table's rows together: 0 without rows, else the bottom edge of the
    // last row in the content's coordinates.
    static int heightOfTableView(const QTableView &table);

    // The menu for a mouse request at `viewportPos`, or none. Shown by the table; not owned by
    // the caller.
    virtual QMenu *contextMenuFor(QPoint viewportPos) = 0;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    virtual void resizeEnded();
    // Runs right before a menu opens.
    virtual void willOpenMenu(QMenu &menu);

private:
    QTimer m_resizeSettled;
};

} // namespace velmora
