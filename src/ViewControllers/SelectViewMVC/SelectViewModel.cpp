/*
 * Holds a pick list's rows, which are either flat items or a tree of nodes turned into items by an
 * adapter, together with the chosen items and a filter text. Every change to the items, the tree,
 * a collapse state or the filter rebuilds m_rows through buildRows inside a model reset. A change
 * to the choice only rewrites the ticks and emits dataChanged. Chosen items are matched by
 * selectViewItemUid, not by pointer, so a preselection built apart from the rows still ticks them.
 * clickRow updates the choice and tells the view whether to report and close.
 */
#include "ViewControllers/SelectViewMVC/SelectViewModel.h"

#include <algorithm>

namespace velmora {

SelectViewModel::SelectViewModel(bool multipleSelected, bool showDoneButton, QObject *parent)
    : QAbstractListModel(parent)
    , m_multipleSelected(multipleSelected)
    , m_showDoneButton(showDoneButton)
{ }

void SelectViewModel::setItems(std::vector<SDSelectViewItemPtr> items)
{
    m_items = std::move(items);
    m_isTree = false;
    reloadData();
}

void SelectViewModel::setTreeItems(std::vector<EntityHasChildren::Node> roots, Adapter adapter)
{
    m_roots = std::move(roots);
    m_adapter = std::move(adapter);
    // The cache is keyed by node address, so it is dropped with the old tree before the new one is
    // adapted.
    m_adapted.clear();
    m_isTree = true;
    reloadData();
}

void SelectViewModel::setSelectedItems(std::vector<SDSelectViewItemPtr> items)
{
    m_selected = std::move(items);
    refreshTicks();
}

bool SelectViewModel::isChosen(const SDSelectViewItem &item) const
{
    // A null entry in the choice never matches. Two different objects with the same uid count as
    // the same item.
    const QString uid = item.selectViewItemUid();
    return std::any_of(m_selected.begin(), m_selected.end(),
        [&](const SDSelectViewItemPtr &s) { return s && s->selectViewItemUid() == uid; });
}

SDSelectViewItemPtr SelectViewModel::adapted(const EntityHasChildren::Node &node)
{
    // A result is cached per node, including a null one, so the adapter runs at most once per node
    // until the tree is replaced. A node without an item is then skipped when rows are built.
    auto found = m_adapted.find(node.get());
    if (found != m_adapted.end())
        return found->second;
    SDSelectViewItemPtr item = m_adapter ? m_adapter(node) : nullptr;
    m_adapted.emplace(node.get(), item);
    return item;
}

std::vector<SelectViewModel::RowData> SelectViewModel::buildRows()
{
    std::vector<RowData> rows;
    // The tree position is set before the item fills its cell, and the filter tests the filled
    // title and detail case-insensitively. For example, the filter "ann" keeps a row titled
    // "Anna". The tick is set last, only on rows that pass.
    auto add = [&](SDSelectViewItemPtr item, EntityHasChildren::Node node) {
        if (!item)
            return;
        RowData row { std::move(item), std::move(node), {} };
        if (row.node)
            row.cell.setTreeItem(MSDSelectViewCell::TreePosition { int(row.node->level()),
                !row.node->children().empty(), row.node->collapsed() });
        else
            row.cell.setTreeItem(std::nullopt);
        row.item->selectViewItemSetupCell(row.cell);
        if (!m_filter.isEmpty() && !row.cell.title.contains(m_filter, Qt::CaseInsensitive)
            && !row.cell.detail.value_or(QString()).contains(m_filter, Qt::CaseInsensitive))
            return;
        row.cell.setItemSelected(isChosen(*row.item));
        rows.push_back(std::move(row));
    };
    if (m_isTree) {
        for (const EntityHasChildren::Node &root : m_roots)
            for (const EntityHasChildren::Node &node : EntityHasChildren::flatChildren(root))
                add(adapted(node), node);
    } else {
        for (const SDSelectViewItemPtr &item : m_items)
            add(item, nullptr);
    }
    return rows;
}

void SelectViewModel::reloadData()
{
    // The whole row list is replaced inside one reset, so the view never sees a row count that
    // disagrees with m_rows.
    beginResetModel();
    m_rows = buildRows();
    endResetModel();
}

void SelectViewModel::refreshTicks()
{
    for (RowData &row : m_rows)
        row.cell.setItemSelected(isChosen(*row.item));
    // Only SelectedRole is reported as changed, across all rows, so the view repaints ticks
    // without a reset.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { SelectedRole });
}

bool SelectViewModel::clickRow(int row)
{
    const SDSelectViewItemPtr item = itemAt(row);
    if (!item)
        return false;
    // Multiple choice toggles the item by uid. Single choice replaces the whole choice with it.
    if (m_multipleSelected) {
        const QString uid = item->selectViewItemUid();
        auto chosen = std::find_if(m_selected.begin(), m_selected.end(),
            [&](const SDSelectViewItemPtr &s) { return s && s->selectViewItemUid() == uid; });
        if (chosen != m_selected.end())
            m_selected.erase(chosen);
        else
            m_selected.push_back(item);
    } else {
        m_selected = { item };
    }
    refreshTicks();
    // For example, multiple choice without the Done button still returns true, so the list reports
    // and closes after the first click.
    return !m_showDoneButton;
}

void SelectViewModel::toggleCollapsed(int row)
{
    const EntityHasChildren::Node node = nodeAt(row);
    // A node with no children has nothing to expand or collapse, so clicking it leaves the rows as
    // they are.
    if (!node || node->children().empty())
        return;
    node->setCollapsed(!node->collapsed());
    reloadData();
}

void SelectViewModel::setFilterText(const QString &text)
{
    // Spaces at either end are ignored, so "  ann " equals "ann" and triggers no reset.
    const QString trimmed = text.trimmed();
    if (trimmed == m_filter)
        return;
    m_filter = trimmed;
    reloadData();
}

SDSelectViewItemPtr SelectViewModel::itemAt(int row) const
{
    // A row outside 0 up to the row count gives null rather than an out-of-range access. cellAt
    // and nodeAt below follow the same rule.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].item : nullptr;
}

const MSDSelectViewCell *SelectViewModel::cellAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)].cell : nullptr;
}

