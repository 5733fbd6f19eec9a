#pragma once

#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QAbstractTableModel>
#include <QList>

namespace velmora {

// The dashboard's rows, one column: a snapshot of the aggregation's items taken on the GUI
// thread. A rebuild is one reset; a row switched between short and tall is one dataChanged.
//
// GUI thread.
class ProductiveItemsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        // The whole TableViewData.
        RowRole = Qt::UserRole + 1,
        ProcentRole,
        CollapsedRole,
        EmailRole,
    };

    explicit ProductiveItemsModel(QObject *parent = nullptr);
    ~ProductiveItemsModel() override;

    void setItems(const QList<TableViewData> &items);
    const QList<TableViewData> &items() const { return m_items; }
    // False for a row that does not exist.
    bool setCollapsed(int row, bool collapsed);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<TableViewData> m_items;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::TableViewData)
