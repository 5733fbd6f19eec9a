#pragma once

#include "ViewControllers/TaskList/DragNDropDropedState.h"
#include "ViewControllers/TaskList/TaskListSnapshot.h"

#include <QAbstractItemModel>

#include <functional>

namespace velmora {

// The task outline as a tree model over one snapshot: top-level tasks, and under each its visible
// subtasks, every level in orderNew order. The snapshot is replaced whole when the list is
// rebuilt (one reset), and single rows when one task's values change; nothing here reads a task
// node while the view asks for rows.
//
// Top-level rows reach the view in batches: a list of 66,000 tasks would otherwise have the tree
// lay out every row, on the GUI thread, at each rebuild. The view asks for the next batch as it
// scrolls near the end (fetchMoreRoots). Not through canFetchMore / fetchMore: the tree calls
// fetchMore at every layout, and each batch's layout would fetch the next, until every row is
// in. The snapshot always holds the whole outline; what the view has not fetched yet has no
// index, and fetchThrough() brings a row in before it is selected or edited.
//
// Drags carry the dragged rows' uids as plain text, one per line (DragText), for every task the
// user authors or performs; the navigator, the calendar and the day planner read the same text.
// A drop is classified here and handed to `onDrop`; the screen decides and writes.
//
// Thread: GUI thread.
class TaskListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        UidRole = Qt::UserRole + 1,
        StatusRole,
        FinishedLookRole,
        OrderNewRole,
        CollapsedRole,
        AuthorRole,
    };

    explicit TaskListModel(QObject *parent = nullptr);

    // Replaces the whole outline; gives the old one back (to be let go where it costs nothing).
    TaskListSnapshot install(TaskListSnapshot snapshot);
    const TaskListSnapshot &snapshot() const { return m_snapshot; }

    // A new look of rows already shown (same uids); unknown uids are ignored. A changed order
    // re-sorts the row's level.
    void updateRows(std::vector<TaskListRow> rows);
    // New order values (re-sort): the rows take them and every level is sorted again.
    void setOrderValues(const QHash<QString, double> &orders);
    // Sorts every level by the rows' orderNew again.
    void rearrange();

    // Top-level rows handed to the view at a time.
    static constexpr int kFetchBatch = 500;

    const TaskListRow *rowAt(const QModelIndex &index) const;
    // The row of a listed uid, fetched by the view or not; null when the list does not show it.
    const TaskListRow *rowOf(const QString &uid) const;
    // Fetches the top-level rows up to the one holding `uid`, so that it has an index.
    void fetchThrough(const QString &uid);
    // Fetches every top-level row.
    void fetchAll();
    // Fetches the next batch of top-level rows; false when all are in.
    bool fetchMoreRoots();
    int fetchedTopLevelRows() const { return m_fetchedRoots; }
    int entryOf(const QModelIndex &index) const;
    QModelIndex indexOfEntry(int entry) const;
    QModelIndex indexOf(const QString &uid) const;
    // The uids in display order (every row, folded or not), depth first.
    QStringList uidsInDisplayOrder() const;
    // The row before / after `index` in display order (folded rows counted); invalid at the ends.
    QModelIndex displayPrevious(const QModelIndex &index) const;
    QModelIndex displayNext(const QModelIndex &index) const;
    // The same by entry, fetched or not; -1 at the ends.
    int displayPreviousEntry(int entry) const;
    int displayNextEntry(int entry) const;
    // True when `a` shows before `b`.
    bool showsBefore(const QModelIndex &a, const QModelIndex &b) const;
    // The top-level nodes.
    std::vector<SDTaskListCellDataPtr> items() const { return m_snapshot.rootNodes(); }
    bool hasTopLevelTasks() const { return !m_snapshot.roots().empty(); }

    // Called with the dragged uids and the classified position; true when the drop is taken.
    std::function<bool(const QStringList &uids, const TaskListDropTarget &target)> onDrop;
    // Called when rows start being dragged.
    std::function<void()> onDragStarted;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

private:
    void sortLevelWithLayout(int parentEntry);
    // True when the entry's top-level row has been fetched.
    bool isFetched(int entry) const;
    void fetchRootsTo(int count);
    // Display-order position of every entry (for ordering dragged rows).
    std::vector<int> displayPositions() const;

    TaskListSnapshot m_snapshot;
    int m_fetchedRoots = 0;
};

} // namespace velmora
