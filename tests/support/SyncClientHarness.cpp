/*
 * Assembles a whole sync client in a temporary folder for tests: settings, a migrated database, an
 * optional task cache, the applier's environment and the scheduler, whose hooks count reminder
 * rebuilds, sign-outs and sign-in requests. Each run gets a fresh change list that counts what the
 * applier reports and, when the scheduler calls finishNotify, appends a RunRecord; sync and
 * waitForRuns wait on those records. Any failed step of build stores a reason in m_problem and
 * leaves the members of later steps unset. Teardown goes scheduler, worker pool, the test's
 * beforeClose, navigator posts, then notification observers.
 */
#include "support/SyncClientHarness.h"

#include "Core/TaskCache/SDChangingList.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/LocalDataWipe.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/MessageSyncTransport.h"
#include "Core/Sync/SDRealTimeChannel.h"
#include "Core/Sync/SERVER_ERROR.h"
#include "Core/Sync/SDSync.h"
#include "Core/Sync/SyncChangeList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>

namespace velmora::test {

using K = SETTINGS_KEY;

namespace {

// The run's messages, each announced to a test's hook before it is made.
class HookedTransport final : public SyncTransport
{
public:
    // Each request method first calls `before` with the request's action name, on the thread
    // making the request, then forwards the call unchanged to the wrapped transport.
    HookedTransport(
        std::unique_ptr<SyncTransport> messages, std::function<void(const QString &)> before)
        : m_messages(std::move(messages))
        , m_before(std::move(before))
    { }

    void setStopCheck(std::function<bool()> stopped) override
    {
        // The stop check is forwarded without a call to the hook, since it is not a message.
        m_messages->setStopCheck(std::move(stopped));
    }
    void createSession(
        const CreateSessionRequest &request, Completion<CreateSessionReply> done) override
    {
        m_before(QStringLiteral("CreateSession"));
        m_messages->createSession(request, std::move(done));
    }
    void verifyUser(const QString &uidSession, Completion<Reply> done) override
    {
        m_before(QStringLiteral("VerifyUser"));
        m_messages->verifyUser(uidSession, std::move(done));
    }
    void processAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<ChangeDocumentResult> done) override
    {
        m_before(QStringLiteral("ProcessAll"));
        m_messages->processAll(uidSession, isFullSync, changes, std::move(done));
    }
    void getSessionChanges(const QString &uidSession, SyncChangeList *changes,
        Completion<ChangeDocumentResult> done) override
    {
        m_before(QStringLiteral("GetSessionChanges"));
        m_messages->getSessionChanges(uidSession, changes, std::move(done));
    }
    void clearSessionChanges(const QString &uidSession, const QString &strOrder,
        SyncChangeList *changes, Completion<void> done) override
    {
        m_before(QStringLiteral("ClearSessionChanges"));
        m_messages->clearSessionChanges(uidSession, strOrder, changes, std::move(done));
    }
    void putAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<PutAllResult> done) override
    {
        m_before(QStringLiteral("PutAll"));
        m_messages->putAll(uidSession, isFullSync, changes, std::move(done));
    }

private:
    std::unique_ptr<SyncTransport> m_messages;
    std::function<void(const QString &)> m_before;
};

} // namespace

// The run's change list: counts what the applier reported and tells the harness when the
// scheduler handled the run's end.
class SyncClientHarness::RunChangeList final : public SyncChangeList, public ChangeApplyObserver
{
public:
    // One is made per run by the makeChangeList hook. It holds the harness by reference, which is
    // one reason the destructor resets m_api before anything else.
    explicit RunChangeList(SyncClientHarness &harness)
        : m_harness(harness)
    { }

    void finishNotify() override { m_harness.noteRunEnded(*this); }

    void recordWritten(
        const SDRecord::Meta &, qint64, const QString &, const QVariantMap &) override
    {
        ++written;
        // Noting whether any record was written on the GUI thread lets noteRunEnded copy that into
        // the run's record.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            appliedOnGuiThread = true;
    }
    void recordRemoved(const SDRecord::Meta &, const QString &) override { ++removed; }
    void documentCommitted() override { ++committed; }
    void documentRolledBack() override { ++rolledBack; }

    // These are atomic because the applier may report from another thread while noteRunEnded loads
    // them.
    std::atomic_int written { 0 };
    std::atomic_int removed { 0 };
    std::atomic_int committed { 0 };
    std::atomic_int rolledBack { 0 };
    std::atomic_bool appliedOnGuiThread { false };

private:
    SyncClientHarness &m_harness;
};

