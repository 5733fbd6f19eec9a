#pragma once

#include "Core/Sync/SDSync.h"
#include "Core/Sync/UnconfirmedDeletions.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class QTimer;

namespace velmora {

class Clock;
class NotificationCenter;
class SyncChangeList;

// The one place where synchronisation with the sync server starts and ends.
//
// At most one run (SDSync) exists at a time; it executes on the scheduler's worker thread
// ("Sync queue"). Requests made while a run is active mark exactly one follow-up run, always a
// full one; the finished run starts it. How a run ended decides what follows:
//   - success: "lastSyncDate" = now; a follow-up run when one is pending or employee photos
//     wait for download, otherwise "syncCompleted"; a run that let go of removals the server
//     did not confirm (SDSync::removalsDropped) marks a full follow-up run, which brings back
//     the copies the server kept; the records watched that way which a run brings back
//     (SDSync::deletionsKeptByServer) are named to the person in a toast;
//   - -1009, -1003 or 6 (no network): a toast, no follow-up run, "syncCompleted";
//   - a server that does not answer (refused, timed out, dropped, no secure channel): a toast
//     of its own for a run somebody asked for (not for the quiet retries), then as any other
//     failure;
//   - 3 (wrong login or password): sign-out (the login, password, session id and provider
//     identifier are forgotten, the local data stays) and the sign-in page; syncing stops;
//   - 25 (session no longer valid): the session id is forgotten (memory and store) and the
//     channel dropped; a full run at once and another start request after sessionRestart;
//   - any other failure: a failed full run (asked for, or full because no session was known
//     or its full download was pending) marks a full follow-up, and so does a run whose
//     changes could not be stored here (an incremental one then; the server keeps what was not
//     acknowledged); a follow-up after a failure waits failureFollowUp, doubling with every
//     failure in a row up to failureFollowUpMax (not while the server cannot be reached at all);
//   - an early end (SDSync::kErrorDomain) or a cancel: no "lastSyncDate", no reaction of its own.
// A run that ends well with no further run asked for also notes that nothing waits for the
// server (the database's UnsentChangesMark lowered), unless a row not yet sent was stored after
// the run built its upload. A run that cannot reach the server makes reachability() say so
// until the server answers again; then (serverAnswered(), which the real-time channel calls as
// it connects, and every message whose reply comes) a run starts at once.
// After every run the reminders are rebuilt, the run's change list notifies the views, a
// cancelSync() handler waiting for the run is called, and the real-time channel is opened when
// it is missing and a session id is known.
//
// Thread: a QObject of the GUI thread; all scheduling happens there. startSync(),
// createSessionAndSync(), setUidSession(), getSessionUid(), cancelAllOperationInQueue(),
// sessionRejected() and deviceToken() may be called from any thread; the others on the GUI
// thread only. The GUI thread never waits for the run's thread.
class ServerAPI : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool syncInProgress READ syncInProgress NOTIFY syncInProgressChanged)

