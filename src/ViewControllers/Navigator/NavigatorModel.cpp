/*
 * Keeps a copy of the navigator logic's rows for a Qt list view and turns each rowsChanged into as
 * few model signals as it can. Rows matched by key at the start and at the end of both lists stay
 * in place. The span between them is removed and then inserted again, and kept rows that look
 * different are reported through one dataChanged. data and flags read only the copy, drags and
 * drops are passed to the logic by row position, and the hovered drop target is held here and
 * shown through its own role.
 */
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QMimeData>

#include <algorithm>

namespace velmora {

namespace {

// Compares the fields the roles expose. The icon is compared by cache key, so an icon that shares
// the same image data counts as unchanged.
bool sameLook(const NavigatorLogic::Row &a, const NavigatorLogic::Row &b)
{
    return a.type == b.type && a.key == b.key && a.section == b.section && a.item == b.item
        && a.title == b.title && a.iconName == b.iconName
        && a.icon.cacheKey() == b.icon.cacheKey() && a.counter == b.counter && a.bold == b.bold
        && a.titleColor == b.titleColor && a.titlePixelSize == b.titlePixelSize
        && a.level == b.level && a.hasArrow == b.hasArrow && a.collapsed == b.collapsed
        && a.selected == b.selected && a.selectable == b.selectable
        && a.showSettings == b.showSettings && a.iconBorder == b.iconBorder && a.uid == b.uid;
}

} // namespace

NavigatorModel::NavigatorModel(NavigatorLogic &logic, QObject *parent)
    : QAbstractListModel(parent)
    , m_logic(logic)
{
    // No signals are needed here because no view can be attached while the model is being
    // constructed.
    m_rows = m_logic.rows();
    connect(&m_logic, &NavigatorLogic::rowsChanged, this, &NavigatorModel::takeRows);
}

const NavigatorLogic::Row *NavigatorModel::row(int index) const
{
    if (index < 0 || index >= int(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(index)];
}

void NavigatorModel::takeRows()
{
    std::vector<NavigatorLogic::Row> fresh = m_logic.rows();
    const int oldCount = int(m_rows.size());
    const int newCount = int(fresh.size());
    // The length of the leading run whose keys match in order.
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount
        && m_rows[size_t(prefix)].key == fresh[size_t(prefix)].key)
        ++prefix;
    // Each bound stops the trailing run at the prefix, so the two runs never overlap. For example,
    // old keys A B C D and new keys A X D give prefix 1 and suffix 1: B and C are removed and X is
    // inserted at row 1.
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
        && m_rows[size_t(oldCount - 1 - suffix)].key == fresh[size_t(newCount - 1 - suffix)].key)
        ++suffix;

    // Rows kept in place first, so their changes are reported on the old positions' partners.
    std::vector<int> changed;
    for (int i = 0; i < prefix; ++i) {
        if (!sameLook(m_rows[size_t(i)], fresh[size_t(i)]))
            changed.push_back(i);
    }
    // Both ends are exclusive: the old middle is [prefix, removedEnd) and the new middle is
    // [prefix, insertedEnd).
    const int removedEnd = oldCount - suffix; // exclusive
    const int insertedEnd = newCount - suffix;
    if (removedEnd > prefix) {
        beginRemoveRows(QModelIndex(), prefix, removedEnd - 1);
        m_rows.erase(m_rows.begin() + prefix, m_rows.begin() + removedEnd);
        endRemoveRows();
    }
    if (insertedEnd > prefix) {
        beginInsertRows(QModelIndex(), prefix, insertedEnd - 1);
        // After the removal only prefix plus suffix rows remain, so inserting at prefix moves the
        // suffix rows to their new positions.
        m_rows.insert(m_rows.begin() + prefix, fresh.begin() + prefix, fresh.begin() + insertedEnd);
        endInsertRows();
    }
    // The suffix rows now sit at their new indexes, so they are compared with fresh at the same
    // index.
    for (int i = 0; i < suffix; ++i) {
        const int at = newCount - suffix + i;
        if (!sameLook(m_rows[size_t(at)], fresh[size_t(at)]))
            changed.push_back(at);
    }
    // Keys and count already match fresh, so taking it whole only brings in the changed contents
    // before dataChanged is sent.
    m_rows = std::move(fresh);
    // A target past the new end is dropped without a signal, because its row no longer exists.
    if (m_dropTarget && *m_dropTarget >= int(m_rows.size()))
        m_dropTarget.reset();
    if (!changed.empty()) {
        // One signal for the span of changed rows: few rows change at a time.
        const int first = *std::min_element(changed.begin(), changed.end());
        const int last = *std::max_element(changed.begin(), changed.end());
        Q_EMIT dataChanged(index(first), index(last));
    }
}

int NavigatorModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NavigatorModel::data(const QModelIndex &index, int role) const
{
    const NavigatorLogic::Row *r = row(index.row());
    if (!r || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return r->title;
    case TypeRole:
        return int(r->type);
    case KeyRole:
        return r->key;
    case IconNameRole:
        return r->iconName;
    case IconRole:
        return r->icon;
    case CounterRole:
        return r->counter;
    case BoldRole:
        return r->bold;
    case TitleColorRole:
        // An unset colour gives an invalid QVariant, so a reader can tell "no colour" apart from a
        // colour.
        return r->titleColor ? QVariant(*r->titleColor) : QVariant();
    case TitlePixelSizeRole:
        return r->titlePixelSize;
    case LevelRole:
        return r->level;
    case HasArrowRole:
        return r->hasArrow;
    case CollapsedRole:
        return r->collapsed;
    case SelectedRole:
        return r->selected;
    case ShowSettingsRole:
        return r->showSettings;
    case IconBorderRole:
        return r->iconBorder ? QVariant(*r->iconBorder) : QVariant();
    case SectionKindRole:
        return int(r->sectionKind);
    case RowKindRole:
        return r->rowKind ? QVariant(int(*r->rowKind)) : QVariant();
    case DropTargetRole:
        return m_dropTarget && *m_dropTarget == index.row();
    default:
        return {};
    }
}

Qt::ItemFlags NavigatorModel::flags(const QModelIndex &index) const
{
    const NavigatorLogic::Row *r = row(index.row());
    // An invalid index stands for the root, and taking drops there lets the view accept drops
    // between rows.
    if (!r)
        return Qt::ItemIsDropEnabled;
    // The calendar row is a widget: the view neither selects it nor moves its cursor there.
    if (r->type == NavigatorLogic::Row::Type::Calendar)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (r->selectable)
        f |= Qt::ItemIsSelectable;
    // Only item and header rows take drops onto them. Whether a given drop is accepted is left to
    // the logic's canDrop.
    if (r->type == NavigatorLogic::Row::Type::Item || r->type == NavigatorLogic::Row::Type::Header)
        f |= Qt::ItemIsDropEnabled;
    if (m_logic.dragTextForRow(index.row()))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList NavigatorModel::mimeTypes() const
{
    return { QStringLiteral("text/plain") };
}

QMimeData *NavigatorModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    // Asked once a drag starts: from then on dropped uids are not taken for cards.
    const std::optional<QString> text
        = const_cast<NavigatorLogic &>(m_logic).startDrag(indexes.first().row());
    if (!text)
        return nullptr;
    auto *data = new QMimeData;
    data->setText(*text);
    return data;
}

Qt::DropActions NavigatorModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions NavigatorModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

std::optional<std::pair<int, bool>> NavigatorModel::dropPlace(int row, const QModelIndex &parent)
{
    if (parent.isValid() && row < 0)
        return std::make_pair(parent.row(), false);
    if (!parent.isValid() && row >= 0)
        return std::make_pair(row, true);
    return std::nullopt;
}

bool NavigatorModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
    const QModelIndex &parent) const
{
    if (!data || !data->hasText())
        return false;
    const auto place = dropPlace(row, parent);
    return place && m_logic.canDrop(place->first, place->second);
}

bool NavigatorModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
    const QModelIndex &parent)
{
    // Checking again guarantees that place is set before it is dereferenced below.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const auto place = dropPlace(row, parent);
    // The view removes nothing after a drop here: the model has no removeRows.
    return m_logic.drop(place->first, place->second, data->text());
}

void NavigatorModel::setDropTarget(std::optional<int> row)
{
    // An unchanged target sends nothing, so moving within one row causes no repaint.
    if (row == m_dropTarget)
        return;
    const std::optional<int> old = m_dropTarget;
    m_dropTarget = row;
    // The bound checks cover a target whose row has since been removed. Only the old and new rows
    // repaint, and only for DropTargetRole.
    if (old && *old < int(m_rows.size()))
        Q_EMIT dataChanged(index(*old), index(*old), { DropTargetRole });
    if (row && *row < int(m_rows.size()))
        Q_EMIT dataChanged(index(*row), index(*row), { DropTargetRole });
}

} // namespace velmora
