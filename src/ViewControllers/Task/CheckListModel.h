#pragma once

#include "Core/Task/CheckList.h"

#include <QAbstractListModel>

#include <vector>

namespace velmora {

// The rows of the task panel's check list: one per entry, then the add row; no rows at all for
// an empty list. Entries may have an empty name while the user types one (in memory only).
//
// GUI thread.
class CheckListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        DoneRole = Qt::UserRole + 1, // bool: the entry is ticked
        AddRowRole, // bool: the add row
        BoxRole, // the stored box text
    };

    explicit CheckListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const std::vector<CheckList> &items() const { return m_items; }
    int entryCount() const { return int(m_items.size()); }
    bool isAddRow(int row) const { return !m_items.empty() && row == entryCount(); }

    // Replaces every entry (one reset).
    void setItems(std::vector<CheckList> items);
    // Names of open entries are editable only for the task's author.
    void setNamesEditable(bool editable);
    bool namesEditable() const { return m_namesEditable; }
    // An open entry with an empty name at the end; returns its row.
    int appendEmpty();
    void removeEntry(int row);
    void setName(int row, const QString &name);
    void setBox(int row, const QString &box);

private:
    std::vector<CheckList> m_items;
    bool m_namesEditable = false;
};

} // namespace velmora
