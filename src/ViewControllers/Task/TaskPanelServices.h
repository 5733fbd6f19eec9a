#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/TaskCache/SDTaskListCellData.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace velmora {

class KeptEdits;

// What the task panel reaches outside itself. App wires the program's shared services; tests
// pass recording fakes. Every hook may be left empty, and then does nothing.
//
// Thread: every hook is called on the GUI thread; `context`'s members are also used by the
// panel's worker.
struct TaskPanelServices
{
    // The task cache, the database queue, the settings, the clock, the data folder and the
    // sync request (context.startSync(), called on the GUI thread by the panel).
    DataSourceContext context;
    // A usage event: its name, additional text and multiple flag.
    std::function<void(const QString &event, const QString &additional, bool multi)> postEvent;
    std::function<void()> playDone;
    // A short notice at the foot of the window ("ShowToastNotification").
    std::function<void(const QString &title)> showToast;
    // A failure the user must see (a write that did not happen).
    std::function<void(const QString &text)> showError;
    // A yes/no question; true for yes.
    std::function<bool(const QString &question)> askYesNo;
    // The panel's main box shows (a task or a selection is loaded) or not; the day planner
    // shows exactly while it does not.
    std::function<void(bool visible)> setMainBoxVisible;
    // Closes the right pane's selection (MainMVC::didSelectTask with no node).
    std::function<void()> hideRightView;
    // Opens tasks in the right pane as a selection does ("openTasks" with these nodes; none:
    // with no object).
    std::function<void(const std::vector<SDTaskListCellDataPtr> &nodes)> openTasks;
    // Selects a task's row in the list on screen, when it shows it.
    std::function<void(const QString &taskUid)> selectTaskInList;
    // Keeps a task that was just read in the unread list until another list is chosen.
    std::function<void()> blockUnreadUpdate;
    // The task list and the navigator reload (SDChangingList).
    std::function<void()> updateTaskList;
    std::function<void()> updateNavigator;
    // A clicked vl:// link of the title or the comment, for the program's own link routing.
    std::function<void(const QUrl &url)> openProgramLink;
    // Opens a clicked http, https or mailto link of the title or the comment outside the
    // program; the desktop's handler when empty.
    std::function<void(const QUrl &url)> openExternalLink;
    // Puts plain text on the clipboard.
    std::function<void(const QString &text)> copyToClipboard;
    // Brings the attachments of a task onto the disk before it is copied; `done` gets the names
    // of those that could not be fetched (called exactly once, on the GUI thread).
    std::function<void(const QString &taskUid, std::function<void(const QStringList &)> done)>
        fetchAttachments;
    // What the panel shows changed (the sync's change collector reads it).
    std::function<void()> screensChanged;
    // Keeps a title or description the database refused for a cause that may clear, to be
    // written again; null: such a write is reported and dropped. Outlives the panel.
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora
