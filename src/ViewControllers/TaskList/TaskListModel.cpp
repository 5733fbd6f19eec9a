/*
 * A Qt tree model over a TaskListSnapshot, whose entries carry a parent link, an index within
 * their level and a child count. A model index's internal id is the snapshot entry number.
 * Top-level rows reach the view in batches counted by m_fetchedRoots, while every subtask of a
 * fetched root is present at once. install swaps in a whole snapshot through a reset; updateRows
 * and setOrderValues change rows in place and re-sort levels with layout signals, so persistent
 * indexes follow their rows. Drags carry uids as plain text, and drops are handed to the onDrop
 * callback.
 */
#include "ViewControllers/TaskList/TaskListModel.h"

#include "Core/DataSources/DragText.h"

#include <QMimeData>

#include <algorithm>

namespace velmora {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

} // namespace

TaskListModel::TaskListModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

// The reset drops every index the view holds. The previous snapshot is handed back to the caller,
// and only the first batch of roots is shown again.
TaskListSnapshot TaskListModel::install(TaskListSnapshot snapshot)
{
    beginResetModel();
    TaskListSnapshot old = std::exchange(m_snapshot, std::move(snapshot));
    m_fetchedRoots = std::min(int(m_snapshot.roots().size()), kFetchBatch);
    endResetModel();
    return old;
}

const TaskListRow *TaskListModel::rowOf(const QString &uid) const
{
    const int entry = m_snapshot.find(uid);
    return entry < 0 ? nullptr : &m_snapshot.row(entry);
}

// An entry counts as fetched when its top-level ancestor's row is below m_fetchedRoots. For
// example, with 3 roots fetched, a subtask under the root at row 5 is not fetched.
bool TaskListModel::isFetched(int entry) const
{
    if (entry < 0 || entry >= m_snapshot.size())
        return false;
    // Bounded by the entry count: the snapshot's parent links never form a ring, but a walk
    // that trusts that must not hang if they did.
    for (int steps = 0; steps <= m_snapshot.size(); ++steps) {
        const TaskListSnapshot::Entry &e = m_snapshot.entries()[size_t(entry)];
        if (e.parent < 0)
            return e.indexInParent < m_fetchedRoots;
        entry = e.parent;
    }
    return false;
}

// Clamps to the root count and never shrinks. For example, with 50 fetched, 70 roots and count 80,
// the count becomes 70 and rows 50 to 69 are announced as inserted.
void TaskListModel::fetchRootsTo(int count)
{
    count = std::min(count, int(m_snapshot.roots().size()));
    if (count <= m_fetchedRoots)
        return;
    beginInsertRows(QModelIndex(), m_fetchedRoots, count - 1);
    m_fetchedRoots = count;
    endInsertRows();
}

// Walks up to the top-level ancestor, then fetches through it plus one more batch. For example, a
// root at row 120 with 50 fetched calls fetchRootsTo(121 + kFetchBatch).
void TaskListModel::fetchThrough(const QString &uid)
{
    int entry = m_snapshot.find(uid);
    if (entry < 0)
        return;
    for (int steps = 0; steps <= m_snapshot.size() && m_snapshot.entries()[size_t(entry)].parent >= 0;
         ++steps)
        entry = m_snapshot.entries()[size_t(entry)].parent;
    const int row = m_snapshot.entries()[size_t(entry)].indexInParent;
    if (row >= m_fetchedRoots)
        fetchRootsTo(row + 1 + kFetchBatch);
}

void TaskListModel::fetchAll()
{
    fetchRootsTo(int(m_snapshot.roots().size()));
}

// Reports whether anything was added, so a caller can stop once every root is fetched.
bool TaskListModel::fetchMoreRoots()
{
    const int before = m_fetchedRoots;
    fetchRootsTo(m_fetchedRoots + kFetchBatch);
    return m_fetchedRoots > before;
}

const TaskListRow *TaskListModel::rowAt(const QModelIndex &index) const
{
    const int entry = entryOf(index);
    return entry < 0 ? nullptr : &m_snapshot.row(entry);
}

// Rejects indexes of other models, and ids at or past the snapshot size, which an index kept from
// before a smaller snapshot was installed could carry.
int TaskListModel::entryOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    const int entry = int(index.internalId());
    return entry < m_snapshot.size() ? entry : -1;
}

// Returns an invalid index for -1, which stands for the top level, and for any entry not yet
// fetched.
QModelIndex TaskListModel::indexOfEntry(int entry) const
{
    if (!isFetched(entry))
        return {};
    return createIndex(m_snapshot.entries()[size_t(entry)].indexInParent, 0, quintptr(entry));
}

QModelIndex TaskListModel::indexOf(const QString &uid) const
{
    return indexOfEntry(m_snapshot.find(uid));
}

