#include "ViewControllers/Task/CheckListModel.h"

#include "Core/Localization/SDLocalization.h"

#include <QSet>

#include <algorithm>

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
    case IdRole:
        return m_meta[size_t(row)].id;
    case OriginRole:
        if (const std::optional<CheckListEdit::Origin> &origin = m_meta[size_t(row)].origin)
            return QVariant::fromValue(*origin);
        return {};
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

std::vector<CheckListModel::Meta> CheckListModel::metaFor(const std::vector<CheckList> &items)
{
    std::vector<Meta> meta;
    for (const CheckListEdit::Origin &origin : CheckListEdit::originsOf(items))
        meta.push_back({ nextId(), origin });
    return meta;
}

void CheckListModel::setItems(std::vector<CheckList> items)
{
    beginResetModel();
    m_meta = metaFor(items);
    m_items = std::move(items);
    endResetModel();
}

void CheckListModel::follow(const std::vector<CheckList> &stored, std::optional<quint64> editing)
{
    // The rows as they should be: each stored entry on the row that came from it (its id kept).
    const std::vector<CheckListEdit::Origin> origins = CheckListEdit::originsOf(stored);
    std::vector<CheckList> items;
    std::vector<Meta> meta;
    std::vector<bool> used(m_items.size(), false);
    std::vector<quint64> ids(stored.size(), 0);
    for (size_t i = 0; i < stored.size(); ++i)
        for (size_t j = 0; j < m_meta.size() && !ids[i]; ++j)
            if (!used[j] && m_meta[j].origin == origins[i]) {
                used[j] = true;
                ids[i] = m_meta[j].id;
            }
    // An entry renamed elsewhere comes with a name the rows do not know: the entry gone from the
    // rows and the one new to them in the same place among the stored entries are one entry,
    // renamed. It keeps its row and id, so an editor open on it follows the rename (and a rename
    // typed there renames it, instead of adding it again under the typed name).
    std::vector<size_t> storedRows;
    for (size_t j = 0; j < m_meta.size(); ++j)
        if (m_meta[j].origin)
            storedRows.push_back(j);
    for (size_t i = 0; i < stored.size() && i < storedRows.size(); ++i)
        if (!ids[i] && !used[storedRows[i]]) {
            used[storedRows[i]] = true;
            ids[i] = m_meta[storedRows[i]].id;
        }
    for (size_t i = 0; i < stored.size(); ++i) {
        items.push_back(stored[i]);
        meta.push_back({ ids[i] ? ids[i] : nextId(), origins[i] });
    }
    // The entry an editor is open on stays, also when the stored list lost it meanwhile: what is
    // typed there is stored when the editing ends.
    for (size_t j = 0; j < m_meta.size(); ++j)
        if (!used[j] && m_meta[j].origin && editing && m_meta[j].id == *editing) {
            const size_t at = std::min(j, items.size());
            items.insert(items.begin() + ptrdiff_t(at), m_items[j]);
            meta.insert(meta.begin() + ptrdiff_t(at), m_meta[j]);
        }
    // Entries not stored yet (being typed) stay at the end.
    for (size_t j = 0; j < m_meta.size(); ++j)
        if (!m_meta[j].origin) {
            items.push_back(m_items[j]);
            meta.push_back(m_meta[j]);
        }

    QSet<quint64> wanted;
    for (const Meta &m : meta)
        wanted.insert(m.id);
    bool shared = false;
    for (const Meta &m : m_meta)
        shared = shared || wanted.contains(m.id);
    if (!shared) {
        // No row stays (an empty list on either side, or another list altogether): no editor
        // is open on any of them.
        if (m_items.empty() && items.empty())
            return;
        beginResetModel();
        m_items = std::move(items);
        m_meta = std::move(meta);
        endResetModel();
        return;
    }
    // Rows that go, from the bottom; one of them stays, so the add row stays too.
    for (int row = entryCount() - 1; row >= 0; --row) {
        if (wanted.contains(m_meta[size_t(row)].id))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_items.erase(m_items.begin() + row);
        m_meta.erase(m_meta.begin() + row);
        endRemoveRows();
    }
    // Then each row in its place: kept (and updated), moved up from below, or inserted.
    for (int row = 0; row < int(items.size()); ++row) {
        const quint64 id = meta[size_t(row)].id;
        if (row >= entryCount() || m_meta[size_t(row)].id != id) {
            const int from = rowOfId(id);
            if (from > row) {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), row);
                std::rotate(m_items.begin() + row, m_items.begin() + from, m_items.begin() + from + 1);
                std::rotate(m_meta.begin() + row, m_meta.begin() + from, m_meta.begin() + from + 1);
                endMoveRows();
            } else {
                beginInsertRows(QModelIndex(), row, row);
                m_items.insert(m_items.begin() + row, items[size_t(row)]);
                m_meta.insert(m_meta.begin() + row, meta[size_t(row)]);
                endInsertRows();
                continue;
            }
        }
        m_meta[size_t(row)] = meta[size_t(row)];
        if (!(m_items[size_t(row)] == items[size_t(row)])) {
            m_items[size_t(row)] = items[size_t(row)];
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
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
        m_meta.push_back({ nextId(), std::nullopt });
        endInsertRows();
        return 0;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_items.emplace_back(QString(), QStringLiteral("0"));
    m_meta.push_back({ nextId(), std::nullopt });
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
        m_meta.clear();
        endRemoveRows();
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_items.erase(m_items.begin() + row);
    m_meta.erase(m_meta.begin() + row);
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

void CheckListModel::setOrigin(int row, const std::optional<CheckListEdit::Origin> &origin)
{
    if (row < 0 || row >= entryCount())
        return;
    m_meta[size_t(row)].origin = origin;
}

quint64 CheckListModel::idAt(int row) const
{
    return row >= 0 && row < entryCount() ? m_meta[size_t(row)].id : 0;
}

int CheckListModel::rowOfId(quint64 id) const
{
    for (size_t row = 0; row < m_meta.size(); ++row)
        if (m_meta[row].id == id)
            return int(row);
    return -1;
}

std::optional<CheckListEdit::Origin> CheckListModel::originAt(int row) const
{
    return row >= 0 && row < entryCount() ? m_meta[size_t(row)].origin : std::nullopt;
}

int CheckListModel::newEntryRow() const
{
    for (size_t row = 0; row < m_meta.size(); ++row)
        if (!m_meta[row].origin)
            return int(row);
    return -1;
}

} // namespace velmora
