#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace velmora {

class Clock;
class UserNotificationCenter;

// Installs the program's core services beside the sync engine: what the task record and the
// other records call (clock, sync requests, view refresh, the feed), task reminders shown as
// desktop notifications, the in-app notification feed, the day-change watcher, the account web
// calls with the team invitation, and the task cache's start-up load.
//
// Thread: GUI thread, after the settings store and the database are set up and the sync engine
// is installed (StartUp::run); uninstall() before they go (StartUp::shutDown).
class CoreWiring
{
public:
    static void install(const Clock &clock);
    // A task cache load still running is waited for until `deadline` (the quit's bound), then
    // left to the process's end.
    // False when a job of the services (a background job, the feed's or the reminders' own)
    // still ran at `deadline`: the objects it uses are left to the process's end, which must
    // then come at once, without releasing what else the job may reach.
    static bool uninstall(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // How the room on the data folder's disk is read from the next install() on (tests stand
    // for a disk they fill and empty); empty: the file system's own.
    static void setFreeBytesForTesting(std::function<std::optional<qint64>()> freeBytes);

    // The desktop notification centre the reminders use; null when not installed.
    static UserNotificationCenter *notificationCenter();
};

} // namespace velmora