// A depth-first walk over every entry, fetched or not. Children are pushed in reverse so the first
// child is popped next; for example, roots A and B, with A holding A1 and A2, give A, A1, A2, B.
QStringList TaskListModel::uidsInDisplayOrder() const
{
    QStringList out;
    std::vector<int> stack(m_snapshot.roots().rbegin(), m_snapshot.roots().rend());
    while (!stack.empty()) {
        const int entry = stack.back();
        stack.pop_back();
        out << m_snapshot.uid(entry);
        const std::span<const int> children = m_snapshot.childrenOf(entry);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

QModelIndex TaskListModel::displayPrevious(const QModelIndex &index) const
{
    return indexOfEntry(displayPreviousEntry(entryOf(index)));
}

QModelIndex TaskListModel::displayNext(const QModelIndex &index) const
{
    return indexOfEntry(displayNextEntry(entryOf(index)));
}

// Returns the parent when the entry is first in its level (-1 for the first root). Otherwise it
// returns the deepest last descendant of the previous sibling, whatever the collapsed state.
int TaskListModel::displayPreviousEntry(int entry) const
{
    if (entry < 0)
        return -1;
    const TaskListSnapshot::Entry &e = m_snapshot.entries()[size_t(entry)];
    if (e.indexInParent == 0)
        return e.parent;
    int at = m_snapshot.childrenOf(e.parent)[size_t(e.indexInParent - 1)];
    while (!m_snapshot.childrenOf(at).empty())
        at = m_snapshot.childrenOf(at).back();
    return at;
}

// Returns the first child if there is one. Otherwise it returns the next sibling of the entry or
// of its nearest ancestor that has one, and -1 after the last row.
int TaskListModel::displayNextEntry(int entry) const
{
    if (entry < 0)
        return -1;
    if (!m_snapshot.childrenOf(entry).empty())
        return m_snapshot.childrenOf(entry).front();
    for (int at = entry; at >= 0; at = m_snapshot.entries()[size_t(at)].parent) {
        const TaskListSnapshot::Entry &e = m_snapshot.entries()[size_t(at)];
        const std::span<const int> level = m_snapshot.childrenOf(e.parent);
        if (size_t(e.indexInParent) + 1 < level.size())
            return level[size_t(e.indexInParent) + 1];
    }
    return -1;
}

// A parent's path is a prefix of its child's path, so the parent compares as shown first. An
// invalid index has an empty path and sorts before everything.
bool TaskListModel::showsBefore(const QModelIndex &a, const QModelIndex &b) const
{
    // Compare the paths of rows from the top level.
    const auto path = [](QModelIndex i) {
        std::vector<int> rows;
        for (; i.isValid(); i = i.parent())
            rows.push_back(i.row());
        std::reverse(rows.begin(), rows.end());
        return rows;
    };
    return path(a) < path(b);
}

// Indexed by entry number; each value is that entry's place in uidsInDisplayOrder.
std::vector<int> TaskListModel::displayPositions() const
{
    std::vector<int> positions(size_t(m_snapshot.size()), 0);
    const QStringList order = uidsInDisplayOrder();
    for (int i = 0; i < order.size(); ++i)
        positions[size_t(m_snapshot.find(order[i]))] = i;
    return positions;
}

// A stable sort by orderNew predicts the new order, so a level already in order emits no signals.
// Indexes of the same entries are taken before and after sortLevel, so selection and current row
// move with them.
void TaskListModel::sortLevelWithLayout(int parentEntry)
{
    const std::span<const int> level = m_snapshot.childrenOf(parentEntry);
    const std::vector<int> before(level.begin(), level.end());
    std::vector<int> after = before;
    std::stable_sort(after.begin(), after.end(), [this](int a, int b) {
        return m_snapshot.entries()[size_t(a)].orderNew < m_snapshot.entries()[size_t(b)].orderNew;
    });
    if (after == before)
        return;
    const QModelIndex parentIndex = indexOfEntry(parentEntry);
    const QList<QPersistentModelIndex> parents { QPersistentModelIndex(parentIndex) };
    Q_EMIT layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    QModelIndexList from;
    QModelIndexList to;
    for (int entry : before)
        from << indexOfEntry(entry);
    m_snapshot.sortLevel(parentEntry);
    for (int entry : before)
        to << indexOfEntry(entry);
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

// Levels are collected before setRow replaces the row, so the old orderNew is compared with the
// new one. Unknown uids are skipped, and each changed level is re-sorted once, after all rows are
// stored.
void TaskListModel::updateRows(std::vector<TaskListRow> rows)
{
    QSet<int> levels;
    for (TaskListRow &row : rows) {
        const int entry = m_snapshot.find(row.uid());
        if (entry < 0)
            continue;
        const TaskListSnapshot::Entry &e = m_snapshot.entries()[size_t(entry)];
        if (e.orderNew != row.item.orderNew)
            levels.insert(e.parent);
        m_snapshot.setRow(entry, std::move(row));
        // A row the view has not fetched shows its new look when it is fetched.
        if (const QModelIndex index = indexOfEntry(entry); index.isValid())
            Q_EMIT dataChanged(index, index);
    }
    for (int level : levels)
        sortLevelWithLayout(level);
}

// Uids not in the snapshot are ignored. rearrange then visits every level, but levels already in
// order emit nothing.
void TaskListModel::setOrderValues(const QHash<QString, double> &orders)
{
    for (auto it = orders.constBegin(); it != orders.constEnd(); ++it) {
        const int entry = m_snapshot.find(it.key());
        if (entry >= 0)
            m_snapshot.setOrderNew(entry, it.value());
    }
    rearrange();
}

void TaskListModel::rearrange()
{
    sortLevelWithLayout(-1);
    for (int i = 0; i < m_snapshot.size(); ++i)
        if (m_snapshot.entries()[size_t(i)].childCount > 0)
            sortLevelWithLayout(i);
}

// Only column 0 exists. The top level stops at the fetched count; a subtask level is always
// complete.
QModelIndex TaskListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const int parentEntry = parent.isValid() ? entryOf(parent) : -1;
    if (parent.isValid() && parentEntry < 0)
        return {};
    const std::span<const int> level = m_snapshot.childrenOf(parentEntry);
    if (row >= (parentEntry < 0 ? m_fetchedRoots : int(level.size())))
        return {};
    return createIndex(row, 0, quintptr(level[size_t(row)]));
}

QModelIndex TaskListModel::parent(const QModelIndex &child) const
{
    const int entry = entryOf(child);
    if (entry < 0)
        return {};
    return indexOfEntry(m_snapshot.entries()[size_t(entry)].parent);
}

// The top level reports only fetched roots, and each row its full child count.
int TaskListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_fetchedRoots;
    const int entry = entryOf(parent);
    return entry < 0 ? 0 : m_snapshot.entries()[size_t(entry)].childCount;
}

int TaskListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TaskListModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const TaskListRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->displayTitle();
    case Qt::AccessibleTextRole:
    case Qt::EditRole:
        return row->item.name;
    case UidRole:
        return row->uid();
    case StatusRole:
        return row->item.status;
    case FinishedLookRole:
        return row->finishedLook;
    case OrderNewRole:
        return row->item.orderNew;
    case CollapsedRole:
        return row->item.collapsed;
    case AuthorRole:
        return row->item.customerIsCurrentUser;
    default:
        return {};
    }
}

