#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class ChangeApplyObserver;
class Clock;
class NotificationCenter;
class ServerAPI;
class SyncChangeList;

// Installs the program's sync engine: the request layer's shared context, the change-document
// applier's shared environment and the scheduler (ServerAPI::shared()) with the real transport
// over the server messages and its hooks into reminders, the sign-out and the notification feed.
//
// Order (the test harness tests/support/SyncClientHarness builds the same stack the same way):
//   1. SDSoapContext::setShared: the settings, the database queue and the data folder the
//      messages use; CreateSession's session id goes to ServerAPI::shared(), an invitation to
//      InviteInfo;
//   2. SDJSONParser2::setSharedEnvironment: the database queue, the task cache's observer, the
//      server error texts;
//   3. ServerAPI, whose runs make a MessageSyncTransport per run (reading 1 and 2 then), and
//      ServerAPI::setShared; the synchronised settings ask it for a run after a local change.
// Nothing starts a run here; the launch's full sync is the application shell's.
//
// Thread: GUI thread, after the settings store and the database are set up (StartUp::run), and
// uninstall() before they go (StartUp::shutDown).
class SyncWiring
{
public:
    struct Options
    {
        // Null: the system clock / the program's notification centre.
        const Clock *clock = nullptr;
        NotificationCenter *notifications = nullptr;

        // ---- Task cache hook points (left empty until the task cache is wired) ----
        // The task cache's observer of applied change documents (TasksCache).
        ChangeApplyObserver *taskCacheObserver = nullptr;
        // One change collector per run (SDChangingList; it should also be a
        // ChangeApplyObserver so the applier can record into it).
        std::function<std::shared_ptr<SyncChangeList>()> makeChangeList;
        // Empties the task cache when the local data is wiped.
        std::function<void()> resetTaskCache;

        // ---- Application shell hook points ----
        // Brings up the main window (queued on the GUI thread).
        std::function<void()> showMainWindow;
        // Shows the sign-in window on its sign-up page unless it already is the root.
        std::function<void()> requestSignIn;
        // Whether a sign-in window is open: no follow-up run starts meanwhile.
        std::function<bool()> signInWindowLoaded;
        // Whether a clicked notification waits for the data of a finished sync.
        std::function<bool()> waitingForPushData;
        // The first sync after a sign-in found an account without data of its own (the starter
        // data follows); empty: the task list's own (TaskListWiring).
        std::function<void()> setShowStartupWizard;
    };

    // Replaces an earlier installation.
    static void install();
    static void install(const Options &options);
    // Stops syncing and removes what install() set up. Safe to call more than once. The run's
    // thread is waited for until `deadline` (the quit's bound), then left to the process's end.
    // False when it was left so: it may still use the database and the settings, and the
    // process's end must then come at once, without releasing them.
    static bool uninstall(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Wipes the local data of the account (settings but the kept ones, every table, the data
    // folder's files, the task cache), then, queued on the GUI thread, its reminders and the
    // notification feed: the user menu's sign-out, the account's deletion, another account's
    // sign-in. Blocking: it enters the database queue and waits for it (a sync may hold it for
    // a whole change document), so call it off the GUI thread, once no sync of the account
    // runs. True once every row of the account is gone, and with them the decision's mark
    // (PendingWipe); files that could not be removed are logged and go with the next wipe.
    // False (logged) when the database refused: every row stays and so does the mark. False as
    // well when the rows went but the mark cannot be removed (stuckWipeMark()): a mark left
    // would wipe whoever signs in next, so the wipe is not done until it goes.
    static bool removeAllDatas();
    // removeAllDatas() when the local data belongs to an account other than `email`, or when a
    // wipe is still decided; data of no known account goes only when `unknownToo`
    // (LocalDataWipe::holdsOtherAccount). Answers whether it wiped, or tried to: such a wipe is
    // decided on disk before it starts, so one the database refuses stays pending
    // (wipePending()) and is finished before the next account goes on. Same thread rules.
    static bool removeDataOfOtherAccount(const QString &email, bool unknownToo);
    // What an account switch decided (AccountSwitchCheck), acted on once the other account is
    // known to the server, without reading whose data is here again: `wipe` decides the wipe on
    // disk first, names in the log the edits given up at the switch's questions, and wipes;
    // otherwise nothing goes but a wipe still decided. Answers whether it wiped, or tried to.
    // Same thread rules as removeAllDatas().
    static bool actOnSwitch(bool wipe);

    // A sign-out or a deleted account: the wipe is decided now and kept on disk (PendingWipe),
    // and the login, password and session go with the decision, so that nothing signs the
    // account in again even when the program ends before the wipe has run. A wipe (this one,
    // a later one, or the next launch's) removes the mark once it is done. GUI thread; it
    // waits for no queue.
    static void decideWipe();
    // Finishes a wipe decided earlier and not done yet (the launch, before any window; a
    // sign-in, before its run). True when none is pending any more; false when the database
    // still refuses it: the mark stays and the credentials go. Blocking, like removeAllDatas().
    static bool finishPendingWipe();
    // Whether a decided wipe is not done yet. Any thread (a file check).
    static bool wipePending();
    // The mark of a wipe whose rows are gone but which cannot be removed, as the last wipe
    // found it; none once a wipe removed it (or none was stuck). Any thread.
    static std::optional<QString> stuckWipeMark();

    // The installed scheduler; null when not installed.
    static ServerAPI *serverAPI();
};

} // namespace velmora