SyncClientHarness::SyncClientHarness(Options options)
    : m_options(std::move(options))
    , m_folder(m_dir.filePath(QStringLiteral("data")))
    , m_taskServices(Clock::system(), nullptr, [] {
        // The lambda is called at once to build the hooks. The current user's email is looked up
        // on each call to currentUserEmail, not when the harness is made.
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return SDSync::currentUserEmail(); };
        return hooks;
    }())
{
    build();
}

SyncClientHarness::~SyncClientHarness()
{
    // The scheduler first: it cancels its run and joins the run's thread, which still uses the
    // database and the settings.
    m_api.reset();
    // A real-time document still being applied on the pool writes to this client's database.
    WorkerPools::shared().waitForDone();
    if (m_options.beforeClose)
        m_options.beforeClose(*this);
    // The navigator's refresh, posted in the background by a run's changes, reads the settings.
    SDChangingList::waitForNavigatorPosts();
    for (NotificationCenter::Token token : m_observers)
        m_notifications.removeObserver(token);
}

void SyncClientHarness::build()
{
    // Each step below stops at its first failure with m_problem set, leaving the members of later
    // steps null.
    if (!m_dir.isValid() || !QDir().mkpath(m_folder.rootPath())) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }

    // 1. Settings, outside the data folder.
    const QString settingsFile = m_dir.filePath(QStringLiteral("config/settings.dat"));
    if (!QDir().mkpath(QFileInfo(settingsFile).absolutePath())) {
        m_problem = QStringLiteral("no settings folder");
        return;
    }
    m_defaults = std::make_unique<SDUserDefaults>(settingsFile, &m_secrets, m_clock);
    m_syncSettings = std::make_unique<SDSyncSettings>(*m_defaults);
    m_defaults->setUpDefaults();
    // Login and password are written after setUpDefaults, so the test's values are the last ones
    // written.
    m_defaults->setValue(m_options.login, K::Login);
    m_defaults->setValue(m_options.password, K::Password);

    // 2. The database.
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(m_folder.databasePath());
    if (!opened.ok()) {
        m_problem = QStringLiteral("database not opened: ") + opened.error().detail;
        return;
    }
    m_queue = std::move(opened).value();
    // The schema is prepared before anything else uses the queue; a failure reports the setup's
    // own detail.
    if (Result<void> prepared = DatabaseSetup::prepare(*m_queue); !prepared.ok()) {
        m_problem = QStringLiteral("database not migrated: ") + prepared.error().detail;
        return;
    }

    // 3. The request context.
    m_context.baseUrl = m_options.baseUrl;
    m_context.inMemoryTimeout = m_options.timeout;
    m_context.fileTimeout = m_options.timeout;
    m_context.debugCopies = false;
    m_context.dataFolder = m_folder;
    m_context.defaults = m_defaults.get();
    m_context.syncSettings = m_syncSettings.get();
    m_context.dbQueue = m_queue.get();
    // m_api is set below, before any run can reach this hook.
    m_context.setUidSession
        = [this](const std::optional<QString> &uid) { m_api->setUidSession(uid); };
    m_context.serverAnswered = [this] { m_api->serverAnswered(); };

    // The task cache, as App wires the program's.
    if (m_options.taskCache) {
        // The cache is wired only when the options ask for it. Without it the applier gets no
        // taskCache, and taskCacheMismatch reports nothing.
        m_cache
            = std::make_unique<TasksCache>(m_queue.get(), m_clock, *m_defaults, m_notifications);
        m_cacheObserver = std::make_unique<TaskCacheApplyObserver>(m_cache.get());
        m_nodeSink = std::make_unique<TasksCacheNodeSink>(m_cache.get());
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return SDSync::currentUserEmail(); };
        m_cacheServices = std::make_unique<TaskServices>(Clock::system(), m_nodeSink.get(), hooks);
        // A failed load returns before the cache's observer is handed to the applier environment.
        if (!m_cache->loadOnce()) {
            m_problem = QStringLiteral("task cache not loaded");
            return;
        }
        m_parserEnvironment.taskCache = m_cacheObserver.get();
    }

    // 4. The applier.
    m_parserEnvironment.queue = m_queue.get();
    m_parserEnvironment.serverErrorDescription
        = [](int code) { return SERVER_ERROR::errorDescriptionByCode(code); };

    // 5. The scheduler.
    ServerAPI::Hooks hooks;
    hooks.run.defaults = m_defaults.get();
    hooks.run.queue = m_queue.get();
    hooks.run.syncSettings = m_syncSettings.get();
    hooks.run.showMainWindow = m_options.showMainWindow;
    // This is called for each run's transport. The context is copied under m_contextMutex, and the
    // test's hook is read once here, so a hook or timeout changed during a run takes effect from
    // the next transport made.
    hooks.run.makeTransport = [this](QNetworkAccessManager &network) {
        MessageSyncTransport::Options transport;
        transport.context = context();
        transport.parserEnvironment = m_parserEnvironment;
        transport.pushToken = [] { return std::optional<QString>(); };
        std::unique_ptr<SyncTransport> messages(new MessageSyncTransport(network, transport));
        std::function<void(const QString &)> before;
        {
            std::lock_guard lock(m_contextMutex);
            before = m_beforeMessage;
        }
        // With no hook set, the run uses the plain message transport with no wrapper.
        if (!before)
            return messages;
        return std::unique_ptr<SyncTransport>(
            new HookedTransport(std::move(messages), std::move(before)));
    };
    hooks.makeChangeList = [this] { return std::make_shared<RunChangeList>(*this); };
    hooks.rebuildReminders = [this] { ++m_remindersRebuilt; };
    hooks.signedOut = [this] { ++m_signOuts; };
    hooks.requestSignIn = [this] { ++m_signInRequests; };
    // The real-time channel is set up only when a host is given. Its sync requests, session
    // rejections and server answers go to the scheduler, and each applied document adds to
    // m_realTimeDocuments.
    if (!m_options.realTimeHost.isEmpty()) {
        SDRealTimeChannel::Environment channel;
        channel.hostUrl = m_options.realTimeHost;
        channel.applier = m_parserEnvironment;
        // The channel lives in the scheduler, so these never outlive m_api.
        channel.startSync = [this](bool needFullSync) { m_api->startSync(needFullSync); };
        channel.sessionRejected = [this] { m_api->sessionRejected(); };
        channel.serverAnswered = [this] { m_api->serverAnswered(); };
        channel.documentApplied = [this] { ++m_realTimeDocuments; };
        hooks.openChannel = SDRealTimeChannel::opener(channel);
    }
    m_api = std::make_unique<ServerAPI>(std::move(hooks), m_notifications, m_clock);
    m_api->setDelays(m_options.delays);

    // Toasts and finished syncs are counted from notifications, and the tokens are kept so the
    // destructor can remove both observers.
    m_observers.push_back(
        m_notifications.addObserver(QString(NotificationName::showToastNotification),
            [this](const Notification &) { ++m_toasts; }));
    m_observers.push_back(m_notifications.addObserver(QString(NotificationName::syncCompleted),
        [this](const Notification &) { ++m_syncCompleted; }));
}

