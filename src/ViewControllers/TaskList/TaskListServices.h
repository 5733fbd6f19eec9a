#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/TaskCache/SDTaskListCellData.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class KeptEdits;
class SDTaskListDataSource;

// What the task list reaches outside itself. App wires the program's shared services; tests
// pass fakes. Every hook may be left empty, and then does nothing.
//
// Thread: every hook is called on the GUI thread, except `context`'s members, which the list's
// worker uses.
struct TaskListServices
{
    // The task cache, the database queue, the settings, the clock, the data folder and the
    // sync request (context.startSync(); called on the GUI thread by the list).
    DataSourceContext context;
    // Holds (true) or releases (false) the running sync while a list is read. Every hold is
    // released.
    std::function<void(bool paused)> pauseSync;
    // A usage event: its name, additional text and multiple flag.
    std::function<void(const QString &event, const QString &additional, bool multi)> postEvent;
    std::function<void()> playDone;
    std::function<void()> playStart;
    // The right pane shows these tasks: one task opens it with that task; several switch it to
    // the multi-selection; none empties it.
    std::function<void(const std::vector<SDTaskListCellDataPtr> &tasks)> openTasks;
    // Closes the right pane.
    std::function<void()> hideRightView;
    // The uid of the task the task panel shows; none when it shows none.
    std::function<std::optional<QString>()> taskPanelTaskUid;
    // A short message at the foot of the window ("ShowToastNotification").
    std::function<void(const QString &title)> showToast;
    // The navigator and its calendar let go of their selection (a search is shown).
    std::function<void()> clearNavigatorSelection;
    // The navigator recounts its sections.
    std::function<void()> updateNavigator;
    // What the list shows changed (the sync's change collector reads it).
    std::function<void()> screensChanged;
    // The first sync after a sign-in is running: single-row redraws wait for it.
    std::function<bool()> firstSyncInProgress;
    // Brings the attachments of the tasks onto the disk before they are copied; `done` gets the
    // names of those that could not be fetched (called exactly once).
    std::function<void(const QStringList &taskUids,
        std::function<void(const QStringList &notFetched)> done)>
        fetchAttachments;
    // Writes the first-run starter data (called on the list's worker); the flag says whether it
    // was committed.
    std::function<bool()> saveStarterData;
    // Takes the first-run settings defaults after the starter data is asked for.
    std::function<void()> setUpFirstSettings;
    // After a sync: the names of the people whose invitation the server accepted, emptied by
    // the call.
    std::function<QStringList()> takeInvitedUserNames;
    // A new day began: the Today list is replaced, the task cache reloads later, the real-time
    // channel reconnects when it is down.
    std::function<void()> dayChangedElsewhere;
    // The Today section's list of the current day (the one dayChangedElsewhere put in place).
    std::function<std::shared_ptr<SDTaskListDataSource>()> todayList;
    // Keeps a new task or a title the database refused for a cause that may clear, to be
    // written again; null: such a write is reported and dropped. Outlives the list.
    KeptEdits *keptEdits = nullptr;
};

} // namespace velmora
