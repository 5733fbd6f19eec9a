#pragma once

#include "ViewControllers/Navigator/NavigatorLogic.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace velmora {

// The navigator's rows as one flat list (the calendar, the banner, then each section's header
// and shown rows), a copy of the logic's rows taken on each change. A change becomes the least
// the view has to redo: rows only in the old list are removed and rows only in the new one
// inserted (between the common start and end of both lists), the rest changed in place, so
// the calendar row's widget and the scroll position survive every refresh.
//
// Drags and drops go through the model's MIME calls: a drag of an own project row carries
// "<section>_<uid>"; a drop on a row (row -1 under a valid parent) or above a row (row r) is
// handed to the logic with the dropped text.
//
// Thread: GUI thread.
class NavigatorModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        TypeRole = Qt::UserRole + 1,
        KeyRole,
        IconNameRole,
        IconRole,
        CounterRole,
        BoldRole,
        TitleColorRole,
        TitlePixelSizeRole,
        LevelRole,
        HasArrowRole,
        CollapsedRole,
        SelectedRole,
        ShowSettingsRole,
        IconBorderRole,
        SectionKindRole,
        RowKindRole,
        DropTargetRole,
    };

    explicit NavigatorModel(NavigatorLogic &logic, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

    // The row a drag hovers (drawn outlined); none when no drag is over a row that takes it.
    void setDropTarget(std::optional<int> row);
    std::optional<int> dropTarget() const { return m_dropTarget; }
    // A project row of this navigator is being dragged: drops may go between rows.
    bool dropsBetweenRows() const { return m_logic.draggingProject(); }

    const NavigatorLogic::Row *row(int index) const;

private:
    void takeRows();
    // Where a drop lands: the row and whether it goes above it; none when nowhere.
    static std::optional<std::pair<int, bool>> dropPlace(int row, const QModelIndex &parent);

    NavigatorLogic &m_logic;
    std::vector<NavigatorLogic::Row> m_rows;
    std::optional<int> m_dropTarget;
};

} // namespace velmora