EntityHasChildren::Node SelectViewModel::nodeAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].node : nullptr;
}

int SelectViewModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: a valid parent has no children, even in tree mode, where depth is drawn
    // from each cell.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SelectViewModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or one with a parent yields an empty QVariant, so m_rows is indexed only
    // with a valid row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RowData &row = m_rows[size_t(index.row())];
    const MSDSelectViewCell &cell = row.cell;
    switch (role) {
    case Qt::DisplayRole:
        return cell.title;
    case Qt::SizeHintRole:
        return QSize(0, MSDSelectViewCell::rowHeight);
    case DetailRole:
        return cell.detail ? QVariant(*cell.detail) : QVariant();
    case IconNameRole:
        return cell.iconName;
    case IconImageRole:
        return cell.iconImage;
    case IconRoundRole:
        return cell.iconRound;
    case SelectedRole:
        return cell.itemSelected();
    case IsTreeRole:
        return cell.isTree();
    case CollapseHiddenRole:
        return cell.collapseButtonHidden();
    case CollapseImageRole:
        return cell.collapseImageName();
    case CollapseLeftRole:
        return cell.collapseButtonLeft();
    case IconLeftRole:
        return cell.iconLeft();
    case LabelsLeftRole:
        return cell.labelsLeft();
    case UidRole:
        return row.item->selectViewItemUid();
    case ColorRole: {
        const std::optional<QColor> color = row.item->getColor();
        return color ? QVariant(*color) : QVariant();
    }
    case Qt::ToolTipRole: {
        const std::optional<QString> tip = row.item->toolTip();
        // The tip is escaped, so Qt shows it as literal text instead of interpreting it as rich
        // text.
        return tip ? QVariant(tip->toHtmlEscaped()) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SelectViewModel::roleNames() const
{
    // Only the detail, selected and uid roles get names, added on top of Qt's defaults.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(DetailRole, "detail");
    names.insert(SelectedRole, "selected");
    names.insert(UidRole, "uid");
    return names;
}

} // namespace velmora
