#pragma once

#include "Controls/CustomMenu.h"
#include "Controls/TableViewWithCallbacks.h"

#include <QList>
#include <QPointer>

#include <functional>

namespace velmora {

// The card list of a board's stage column. A right click on a selected card keeps the
// selection (so the menu acts on all of them), on another card selects it alone, on the empty
// area clears it; the row stays readable as `clickedRow`. Keys go on to the column, the
// selection is not drawn (the cards draw their own), and the menu hides Paste without a task
// on the clipboard and the task commands while the task list is empty.
class SDTestTableView : public TableViewWithCallbacks
{
    Q_OBJECT

public:
    explicit SDTestTableView(QWidget *parent = nullptr);

    std::function<void(const QString &)> hotKeysEvent;
    // Whether the main task list has at least one top-level task; without it the task
    // commands are hidden.
    std::function<bool()> taskListHasTasks;

    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // The column's own menu, offered only when it is a CustomMenu.
    void setCustomMenu(QMenu *menu) { m_menu = menu; }

    // Repaints exactly these rows of the first column as one update.
    void reloadDataWithBeginAndEndUpdates(const QList<int> &rows);

    QMenu *contextMenuFor(QPoint viewportPos) override;

protected:
    void willOpenMenu(QMenu &menu) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_clickedRow = -1;
    QPointer<QMenu> m_menu;
};

} // namespace velmora
