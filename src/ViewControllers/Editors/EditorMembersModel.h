#pragma once

#include "Core/Records/SDUserSelectCellData.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace velmora {

// The member rows of the board and project editors: name, e-mail, photo, the role or leader
// label and whether the row offers a remove button, snapshotted from the editor's rules.
class EditorMembersModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { LoginRole = Qt::UserRole + 1, LabelRole, RemoveShownRole, PhotoRole };

    struct Row
    {
        SDUserSelectCellData data;
        QString label;
        bool removeShown = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows);
    const Row &row(int i) const { return m_rows[size_t(i)]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
};

} // namespace velmora
