#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class SDTaskListCellData;

// What the main window shows at one moment, as far as the sync's change collector cares: the
// task list in the middle pane, the task panel and the board view. Taken on the GUI thread and
// read as a copy on the sync thread, so the collector never touches a screen while it runs.
struct ScreenStateSnapshot
{
    struct TaskList
    {
        // Whether the list has a row of the task: a root row or a visible child at any depth.
        // Called on the sync thread: it may read only values it owns that never change (the
        // list's own index of its rows, not a copy of them). Empty: the list has no rows.
        std::function<bool(const QString &uid)> showsRow;
        // The list is the unread list, which the end of a run does not rebuild.
        bool isUnreadList = false;
        // The list definition's membership test for a task that is not among the rows. Called on
        // the sync thread: it may read only the task cache and values it owns that never change.
        // Empty: no task outside the rows belongs to the list.
        std::function<bool(const QString &uid)> taskEnteredInDataSource;
    };

    // None while the main window's task list is not set up.
    std::optional<TaskList> taskList;
    // The tasks the task panel shows; empty when it shows none.
    QSet<QString> panelTaskUids;
    // The board view exists, and the uid of the board it shows (may be absent even then).
    bool boardViewExists = false;
    std::optional<QString> boardUid;

    // The uids of `roots` and of their visible children at any depth (finished ones left out with
    // `hideCompletedTasks`), as the task list shows them. Locks one node at a time.
    static QSet<QString> rowUidsOf(
        const std::vector<std::shared_ptr<SDTaskListCellData>> &roots, bool hideCompletedTasks);
};

} // namespace velmora
