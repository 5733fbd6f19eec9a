#pragma once

#include "ViewControllers/TaskList/TaskListModel.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QSet>

#include <optional>

namespace velmora {

// The selection of the task outline and the helpers that turn it into tasks: the selected
// uids, the first selected task, the same-parent neighbours of a row, and the deferred
// re-sort of the outline.
//
// Starts with nothing selected (`selectedUids` empty).
//
// Thread: GUI thread.
class TreeController : public QObject
{
    Q_OBJECT

public:
    explicit TreeController(TaskListModel &model, QObject *parent = nullptr);

    TaskListModel &model() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }

    // The selected rows' uids.
    QSet<QString> selectedUids() const;
    // The selected rows in display order.
    QStringList selectedUidsInOrder() const;
    std::vector<const TaskListRow *> selectedRows() const;
    // The first selected row in display order; none when nothing is selected.
    const TaskListRow *selectedObject() const;

    // Selects the row of `uid` alone, or adds it (`addSelect`). False when the list does not
    // show it (nothing changes then).
    bool select(const QString &uid, bool addSelect);
    void selectUids(const QStringList &uids);
    void clearSelection();

    // The nearest row above / below the row of `uid` whose task has the same parent task; none
    // when there is none.
    std::optional<QString> findTopTaskWithParent(const QString &uid) const;
    std::optional<QString> findBottomTaskWithParent(const QString &uid) const;

    // Re-sorts the outline on the next turn of the event loop (a caller reading the order in the
    // same turn still sees the old one).
    void rearrangeObjects();

private:
    TaskListModel &m_model;
    QItemSelectionModel *m_selection;
    bool m_rearrangeQueued = false;
};

} // namespace velmora
