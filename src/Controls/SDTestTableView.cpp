/*
 * Sets up a table that selects whole rows, allows multiple selection and uses a transparent
 * highlight. contextMenuFor settles the selection for a right click and returns m_menu only when
 * it is a CustomMenu. willOpenMenu then shows or hides actions by matching their localised text.
 * Key presses are ignored so they travel on to the parent.
 */
#include "Controls/SDTestTableView.h"

#include "Controls/TaskMimeType.h"
#include "Core/Localization/SDLoc.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>

namespace velmora {

SDTestTableView::SDTestTableView(QWidget *parent)
    : TableViewWithCallbacks(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Selected cards show it themselves; the table paints no highlight over them.
    QPalette noHighlight = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        // Highlighted text takes the normal text colour, so selected rows read exactly like
        // unselected ones.
        noHighlight.setColor(group, QPalette::Highlight, Qt::transparent);
        noHighlight.setColor(group, QPalette::HighlightedText,
            noHighlight.color(group, QPalette::Text));
    }
    setPalette(noHighlight);
}

QMenu *SDTestTableView::contextMenuFor(QPoint viewportPos)
{
    const int row = rowAt(viewportPos.y());
    QItemSelectionModel *selection = selectionModel();
    if (row >= 0 && selection && selection->isRowSelected(row, rootIndex())) {
        m_clickedRow = row;
    } else if (row < 0) {
        // Clicking the empty area clears the selection but leaves m_clickedRow at its previous
        // value.
        clearSelection();
    } else {
        m_clickedRow = row;
        if (selection)
            selection->select(model()->index(row, 0, rootIndex()),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // qobject_cast gives null when the menu is gone or is not a CustomMenu.
    return qobject_cast<CustomMenu *>(m_menu.data());
}

void SDTestTableView::willOpenMenu(QMenu &menu)
{
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Paste is shown only when the clipboard holds non-empty data under the task MIME type.
    const bool taskOnClipboard = clipboard
        && !clipboard->data(QString::fromLatin1(taskMimeType)).isEmpty();
    const bool tasksListed = taskListHasTasks && taskListHasTasks();

    const QString paste = SDLoc::STR_PASTE();
    const QStringList taskCommands = {SDLoc::STR_CUT(), SDLoc::STR_COPY(), SDLoc::STR_DELETE(),
        SDLoc::STR_COPY_TASKNAME()};
    // Actions are matched by their displayed text, so actions with any other title keep their
    // visibility.
    for (QAction *action : menu.actions()) {
        if (action->text() == paste)
            action->setVisible(taskOnClipboard);
        else if (taskCommands.contains(action->text()))
            action->setVisible(tasksListed);
    }
}

void SDTestTableView::reloadDataWithBeginAndEndUpdates(const QList<int> &rows)
{
    if (!model())
        return;
    // Updates are switched off while each listed row's first-column cell is queued for repaint,
    // then switched back on.
    setUpdatesEnabled(false);
    for (const int row : rows)
        update(model()->index(row, 0, rootIndex()));
    setUpdatesEnabled(true);
}

void SDTestTableView::keyPressEvent(QKeyEvent *event)
{
    // The column handles keys (arrows included), not the table.
    event->ignore();
}

} // namespace velmora
