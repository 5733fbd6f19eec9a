/*
 * Keeps the task list's selection in a QItemSelectionModel over the TaskListModel and lets callers
 * read and set it by task uid. Setters have the model fetch a uid's row before looking up its
 * index. Readers map the selected indexes back to rows and sort them into display order. Neighbour
 * lookups walk the model's snapshot entries, and rearranging is deferred to the event loop and
 * merged within each turn.
 */
#include "ViewControllers/TaskList/TreeController.h"

#include <QTimer>

#include <algorithm>

namespace velmora {

TreeController::TreeController(TaskListModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_selection(new QItemSelectionModel(&model, this))
{ }

QSet<QString> TreeController::selectedUids() const
{
    QSet<QString> out;
    for (const QModelIndex &index : m_selection->selectedRows())
        if (const TaskListRow *row = m_model.rowAt(index))
            out.insert(row->uid());
    return out;
}

QStringList TreeController::selectedUidsInOrder() const
{
    QModelIndexList selected = m_selection->selectedRows();
    if (selected.isEmpty())
        return {};
    // selectedRows() gives indexes in selection order; showsBefore puts them in the order the list
    // shows them.
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex &a, const QModelIndex &b) {
        return m_model.showsBefore(a, b);
    });
    QStringList out;
    for (const QModelIndex &index : selected)
        if (const TaskListRow *row = m_model.rowAt(index))
            out << row->uid();
    return out;
}

std::vector<const TaskListRow *> TreeController::selectedRows() const
{
    std::vector<const TaskListRow *> out;
    for (const QString &uid : selectedUidsInOrder())
        if (const TaskListRow *row = m_model.rowOf(uid))
            out.push_back(row);
    return out;
}

const TaskListRow *TreeController::selectedObject() const
{
    const std::vector<const TaskListRow *> rows = selectedRows();
    return rows.empty() ? nullptr : rows.front();
}

bool TreeController::select(const QString &uid, bool addSelect)
{
    // Fetched first so that a row the view has not loaded yet still gets a valid index.
    m_model.fetchThrough(uid);
    const QModelIndex index = m_model.indexOf(uid);
    if (!index.isValid())
        return false;
    const auto flags = (addSelect ? QItemSelectionModel::Select
                                  : QItemSelectionModel::ClearAndSelect)
        | QItemSelectionModel::Rows;
    m_selection->select(index, flags);
    // NoUpdate moves the current index without touching the selection just made.
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return true;
}

void TreeController::selectUids(const QStringList &uids)
{
    // Collected into one selection and applied in one call. An empty or all-unknown list just
    // clears the selection, and the current index is the first uid found in the given order, not
    // in display order.
    QItemSelection selection;
    QModelIndex current;
    for (const QString &uid : uids) {
        m_model.fetchThrough(uid);
        const QModelIndex index = m_model.indexOf(uid);
        if (!index.isValid())
            continue;
        selection.select(index, index);
        if (!current.isValid())
            current = index;
    }
    m_selection->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current.isValid())
        m_selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void TreeController::clearSelection()
{
    m_selection->clearSelection();
}

namespace {

// The nearest row above (step -1) or below (+1) the row of `uid`, in display order, whose task
// has the same parent task; rows of other parents (deeper subtasks, other branches, subtasks a
// list shows beside top-level tasks) are passed over.
std::optional<QString> sameParentNeighbour(const TaskListModel &model, const QString &uid, int step)
{
    const TaskListSnapshot &snapshot = model.snapshot();
    const int self = snapshot.find(uid);
    if (self < 0)
        return std::nullopt;
    const std::optional<QString> parent = snapshot.parentUid(self);
    // By entries, not indexes: the rows the view has not fetched yet count as well.
    for (int at = step < 0 ? model.displayPreviousEntry(self) : model.displayNextEntry(self);
         at >= 0; at = step < 0 ? model.displayPreviousEntry(at) : model.displayNextEntry(at)) {
        // Comparing optionals: two top-level rows whose tasks have no parent both hold nullopt and
        // match, so a parentless top-level task's neighbour is the nearest such row.
        if (snapshot.parentUid(at) == parent)
            return snapshot.uid(at);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> TreeController::findTopTaskWithParent(const QString &uid) const
{
    return sameParentNeighbour(m_model, uid, -1);
}

std::optional<QString> TreeController::findBottomTaskWithParent(const QString &uid) const
{
    return sameParentNeighbour(m_model, uid, +1);
}

void TreeController::rearrangeObjects()
{
    // Calls within one event-loop turn share a single rearrange, because the flag stays set until
    // the timer fires; with this as context, the timer does not fire after the controller is
    // destroyed.
    if (m_rearrangeQueued)
        return;
    m_rearrangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rearrangeQueued = false;
        m_model.rearrange();
    });
}

} // namespace velmora
