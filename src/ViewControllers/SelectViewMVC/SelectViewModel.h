#pragma once

#include "Core/Records/EntityHasChildren.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <QAbstractListModel>

#include <functional>
#include <unordered_map>
#include <vector>

namespace velmora {

// The rows of a pick list and its choice: flat items, or trees of records flattened by their
// collapsed state, each row laid out once (MSDSelectViewCell) so painting and filtering never
// go back to the records or the database. The choice holds items by uid; a chosen item that is
// not listed (or hidden in a collapsed branch, or filtered out) stays chosen.
//
// GUI thread.
class SelectViewModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        DetailRole = Qt::UserRole + 1,
        IconNameRole,
        IconImageRole,
        IconRoundRole,
        SelectedRole,
        IsTreeRole,
        CollapseHiddenRole,
        CollapseImageRole,
        CollapseLeftRole,
        IconLeftRole,
        LabelsLeftRole,
        UidRole,
        ColorRole,
    };

    using Adapter = std::function<SDSelectViewItemPtr(const EntityHasChildren::Node &)>;

    SelectViewModel(bool multipleSelected, bool showDoneButton, QObject *parent = nullptr);

    bool multipleSelected() const { return m_multipleSelected; }
    bool showDoneButton() const { return m_showDoneButton; }
    void setShowDoneButton(bool on) { m_showDoneButton = on; }
    bool isTree() const { return m_isTree; }

    // Flat mode.
    void setItems(std::vector<SDSelectViewItemPtr> items);
    // Tree mode: the roots, and how a record becomes an item (asked once per record).
    void setTreeItems(std::vector<EntityHasChildren::Node> roots, Adapter adapter);
    const std::vector<SDSelectViewItemPtr> &items() const { return m_items; }

    const std::vector<SDSelectViewItemPtr> &selectedItems() const { return m_selected; }
    void setSelectedItems(std::vector<SDSelectViewItemPtr> items);
    bool isChosen(const SDSelectViewItem &item) const;

    // A click on a row: multiple choice toggles the row's item by uid (removed when chosen,
    // else appended); single choice makes it the only one. True when the choice is to be
    // reported and the list closed now (no Done button); false when the list stays open.
    bool clickRow(int row);
    // Expands or collapses a tree row in memory only (never saved) and flattens again.
    void toggleCollapsed(int row);
    // Rebuilds the rows (flattening the tree again) and the ticks.
    void reloadData();

    // Shows only the rows whose title or second line holds `text` (case ignored), over the
    // rows already loaded: instant for thousands of rows, no query.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filter; }

    SDSelectViewItemPtr itemAt(int row) const;
    const MSDSelectViewCell *cellAt(int row) const;
    EntityHasChildren::Node nodeAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct RowData
    {
        SDSelectViewItemPtr item;
        EntityHasChildren::Node node;
        MSDSelectViewCell cell;
    };
    SDSelectViewItemPtr adapted(const EntityHasChildren::Node &node);
    std::vector<RowData> buildRows();
    void refreshTicks();

    bool m_multipleSelected;
    bool m_showDoneButton;
    bool m_isTree = false;
    std::vector<SDSelectViewItemPtr> m_items;
    std::vector<EntityHasChildren::Node> m_roots;
    Adapter m_adapter;
    std::unordered_map<const EntityHasChildren *, SDSelectViewItemPtr> m_adapted;
    std::vector<SDSelectViewItemPtr> m_selected;
    std::vector<RowData> m_rows;
    QString m_filter;
};

} // namespace velmora
