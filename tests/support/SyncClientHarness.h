#pragma once

#include "Core/Database/LocalDataWipe.h"
#include "Core/Database/Row.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/Utils/Result.h"
#include "Platform/Secrets/MemorySecretStore.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {
class ChangeApplyObserver;
class DbQueue;
class TaskCacheApplyObserver;
class TasksCache;
class TasksCacheNodeSink;
}

namespace velmora::test {

// One whole sync client for a temporary folder, built from the real pieces: the scheduler
// (ServerAPI) running SDSync over MessageSyncTransport, the server messages, SDJSONParser2 and a
// migrated database of its own. Tests run two of them against one FakeSyncServer to watch
// clients converge.
//
// Wiring order (App's SyncWiring builds the program's stack the same way, over the shared
// instances):
//   1. the data folder ("<temp>/data") and the settings file ("<temp>/config/settings.dat",
//      outside the data folder so a wipe keeps it) with a memory-only secret store; the
//      synchronised settings over it; the defaults written; the account's login and password
//      stored;
//   2. a fresh database "<temp>/data/db.sqlite", migrated (DatabaseSetup::prepare);
//   3. the request context (SDSoapContext): the server's address, the message time-outs, the
//      settings and database of 1 and 2; CreateSession's session id goes to the scheduler;
//   4. the applier's environment (SDJSONParser2::Environment): the database of 2, the server
//      error texts (the task cache's observer is absent unless a test sets one);
//   5. the scheduler (ServerAPI) with a transport factory that reads 3 and 4 anew for each run
//      (so a test may change the time-outs between runs), one change list per run, and hooks
//      that record reminders, sign-outs, wipes, sign-in requests and the feed; with
//      Options::realTimeHost, the real-time channel (SDRealTimeChannel) that the scheduler opens
//      after a run, applying with 4.
// The wipes (removeAllDatas, removeDataOfOtherAccount) are the real LocalDataWipe over 1 and 2.
// Destruction runs backwards: the scheduler (which cancels and joins its run) first.
//
// Thread: create, use and destroy it on the test's main thread, and keep that thread's event
// loop running (waitForRuns) while a run talks to a FakeSyncServer living there too.
class SyncClientHarness
{
public:
    static constexpr int kDeadlineMs = 20000; // only catches hangs

    struct Options
    {
        QString baseUrl; // the fake server's baseUrl()
        QString login = QStringLiteral("a@b.c");
        QString password = QStringLiteral("pw-123456");
        // The idle time-out of every message; tests of a stall shorten it for one run.
        std::chrono::milliseconds timeout { std::chrono::seconds(15) };
        ServerAPI::Delays delays { std::chrono::milliseconds(200), std::chrono::milliseconds(50),
            std::chrono::milliseconds(200) };
        // The run's main-window step (a sign-in run with its go-to-task-list mark); absent:
        // none.
        std::function<void()> showMainWindow;
        // The host of the real-time channel (the fake server's baseUrl(), which serves
        // "websync.ashx"); empty: the scheduler opens no channel.
        QString realTimeHost;
        // A task cache of the client's own, kept in step as App keeps the program's: loaded
        // before the first run, told of every change document (the runs' and the channel's)
        // through its applier observer, emptied by the wipes, and reached by the record edits
        // made under taskServices().
        bool taskCache = false;
        // Called as the client closes, once its scheduler and runs have stopped (a test's final
        // checks on every client it made).
        std::function<void(SyncClientHarness &)> beforeClose;
    };

    // How one run ended, noted when the scheduler handled its end.
    struct RunRecord
    {
        std::optional<Error> error;
        bool fullSync = false;
        bool cancelled = false;
        int documentsCommitted = 0;
        int documentsRolledBack = 0;
        int recordsWritten = 0;
        int recordsRemoved = 0;
        // A change document was applied on the GUI thread (it must be the run's thread).
        bool appliedOnGuiThread = false;
    };

    explicit SyncClientHarness(Options options);
    ~SyncClientHarness();
    SyncClientHarness(const SyncClientHarness &) = delete;
    SyncClientHarness &operator=(const SyncClientHarness &) = delete;

    // False when a piece could not be built (see problem()).
    bool ready() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }

    DbQueue &queue() { return *m_queue; }
    SDUserDefaults &defaults() { return *m_defaults; }
    SDSyncSettings &syncSettings() { return *m_syncSettings; }
    ServerAPI &api() { return *m_api; }
    NotificationCenter &notifications() { return m_notifications; }
    const DataFolder &folder() const { return m_folder; }
    FakeClock &clock() { return m_clock; }
    QString login() const { return m_options.login; }

    // What the client's messages are sent with (address, time-outs, settings, database).
    SDSoapContext requestContext() const { return context(); }

