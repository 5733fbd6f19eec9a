/*
 * Keeps the dashboard rows as a list of TableViewData and serves them to a one-column view.
 * setItems swaps the whole list in one reset, and setCollapsed changes one row's flag and signals
 * only that cell. data answers the display name, tooltip, size hint and custom roles from the
 * row's fields, with the height taken from SDProductiveLogic::heightOfRow.
 */
#include "ViewControllers/DashboardProductive/ProductiveItemsModel.h"

#include "ViewControllers/DashboardProductive/ProductiveRowPainter.h"
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"

#include <QSize>

namespace velmora {

ProductiveItemsModel::ProductiveItemsModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

ProductiveItemsModel::~ProductiveItemsModel() = default;

void ProductiveItemsModel::setItems(const QList<TableViewData> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

bool ProductiveItemsModel::setCollapsed(int row, bool collapsed)
{
    if (row < 0 || row >= m_items.size())
        return false;
    // An unchanged flag returns true without a signal, so nothing is redrawn.
    if (m_items[row].collapsed == collapsed)
        return true;
    m_items[row].collapsed = collapsed;
    const QModelIndex at = index(row, 0);
    // No roles are named, so every role counts as changed, including the size hint, whose height
    // depends on `collapsed`.
    Q_EMIT dataChanged(at, at);
    return true;
}

int ProductiveItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int ProductiveItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant ProductiveItemsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TableViewData &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ProductiveRowPainter::displayName(item);
    case Qt::ToolTipRole:
        return item.userEmail ? QVariant(*item.userEmail) : QVariant();
    case Qt::SizeHintRole:
        // A width of -1 leaves the width to the view; only the height comes from the row.
        return QSize(-1, SDProductiveLogic::heightOfRow(item));
    case RowRole:
        return QVariant::fromValue(item);
    case ProcentRole:
        return item.procent;
    case CollapsedRole:
        return item.collapsed;
    case EmailRole:
        return item.userEmail ? QVariant(*item.userEmail) : QVariant();
    default:
        return {};
    }
}

} // namespace velmora