LocalDataWipe SyncClientHarness::localDataWipe()
{
    // Three callbacks are passed in: one clears the settings, one removes the cache's tasks when
    // there is a cache, and one counts the wipe and notes whether it ran on the GUI thread.
    return LocalDataWipe(*m_queue, m_folder.rootPath(),
        { [this] { m_defaults->removeAllValues(); },
            [this] {
                if (m_cache)
                    m_cache->removeTasksInCache();
            },
            [this] {
                ++m_wipes;
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    m_wipedOnGuiThread = true;
            } });
}

void SyncClientHarness::removeAllDatas()
{
    static_cast<void>(localDataWipe().removeAllDatas()); // logged; the test reads the rows
}

bool SyncClientHarness::removeDataOfOtherAccount(const QString &email, bool unknownToo)
{
    // The stored login is passed as the current account's email.
    return localDataWipe().removeDataOfOtherAccount(
        email, m_defaults->stringValue(K::Login), unknownToo);
}

SDSoapContext SyncClientHarness::context() const
{
    // Returns a copy taken under the lock, since makeTransport reads the context on a run's behalf
    // while a test may change it.
    std::lock_guard lock(m_contextMutex);
    return m_context;
}

void SyncClientHarness::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_contextMutex);
    // Both timeouts change together, and transports already made keep the context they copied.
    m_context.inMemoryTimeout = timeout;
    m_context.fileTimeout = timeout;
}

void SyncClientHarness::setTaskCacheObserver(ChangeApplyObserver *observer)
{
    // This takes effect for transports made after the call, since makeTransport reads
    // m_parserEnvironment as each one is made; the real-time channel got its environment in build.
    m_parserEnvironment.taskCache = observer;
}

void SyncClientHarness::setBeforeMessage(std::function<void(const QString &action)> hook)
{
    std::lock_guard lock(m_contextMutex);
    m_beforeMessage = std::move(hook);
}