// An invalid index still accepts drops, so a drop on the empty area below the rows reaches the top
// level.
Qt::ItemFlags TaskListModel::flags(const QModelIndex &index) const
{
    const TaskListRow *row = rowAt(index);
    if (!row)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    // A task the user neither authored nor performs cannot be dragged anywhere.
    if (row->item.customerIsCurrentUser || row->item.performerIsCurrentUser)
        flags |= Qt::ItemIsDragEnabled;
    // Only the author renames a task; the view opens its editor only when the screen asks.
    if (row->item.customerIsCurrentUser)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList TaskListModel::mimeTypes() const
{
    return { kPlainText };
}

// The dragged entries are sorted into display order, so the text lists uids top to bottom whatever
// the selection order was. Sorting also makes repeated indexes adjacent for unique to remove. With
// no draggable row the result is null and no drag starts.
QMimeData *TaskListModel::mimeData(const QModelIndexList &indexes) const
{
    const std::vector<int> positions = displayPositions();
    std::vector<int> entries;
    for (const QModelIndex &index : indexes) {
        const int entry = entryOf(index);
        if (entry >= 0 && (flags(index) & Qt::ItemIsDragEnabled))
            entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
        [&positions](int a, int b) { return positions[size_t(a)] < positions[size_t(b)]; });
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    if (entries.empty())
        return nullptr;
    QStringList uids;
    for (int entry : entries)
        uids << m_snapshot.uid(entry);
    auto *data = new QMimeData;
    data->setText(DragText::fromUids(uids));
    if (onDragStarted)
        onDragStarted();
    return data;
}

Qt::DropActions TaskListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions TaskListModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

// Any text is accepted here; the uids are read only on drop. The parent must be the top level or a
// row of this model.
bool TaskListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int column,
    const QModelIndex &parent) const
{
    if (!data || !data->hasText() || column > 0)
        return false;
    return !parent.isValid() || entryOf(parent) >= 0;
}

// The target is classified from the parent entry and the row, where Qt passes -1 for a drop onto
// the parent itself. The result reported to the view is onDrop's.
bool TaskListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row,
    int column, const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !onDrop)
        return false;
    const QStringList uids = DragText::uids(data->text());
    const TaskListDropTarget target
        = TaskListDropTarget::classify(m_snapshot, parent.isValid() ? entryOf(parent) : -1, row);
    // The rows move through the rebuild that follows the write; the model has no removeRows,
    // so the view's removal of moved rows after the drag removes nothing.
    return onDrop(uids, target);
}

} // namespace velmora