public:
    using ReplyCallback = SDSync::ReplyCallback;
    using ErrorCallback = SDSync::ErrorCallback;

    // What the scheduler reaches outside itself; App wires the real ones. Every hook may be
    // absent. All are called on the GUI thread unless told otherwise.
    struct Hooks
    {
        // What each run reaches (transport, photo and file steps, main window).
        SDSync::Environment run;
        // One change list per run; absent: runs collect nothing.
        std::function<std::shared_ptr<SyncChangeList>()> makeChangeList;
        // Rebuilds every task reminder; queued after every run.
        std::function<void()> rebuildReminders;
        // After code 3, queued after the sign-out: clears the notification feed. The local data
        // stays until another account signs in.
        std::function<void()> signedOut;
        // Shows the sign-in window on its sign-up page, unless it already is the root window.
        std::function<void()> requestSignIn;
        // Whether a sign-in window has been loaded in this process: no follow-up run starts
        // then.
        std::function<bool()> signInWindowLoaded;
        // Opens the real-time channel for a session id; the scheduler owns what it returns and
        // drops it (deleteLater) to close the channel.
        std::function<std::unique_ptr<QObject>(const QString &uidSession)> openChannel;
        // The notification feed forgets what it collected (at the start of a requested run).
        std::function<void()> clearNotificationFeed;
        // The notification feed shows what it collected (queued, after "syncCompleted").
        std::function<void()> notifyNotificationFeed;
        // Whether a push payload waits for the data ("allDatasForPushWasDownload").
        std::function<bool()> waitingForPushData;
    };

    struct Delays
    {
        // The second start request after code 25.
        std::chrono::milliseconds sessionRestart { 3000 };
        // The follow-up run after a failed run, doubled for each further failure in a row.
        std::chrono::milliseconds failureFollowUp { 15000 };
        std::chrono::milliseconds failureFollowUpMax { 300000 };
    };

    ServerAPI(Hooks hooks, NotificationCenter &notifications, const Clock &clock,
        QObject *parent = nullptr);
    ~ServerAPI() override;

    // The instance App installs; before that, one that never starts a run (warned once).
    static ServerAPI &shared();
    // Not owned; pass nullptr to uninstall before the instance dies.
    static void setShared(ServerAPI *instance);

    void setDelays(const Delays &delays);
    Delays delays() const { return m_delays; }
    // What App installed (the wiring check reads it).
    const Hooks &hooks() const { return m_hooks; }

    bool syncInProgress() const { return m_syncInProgress; }

    // Whether the server answered when it was last asked. A run that found no network, or a
    // server that did not answer, leaves NoNetwork or ServerUnreachable until a run reaches it,
    // the real-time channel connects or serverAnswered() is told.
    enum class Reachability { Reachable, NoNetwork, ServerUnreachable };
    Reachability reachability() const { return m_reachability; }
    // The server answered a request. After a time it could not be reached, what waits for it
    // goes at once: a run starts now (unless one runs already) instead of after the failure
    // pause. Any thread.
    void serverAnswered();
    // The local database was rebuilt after damage and the account's full download has not been
    // applied yet (the settings' "accountReloadPending").
    bool accountReloadPending() const;

    // Asks for a run; returns at once. Any thread; takes effect on the GUI thread after the
    // work in progress there.
    void startSync(bool needFullSync = false);
    // The sign-in's run: these credentials and callbacks (run on the run's thread). While a run
    // is active they are dropped and only a full follow-up run is marked. Any thread.
    void createSessionAndSync(const std::optional<QString> &login,
        const std::optional<QString> &password, bool goToTaskList,
        ReplyCallback createSessionSuccessBlock = {}, ReplyCallback verifyUserSuccessBlock = {},
        ErrorCallback createSessionErrorBlock = {});

    // The session id as the scheduler knows it; absent (also when empty) when there is none.
    // setUidSession() takes effect on the GUI thread, queued. Any thread.
    void setUidSession(const std::optional<QString> &uidSession);
    std::optional<QString> getSessionUid() const;

    // Forgets the session id, cancels the run (which ends after its message in progress) and
    // calls `completeHandler` when it has ended, or at once when no run exists. Also stops a
    // waiting follow-up or restart, and drops the main window a failed sign-in run left owed to
    // the next run (the account is being left).
    void cancelSync(std::function<void()> completeHandler);
    // Sign-out: drops the channel, forgets the session id, cancels the run and stops a waiting
    // follow-up or restart; drops an owed main window as cancelSync() does.
    void logoutStopSync();
    // Cancels the run, if any. Any thread.
    void cancelAllOperationInQueue();
    // The program is quitting: no run starts from now on, the real-time channel and the waiting
    // follow-up or restart go, and the running run is cancelled (a change document it is
    // applying is rolled back at its next record, so the queue is free for the screens' writes).
    // The session id stays stored for the next start. Called once, early in the quit.
    void stopForQuit();
    bool isStoppedForQuit() const { return m_stoppedForQuit; }
    // Ends the run's thread (cancelling and dropping its run) and waits for it, blocking (after
    // the event loop), at most until `deadline`; false when it did not end, and then the thread
    // is left to the process's exit. The scheduler starts no run afterwards.
    bool joinRunThread(QDeadlineTimer deadline);
    // The server no longer knows the session (told by a real-time document): the run is
    // cancelled, then the session id is forgotten (memory and store), a full run is marked and
    // a start is requested after sessionRestart. Any thread.
    void sessionRejected();

    void setPause();
    void clearPause();

    // Opens the real-time channel for the session id and keeps it as the client.
    void testAddConnectionForSession(const QString &uidSession);
    QObject *client() const { return m_client.data(); }
    bool hasClient() const { return !m_client.isNull(); }

    bool pendingSync() const { return m_pendingSync; }
    bool pendingNeedFullSync() const { return m_pendingNeedFullSync; }
    void setPendingSync(bool value) { m_pendingSync = value; }
    void setPendingNeedFullSync(bool value) { m_pendingNeedFullSync = value; }
    bool pendingGoToTaskList() const { return m_pendingGoToTaskList; }
    // The run created last, until its end has been handled.
    SDSync *currentSyncObject() const { return m_current.data(); }

    // The push device token as lower-case hex; absent until the platform gives one. Any thread.
    static std::optional<QString> deviceToken();
    static void setDeviceToken(const std::optional<QString> &token);

