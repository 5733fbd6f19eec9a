#pragma once

#include "Core/Task/CheckList.h"
#include "Core/Task/CheckListEdit.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace velmora {

// The rows of the task panel's check list: one per entry, then the add row; no rows at all for
// an empty list. Entries may have an empty name while the user types one (in memory only).
//
// Each entry has an id of its own for as long as it is shown, and knows where it came from in the
// stored list (CheckListEdit::Origin; none for an entry not stored yet): an editor reports against
// its entry's id, and a write names the entry by its origin, never by its row. follow() takes the
// stored list in with precise row changes, so an editor open on an entry survives a redraw.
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
        IdRole, // quint64: the entry's id (0 for the add row)
        OriginRole, // CheckListEdit::Origin, or nothing for an entry not stored yet
    };

    explicit CheckListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const std::vector<CheckList> &items() const { return m_items; }
    int entryCount() const { return int(m_items.size()); }
    bool isAddRow(int row) const { return !m_items.empty() && row == entryCount(); }

    // Replaces every entry (one reset); each is stored as it stands.
    void setItems(std::vector<CheckList> items);
    // Takes the stored list in: entries are matched to the rows by their origin and keep their
    // ids; an entry renamed elsewhere (gone from its place, a new name in that place) keeps its
    // row and id too; rows of entries not stored yet stay at the end, and the entry `editing` (an
    // editor is open on it) stays where it is even when it is gone from the stored list. Rows
    // change one by one (no reset while a row stays), so an open editor stays open.
    void follow(const std::vector<CheckList> &stored, std::optional<quint64> editing = std::nullopt);
    // Names of open entries are editable only for the task's author.
    void setNamesEditable(bool editable);
    bool namesEditable() const { return m_namesEditable; }
    // An open entry with an empty name at the end, not stored; returns its row.
    int appendEmpty();
    void removeEntry(int row);
    void setName(int row, const QString &name);
    void setBox(int row, const QString &box);
    void setOrigin(int row, const std::optional<CheckListEdit::Origin> &origin);

    quint64 idAt(int row) const;
    // The row of the entry `id`; -1 when it is not shown.
    int rowOfId(quint64 id) const;
    std::optional<CheckListEdit::Origin> originAt(int row) const;
    // The first entry not stored yet (being typed); -1 for none.
    int newEntryRow() const;

private:
    struct Meta
    {
        quint64 id = 0;
        std::optional<CheckListEdit::Origin> origin;
    };
    quint64 nextId() { return ++m_lastId; }
    std::vector<Meta> metaFor(const std::vector<CheckList> &items);

    std::vector<CheckList> m_items;
    std::vector<Meta> m_meta;
    bool m_namesEditable = false;
    quint64 m_lastId = 0;
};

} // namespace velmora