void SyncClientHarness::noteRunEnded(const RunChangeList &changes)
{
    RunRecord record;
    // With no current sync object, the error and the full-sync and cancelled flags keep
    // RunRecord's defaults.
    if (const SDSync *run = m_api->currentSyncObject()) {
        record.error = run->error();
        record.fullSync = run->isFullSync();
        record.cancelled = run->wasCancelled();
    }
    record.documentsCommitted = changes.committed.load();
    record.documentsRolledBack = changes.rolledBack.load();
    record.recordsWritten = changes.written.load();
    record.recordsRemoved = changes.removed.load();
    record.appliedOnGuiThread = changes.appliedOnGuiThread.load();
    m_runs.push_back(record);
}

bool SyncClientHarness::sync(bool needFullSync)
{
    // The target is one more run than already recorded: with 2 runs in m_runs, sync waits for the
    // third record and for no sync to be in progress.
    const int total = int(m_runs.size()) + 1;
    m_api->startSync(needFullSync);
    return waitForRuns(total);
}

bool SyncClientHarness::waitForRuns(int total, int deadlineMs)
{
    // Waits up to deadlineMs for both the run count and the scheduler to be idle. Events are
    // drained even on a timeout, and the result tells which case happened.
    const bool ended = waitUntil(
        [&] { return int(m_runs.size()) >= total && !m_api->syncInProgress(); }, deadlineMs);
    // The scheduler's queued work after the run's end (reminders, the feed).
    drainEvents();
    return ended;
}

QString SyncClientHarness::taskCacheMismatch()
{
    if (!m_cache)
        return {};
    QStringList mismatches;
    // Only stored, non-temporary tasks are compared, ordered by uid so the report lists them in a
    // stable order.
    const Rows rows = this->rows(QStringLiteral(
        "select uid, name, parentUid from Tasks where isTempEntity = 0 order by uid"));
    QHash<QString, QString> parentOf;
    for (const Row &row : rows)
        parentOf.insert(row.text(QStringLiteral("uid")),
            row.optionalText(QStringLiteral("parentUid")).value_or(QString()));
    for (const Row &row : rows) {
        const QString uid = row.text(QStringLiteral("uid"));
        const TasksCache::NodePtr node = m_cache->getUnsafeTaskData(uid);
        if (!node) {
            mismatches << QStringLiteral("%1: no node").arg(uid);
            continue;
        }
        const QString name = row.optionalText(QStringLiteral("name")).value_or(QString());
        if (node->getName() != name)
            mismatches << QStringLiteral("%1: named \"%2\" in the cache, \"%3\" in the table")
                              .arg(uid, node->getName(), name);
        const QString rowParent = parentOf.value(uid);
        // A parent counts only when it is itself among these rows. A task whose parent is
        // temporary or missing is expected at the top of the cache, with an empty parent uid.
        const QString expected = parentOf.contains(rowParent) ? rowParent : QString();
        const TasksCache::NodePtr parent = node->getParent();
        const QString cachedParent = parent ? parent->getUid() : QString();
        if (cachedParent != expected)
            mismatches << QStringLiteral("%1: under \"%2\" in the cache, \"%3\" in the table")
                              .arg(uid, cachedParent, expected);
    }
    // This check catches cache nodes that have no row, which the loop over rows cannot see; for
    // example it reports "5 nodes for 4 rows".
    if (qsizetype(m_cache->taskCount()) != qsizetype(rows.size()))
        mismatches
            << QStringLiteral("%1 nodes for %2 rows").arg(m_cache->taskCount()).arg(rows.size());
    // The result is empty when everything matches, otherwise one line per difference.
    return mismatches.join(QLatin1Char('\n'));
}

std::optional<QString> SyncClientHarness::storedSession() const
{
    return m_defaults->stringValue(K::uidSession);
}

QVariant SyncClientHarness::value(const QString &sql, const QVariantList &args)
{
    // Runs on the queue and waits for the result. A failed query gives an invalid QVariant, the
    // same as a query with no value.
    return m_queue->sync(
        [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
}

Rows SyncClientHarness::rows(const QString &sql, const QVariantList &args)
{
    // A failed query gives an empty Rows, the same as a query that matches nothing.
    return m_queue->sync([&](Database &db) { return db.fetchAll(sql, args).valueOr(Rows()); });
}

bool SyncClientHarness::exec(const QString &sql, const QVariantList &args)
{
    // Returns false when the statement fails; no error detail is kept.
    return m_queue->sync([&](Database &db) { return db.execute(sql, args).ok(); });
}

} // namespace velmora::test