Q_SIGNALS:
    void syncInProgressChanged(bool syncInProgress);
    // reachability() or accountReloadPending() may have changed (after every run, and when the
    // server answers again).
    void connectionStateChanged();

private:
    struct StartRequest
    {
        std::optional<QString> login;
        std::optional<QString> password;
        bool goToTaskList = false;
        bool needFullSync = false;
        ReplyCallback createSessionSuccessBlock;
        ReplyCallback verifyUserSuccessBlock;
        ErrorCallback createSessionErrorBlock;
        bool clearDatas = true;
        // The quiet retry after a failed run, which nobody asked for.
        bool retryAfterFailure = false;
    };

    void startRun(StartRequest request);
    void onRunFinished(SDSync *run);
    void finishSync(SDSync &run);
    void scheduleFailureFollowUp();
    void startFollowUp();
    void forgetSession();
    void forgetCredentials();
    void setUidSessionNow(const std::optional<QString> &uidSession);
    void setSyncInProgress(bool value);
    void setReachability(Reachability value);
    void dropClient();
    void stopTimers();
    // No main window is owed to a later run any more (see m_goToTaskListDropped).
    void dropGoToTaskList();
    // cancelSync() without dropping what the run owes: the same session goes on.
    void cancelRun(std::function<void()> completeHandler);
    void assertGuiThread(const char *where) const;
    SDUserDefaults &defaults() const;
    DbQueue *queue() const;

    const Hooks m_hooks;
    NotificationCenter &m_notifications;
    const Clock &m_clock;
    Delays m_delays;

    bool m_syncInProgress = false;
    Reachability m_reachability = Reachability::Reachable;
    bool m_pendingSync = false;
    bool m_pendingNeedFullSync = false;
    bool m_pendingGoToTaskList = false;
    // The current run was cancelled for a sign-out or another account's sign-in: its end leaves
    // no main window owed to the next run (one of another account, or a hand-over's own).
    bool m_goToTaskListDropped = false;
    int m_failuresInARow = 0;
    // The current run is a quiet retry after a failure (see StartRequest).
    bool m_runIsRetry = false;
    // Deletions runs let go unconfirmed, watched until a run shows whether the server kept them.
    std::vector<UnconfirmedDeletions::Record> m_watchedDeletions;
    bool m_warnedNoTransport = false;
    bool m_stoppedForQuit = false;

    mutable std::mutex m_sessionMutex; // guards m_uidSession
    std::optional<QString> m_uidSession;

    QPointer<QObject> m_client;
    QPointer<SDSync> m_current;
    std::vector<std::function<void()>> m_cancelCompleteHandlers;

    std::unique_ptr<QThread> m_thread;
    QTimer *m_sessionRestartTimer = nullptr;
    QTimer *m_followUpTimer = nullptr;
};

} // namespace velmora
