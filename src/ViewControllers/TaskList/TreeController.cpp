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
    const QSet<QString> selected = selectedUids();
    if (selected.isEmpty())
        return {};
    QStringList out;
    for (const QString &uid : m_model.uidsInDisplayOrder())
        if (selected.contains(uid))
            out << uid;
    return out;
}

std::vector<const TaskListRow *> TreeController::selectedRows() const
{
    std::vector<const TaskListRow *> out;
    for (const QString &uid : selectedUidsInOrder())
        if (const TaskListRow *row = m_model.rowAt(m_model.indexOf(uid)))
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
    const QModelIndex index = m_model.indexOf(uid);
    if (!index.isValid())
        return false;
    const auto flags = (addSelect ? QItemSelectionModel::Select
                                  : QItemSelectionModel::ClearAndSelect)
        | QItemSelectionModel::Rows;
    m_selection->select(index, flags);
    m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return true;
}

void TreeController::selectUids(const QStringList &uids)
{
    QItemSelection selection;
    QModelIndex current;
    for (const QString &uid : uids) {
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

std::optional<QString> TreeController::findTopTaskWithParent(const QString &uid) const
{
    const QModelIndex index = m_model.indexOf(uid);
    if (!index.isValid() || index.row() == 0)
        return std::nullopt;
    const QModelIndex above = m_model.index(index.row() - 1, 0, index.parent());
    const TaskListRow *row = m_model.rowAt(above);
    return row ? std::optional<QString>(row->uid()) : std::nullopt;
}

std::optional<QString> TreeController::findBottomTaskWithParent(const QString &uid) const
{
    const QModelIndex index = m_model.indexOf(uid);
    if (!index.isValid())
        return std::nullopt;
    const QModelIndex below = m_model.index(index.row() + 1, 0, index.parent());
    const TaskListRow *row = m_model.rowAt(below);
    return row ? std::optional<QString>(row->uid()) : std::nullopt;
}

void TreeController::rearrangeObjects()
{
    if (m_rearrangeQueued)
        return;
    m_rearrangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rearrangeQueued = false;
        m_model.rearrange();
    });
}

} // namespace velmora
