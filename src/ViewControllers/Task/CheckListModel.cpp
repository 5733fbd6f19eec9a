#include "ViewControllers/Task/CheckListModel.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

CheckListModel::CheckListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

int CheckListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_items.empty())
        return 0;
    return entryCount() + 1;
}

QVariant CheckListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    if (isAddRow(row)) {
        switch (role) {
        case Qt::DisplayRole:
            return SDLocalization::localizedStringForKey(QStringLiteral("STR_ADD_CHECKLIST"));
        case AddRowRole:
            return true;
        case DoneRole:
            return false;
        default:
            return {};
        }
    }
    const CheckList &entry = m_items[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return entry.name.value_or(QString());
    case DoneRole:
        return entry.isDone();
    case AddRowRole:
        return false;
    case BoxRole:
        return entry.box.value_or(QString());
    default:
        return {};
    }
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (!isAddRow(index.row()) && m_namesEditable && !m_items[size_t(index.row())].isDone())
        f |= Qt::ItemIsEditable;
    return f;
}

bool CheckListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || isAddRow(index.row()))
        return false;
    setName(index.row(), value.toString());
    return true;
}

void CheckListModel::setItems(std::vector<CheckList> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void CheckListModel::setNamesEditable(bool editable)
{
    if (m_namesEditable == editable)
        return;
    m_namesEditable = editable;
    if (!m_items.empty())
        Q_EMIT dataChanged(index(0), index(entryCount() - 1));
}

int CheckListModel::appendEmpty()
{
    const int row = entryCount();
    if (m_items.empty()) {
        // The first entry brings the add row with it.
        beginInsertRows(QModelIndex(), 0, 1);
        m_items.emplace_back(QString(), QStringLiteral("0"));
        endInsertRows();
        return 0;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_items.emplace_back(QString(), QStringLiteral("0"));
    endInsertRows();
    return row;
}

void CheckListModel::removeEntry(int row)
{
    if (row < 0 || row >= entryCount())
        return;
    if (entryCount() == 1) {
        // The last entry takes the add row with it.
        beginRemoveRows(QModelIndex(), 0, 1);
        m_items.clear();
        endRemoveRows();
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void CheckListModel::setName(int row, const QString &name)
{
    if (row < 0 || row >= entryCount())
        return;
    if (m_items[size_t(row)].name == name)
        return;
    m_items[size_t(row)].name = name;
    Q_EMIT dataChanged(index(row), index(row));
}

void CheckListModel::setBox(int row, const QString &box)
{
    if (row < 0 || row >= entryCount())
        return;
    m_items[size_t(row)].box = box;
    Q_EMIT dataChanged(index(row), index(row));
}

} // namespace velmora