    // The idle time-out of the messages of the runs that start from now on.
    void setTimeout(std::chrono::milliseconds timeout);
    // The applier's task-cache observer (App installs the task cache's); none by default. Set it
    // before the first run: each run copies the applier's environment as it starts.
    void setTaskCacheObserver(ChangeApplyObserver *observer);
    // Called on the run's thread right before each message of the runs that start from now on is
    // made (before its body is read from the database), with the message's action
    // ("ProcessAll" ...); none by default. A test plays work that overlaps the body's read.
    void setBeforeMessage(std::function<void(const QString &action)> hook);

    // The client's task cache (Options::taskCache); null without one.
    TasksCache *taskCache() const { return m_cache.get(); }
    // The task services whose node steps reach this client's task cache: install them
    // (TaskServices::Scoped) around a record edit made as a screen makes it. Without a cache they
    // reach no cache.
    const TaskServices &taskServices() const
    {
        return m_cacheServices ? *m_cacheServices : m_taskServices;
    }
    // Where the task cache and the Tasks table part ways: every row that is no draft has a node
    // of its uid and name, the cache holds no other task, and each node hangs under the node of
    // its row's parent when that row exists, else at the top level. Empty when they agree (and
    // without a cache).
    QString taskCacheMismatch();

    // Asks for a run and waits until it and any follow-up have ended; false on the deadline.
    bool sync(bool needFullSync = false);
    // Waits until `total` runs have ended and the scheduler is idle.
    bool waitForRuns(int total, int deadlineMs = kDeadlineMs);
    const std::vector<RunRecord> &runs() const { return m_runs; }
    // The last run's record; an empty one before any run.
    RunRecord lastRun() const { return m_runs.empty() ? RunRecord() : m_runs.back(); }

    // The program's wipes over this client's settings, database and folder; blocking, any
    // thread (the sign-in pages call them off the GUI thread, the sync thread included).
    void removeAllDatas();
    bool removeDataOfOtherAccount(const QString &email, bool unknownToo);

    // What the hooks, the wipes and the notification centre saw.
    int remindersRebuilt() const { return m_remindersRebuilt; }
    int wipes() const { return m_wipes.load(); }
    // A wipe ran on the GUI thread, which must never wait for the database queue.
    bool wipedOnGuiThread() const { return m_wipedOnGuiThread.load(); }
    int signOuts() const { return m_signOuts; }
    int signInRequests() const { return m_signInRequests; }
    int toasts() const { return m_toasts; }
    int syncCompletedPosts() const { return m_syncCompleted; }
    // Change documents the real-time channel applied.
    int realTimeDocuments() const { return m_realTimeDocuments; }

    // The session id the next run uses (the stored one); none when none is stored.
    std::optional<QString> storedSession() const;

    // SQL on the client's database, every value bound.
    QVariant value(const QString &sql, const QVariantList &args = {});
    Rows rows(const QString &sql, const QVariantList &args = {});
    [[nodiscard]] bool exec(const QString &sql, const QVariantList &args = {});

private:
    class RunChangeList;

    void build();
    LocalDataWipe localDataWipe();
    SDSoapContext context() const;
    void noteRunEnded(const RunChangeList &changes);

    Options m_options;
    TempDir m_dir;
    QString m_problem;
    FakeClock m_clock;
    DataFolder m_folder;
    MemorySecretStore m_secrets;
    NotificationCenter m_notifications;
    std::unique_ptr<SDUserDefaults> m_defaults;
    std::unique_ptr<SDSyncSettings> m_syncSettings;
    std::unique_ptr<DbQueue> m_queue;
    SDJSONParser2::Environment m_parserEnvironment;
    std::unique_ptr<TasksCache> m_cache;
    std::unique_ptr<TaskCacheApplyObserver> m_cacheObserver;
    std::unique_ptr<TasksCacheNodeSink> m_nodeSink;
    std::unique_ptr<TaskServices> m_cacheServices;
    std::unique_ptr<ServerAPI> m_api;

    mutable std::mutex m_contextMutex; // guards m_context and m_beforeMessage: the runs read
                                       // them on their thread
    SDSoapContext m_context;
    std::function<void(const QString &)> m_beforeMessage;

    std::vector<RunRecord> m_runs;
    int m_remindersRebuilt = 0;
    std::atomic_int m_wipes { 0 };
    std::atomic_bool m_wipedOnGuiThread { false };
    int m_signOuts = 0;
    int m_signInRequests = 0;
    int m_toasts = 0;
    int m_syncCompleted = 0;
    int m_realTimeDocuments = 0;
    std::vector<NotificationCenter::Token> m_observers;
    // The records read the signed-in account as the program wires it, from the run's login,
    // so a task's author and performer flags are decided as in the program.
    TaskServices m_taskServices;
    TaskServices::Scoped m_taskServicesScope { m_taskServices };
};

} // namespace velmora::test
