#include "Core/Sync/ServerAPI.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/UnsentChangesMark.h"
#include "Core/Sync/SDRealTimeChannel.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTransportError.h"
#include "Core/Sync/SyncChangeList.h"
#include "Core/Sync/UnconfirmedDeletions.h"
#include "Core/Utils/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

std::atomic<ServerAPI *> g_sharedServerAPI { nullptr };

std::mutex &deviceTokenMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString> &deviceTokenStorage()
{
    static std::optional<QString> token;
    return token;
}

// Transport codes of a missing network, in whatever domain, and the server's own code 6.
bool isNetworkFailure(int code)
{
    return code == -1009 || code == 6 || code == -1003;
}

// The server did not answer at all, while the network may well be there.
bool isServerUnreachable(const Error &error)
{
    if (!SDTransportError::isInDomain(error))
        return false;
    switch (error.code) {
    case SDTransportError::TimedOut:
    case SDTransportError::CannotConnectToHost:
    case SDTransportError::NetworkConnectionLost:
    case SDTransportError::SecureConnectionFailed:
        return true;
    default:
        return false;
    }
}

void postToast(NotificationCenter &notifications, const char *key)
{
    notifications.post(QString(NotificationName::showToastNotification), {},
        { { QString(kShowToastTitleKey), SDLocalization::text(key) } });
}

constexpr int kInvalidNameOrPassword = 3;
// How long the scheduler's end waits for its run's thread when nobody stopped it earlier.
constexpr std::chrono::milliseconds kRunThreadPatience { 10000 };
constexpr int kInvalidSession = 25;
// USER_PHOTO_FLAG NEED_DOWNLOAD

} // namespace

ServerAPI::ServerAPI(
    Hooks hooks, NotificationCenter &notifications, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_notifications(notifications)
    , m_clock(clock)
    , m_sessionRestartTimer(new QTimer(this))
    , m_followUpTimer(new QTimer(this))
{
    m_sessionRestartTimer->setSingleShot(true);
    m_followUpTimer->setSingleShot(true);
    setDelays(Delays());
    connect(m_sessionRestartTimer, &QTimer::timeout, this,
        [this]() { startSync(m_pendingNeedFullSync); });
    connect(m_followUpTimer, &QTimer::timeout, this, [this]() { startFollowUp(); });
}

ServerAPI::~ServerAPI()
{
    ServerAPI *self = this;
    g_sharedServerAPI.compare_exchange_strong(self, nullptr);
    stopTimers();
    // The run stops at its next record or message; a thread that still does not end is left
    // running rather than freezing the program's end (it has no more writes of the person's).
    if (!joinRunThread(QDeadlineTimer(kRunThreadPatience)))
        static_cast<void>(m_thread.release());
}

bool ServerAPI::joinRunThread(QDeadlineTimer deadline)
{
    m_stoppedForQuit = true;
    if (m_current) {
        m_current->cancel();
        // Deleted on its own thread as that thread's loop ends below.
        m_current->deleteLater();
        m_current.clear();
    }
    if (!m_thread || m_thread->isFinished())
        return true;
    m_thread->quit();
    if (GuiThreadGuard::wait(*m_thread, deadline))
        return true;
    VLOG_E(QStringLiteral("the sync run's thread did not end in time"));
    return false;
}

ServerAPI &ServerAPI::shared()
{
    if (ServerAPI *installed = g_sharedServerAPI.load())
        return *installed;
    // Lives for the process: record operations of tools and tests may ask for syncs before (or
    // without) an installed scheduler; without a transport it never starts a run.
    static ServerAPI *fallback = []() {
        VLOG_W(QStringLiteral("no sync scheduler installed; sync requests are ignored"));
        auto *api = new ServerAPI(Hooks(), NotificationCenter::shared(), Clock::system());
        if (QCoreApplication *app = QCoreApplication::instance())
            api->moveToThread(app->thread());
        return api;
    }();
    return *fallback;
}

void ServerAPI::setShared(ServerAPI *instance)
{
    g_sharedServerAPI.store(instance);
}

void ServerAPI::setDelays(const Delays &delays)
{
    m_delays = delays;
    m_sessionRestartTimer->setInterval(m_delays.sessionRestart);
}

void ServerAPI::assertGuiThread(const char *where) const
{
    if (QThread::currentThread() != thread())
        VLOG_E(QStringLiteral("ServerAPI::%1 called off the GUI thread").arg(QLatin1String(where)));
    Q_ASSERT(QThread::currentThread() == thread());
}

SDUserDefaults &ServerAPI::defaults() const
{
    return m_hooks.run.defaults ? *m_hooks.run.defaults : SDUserDefaults::shared();
}

DbQueue *ServerAPI::queue() const
{
    return m_hooks.run.queue ? m_hooks.run.queue : DatabaseSetup::dbQueue();
}

void ServerAPI::startSync(bool needFullSync)
{
    // Always queued, also on the GUI thread: a request takes effect after the work in progress.
    QMetaObject::invokeMethod(
        this,
        [this, needFullSync]() {
            StartRequest request;
            request.needFullSync = needFullSync;
            startRun(std::move(request));
        },
        Qt::QueuedConnection);
}

void ServerAPI::createSessionAndSync(const std::optional<QString> &login,
    const std::optional<QString> &password, bool goToTaskList,
    ReplyCallback createSessionSuccessBlock, ReplyCallback verifyUserSuccessBlock,
    ErrorCallback createSessionErrorBlock)
{
    if (password)
        Log::registerSecret(*password);
    StartRequest request;
    request.login = login;
    request.password = password;
    request.goToTaskList = goToTaskList;
    request.createSessionSuccessBlock = std::move(createSessionSuccessBlock);
    request.verifyUserSuccessBlock = std::move(verifyUserSuccessBlock);
    request.createSessionErrorBlock = std::move(createSessionErrorBlock);
    QMetaObject::invokeMethod(
        this, [this, request = std::move(request)]() mutable { startRun(std::move(request)); },
        Qt::QueuedConnection);
}

void ServerAPI::setUidSession(const std::optional<QString> &uidSession)
{
    if (uidSession && !uidSession->isEmpty())
        Log::registerSecret(*uidSession);
    QMetaObject::invokeMethod(
        this, [this, uidSession]() { setUidSessionNow(uidSession); }, Qt::QueuedConnection);
}

void ServerAPI::setUidSessionNow(const std::optional<QString> &uidSession)
{
    std::lock_guard lock(m_sessionMutex);
    if (uidSession && !uidSession->isEmpty())
        m_uidSession = uidSession;
    else
        m_uidSession.reset();
}

std::optional<QString> ServerAPI::getSessionUid() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_uidSession;
}

void ServerAPI::forgetSession()
{
    setUidSessionNow(std::nullopt);
    // The stored id is what the next run would use; the server no longer knows it.
    defaults().setValue(QVariant(), K::uidSession);
}

void ServerAPI::forgetCredentials()
{
    // The local data stays: a mistyped password must not cost unsent work. The same account
    // signing in again uploads it; another account's sign-in wipes it once that account's
    // session exists. Without a login the next launch shows the sign-in window, not a main
    // window whose runs could never sign in.
    SDUserDefaults &settings = defaults();
    settings.setLogin(std::nullopt);
    settings.setDic({ { K::Login, QVariant() }, { K::Password, QVariant() },
        { K::uidSession, QVariant() }, { K::uniqueAppleIDIdentifier, QVariant() } });
    VLOG_I(QStringLiteral("the password was refused: signed out, the local data kept"));
}

void ServerAPI::setSyncInProgress(bool value)
{
    if (m_syncInProgress == value)
        return;
    m_syncInProgress = value;
    Q_EMIT syncInProgressChanged(value);
}

void ServerAPI::setReachability(Reachability value)
{
    if (m_reachability == value)
        return;
    m_reachability = value;
    Q_EMIT connectionStateChanged();
}

bool ServerAPI::accountReloadPending() const
{
    return defaults().boolValue(K::accountReloadPending);
}

void ServerAPI::serverAnswered()
{
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (m_reachability == Reachability::Reachable)
                return;
            setReachability(Reachability::Reachable);
            m_failuresInARow = 0;
            // A run already under way (one a reconnection asked for, say) sends what waits.
            if (m_syncInProgress
                || (m_hooks.signInWindowLoaded && m_hooks.signInWindowLoaded()))
                return;
            VLOG_I(QStringLiteral("the server answers again: what waits for it goes now"));
            StartRequest request;
            request.needFullSync = m_pendingNeedFullSync;
            request.clearDatas = false;
            startRun(std::move(request));
        },
        Qt::QueuedConnection);
}

void ServerAPI::dropClient()
{
    if (!m_client)
        return;
    // Now: no document of the session being left starts after this (a sign-out's wipe waits
    // only for the one under way).
    if (auto *channel = qobject_cast<SDRealTimeChannel *>(m_client.data()))
        channel->stopApplying();
    // Later, not now: the channel may be in one of its own signal handlers.
    m_client->deleteLater();
    m_client.clear();
}

void ServerAPI::stopTimers()
{
    m_sessionRestartTimer->stop();
    m_followUpTimer->stop();
}

void ServerAPI::startRun(StartRequest request)
{
    assertGuiThread("startRun");
    if (m_stoppedForQuit) {
        VLOG_D(QStringLiteral("sync request ignored: the program is quitting"));
        return;
    }
    if (m_syncInProgress) {
        // One follow-up run, always a full one, whatever this request asked for.
        m_pendingSync = true;
        m_pendingNeedFullSync = true;
        return;
    }
    if (!m_hooks.run.makeTransport) {
        if (!m_warnedNoTransport)
            VLOG_W(QStringLiteral("sync request ignored: no transport for the sync messages"));
        m_warnedNoTransport = true;
        return;
    }
    // This run stands in for a follow-up that waits after a failure.
    if (m_followUpTimer->isActive()) {
        m_followUpTimer->stop();
        request.needFullSync = request.needFullSync || m_pendingNeedFullSync;
    }

    setSyncInProgress(true);
    m_pendingSync = false;
    m_pendingNeedFullSync = false;
    m_runIsRetry = request.retryAfterFailure;
    m_goToTaskListDropped = false;

    if (m_pendingGoToTaskList) {
        m_pendingGoToTaskList = false;
        VLOG_D(QStringLiteral("goToTaskList = pendingGoToTaskList"));
        request.goToTaskList = true;
    }
    if (request.clearDatas && m_hooks.clearNotificationFeed)
        m_hooks.clearNotificationFeed();

    std::shared_ptr<SyncChangeList> changes
        = m_hooks.makeChangeList ? m_hooks.makeChangeList() : nullptr;

    SDSync::Params params;
    params.uidSession = getSessionUid();
    params.login = std::move(request.login);
    params.password = std::move(request.password);
    params.goToTaskList = request.goToTaskList;
    params.needFullSync = request.needFullSync;
    params.createSessionSuccessBlock = std::move(request.createSessionSuccessBlock);
    params.verifyUserSuccessBlock = std::move(request.verifyUserSuccessBlock);
    params.createSessionErrorBlock = std::move(request.createSessionErrorBlock);
    params.watchedDeletions = m_watchedDeletions;

    auto *run = new SDSync(SDSync::resolved(m_hooks.run), std::move(params), std::move(changes));
    m_current = run;

    if (!m_thread) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("Sync queue"));
        m_thread->start();
    }
    run->moveToThread(m_thread.get());
    // Both queued to this object, so a session id the run reports arrives before its end.
    connect(
        run, &SDSync::sessionIdChanged, this,
        [this](const QString &uidSession) { setUidSessionNow(uidSession); }, Qt::QueuedConnection);
    // Guarded: a run dropped by joinRunThread() is gone before its end is told here.
    connect(
        run, &SDSync::finished, this,
        [this, guard = QPointer<SDSync>(run)]() {
            if (guard)
                onRunFinished(guard.data());
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(run, &SDSync::start, Qt::QueuedConnection);
    VLOG_I(QStringLiteral("sync queue: 1 run"));
}

void ServerAPI::onRunFinished(SDSync *run)
{
    if (run != m_current.data()) {
        VLOG_E(QStringLiteral("the end of a sync run that is not the current one is ignored"));
        run->deleteLater();
        return;
    }
    finishSync(*run);
    run->deleteLater();
}

void ServerAPI::finishSync(SDSync &run)
{
    assertGuiThread("finishSync");

    if (m_hooks.rebuildReminders)
        QMetaObject::invokeMethod(this, m_hooks.rebuildReminders, Qt::QueuedConnection);

    bool networkFailure = false;
    bool stopSyncing = false;
    bool failedRun = false;
    Reachability reachability = m_reachability;
    if (const std::optional<Error> error = run.error()) {
        VLOG_E(QStringLiteral("finish sync with error: %1").arg(error->code));
        const bool earlyEnd = error->domain == SDSync::kErrorDomain;
        failedRun = true;
        if (!earlyEnd && isNetworkFailure(error->code)) {
            postToast(m_notifications, "STR_NETWORK_CONNECTION_ERROR");
            networkFailure = true;
            reachability = Reachability::NoNetwork;
        } else if (!earlyEnd && isServerUnreachable(*error)) {
            // Told like a missing network, or the window would say nothing at all while the
            // server is away; the quiet retries that follow say nothing more.
            if (!m_runIsRetry)
                postToast(m_notifications, "STR_SERVER_UNREACHABLE");
            reachability = Reachability::ServerUnreachable;
        } else if (!earlyEnd) {
            reachability = Reachability::Reachable; // it answered, with an error
        }
        if (!earlyEnd && error->code == kInvalidNameOrPassword) {
            stopSyncing = true;
            m_pendingSync = false;
            m_pendingNeedFullSync = false;
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    logoutStopSync();
                    forgetCredentials();
                    if (m_hooks.signedOut)
                        m_hooks.signedOut();
                },
                Qt::QueuedConnection);
            if (m_hooks.requestSignIn)
                m_hooks.requestSignIn();
        } else if (earlyEnd && error->code == SDSync::NoCredentials
            && !defaults().stringValue(K::Login).value_or(QString()).isEmpty()) {
            // The account is known but its password did not outlive the last run (without a
            // keyring it is held in memory only): only the person can give it again. The local
            // data stays for the same account's sign-in, and no run starts until then.
            stopSyncing = true;
            m_pendingSync = false;
            if (m_hooks.requestSignIn)
                m_hooks.requestSignIn();
        } else if (!earlyEnd && error->code == kInvalidSession) {
            forgetSession();
            m_pendingSync = true;
            dropClient();
            m_pendingNeedFullSync = true;
            m_sessionRestartTimer->start(m_delays.sessionRestart);
            // The new session is the cure: its run starts at once, without the failure pause.
            failedRun = false;
        } else if (!earlyEnd && run.isFullSync()) {
            // Whatever made the run full (asked for, no session, a download still pending), a
            // failed one is repeated as a full one: an incremental run cannot bring what it
            // missed.
            m_pendingSync = true;
            dropClient();
            m_pendingNeedFullSync = true;
        } else if (!earlyEnd && error->kind == Error::Kind::Database) {
            // The server's changes could not be stored here (a full disk, a locked database):
            // the server keeps what the session has not acknowledged, and the run is tried again
            // after the failure pause until they are stored, without waiting for a request.
            m_pendingSync = true;
        }
        m_pendingGoToTaskList = run.goToTaskList() && !m_goToTaskListDropped;
    } else if (!run.wasCancelled()) {
        reachability = Reachability::Reachable;
        defaults().setValue(m_clock.now(), K::lastSyncDate);
        m_watchedDeletions = run.watchedDeletions();
        if (run.removalsDropped() > 0) {
            // The server did not confirm deletions made here: it kept those records or deleted
            // them without saying so. A full run brings back the copies it kept (no change feed
            // carries a record the server did not change) and settles which it was.
            m_pendingSync = true;
            m_pendingNeedFullSync = true;
        }
        // Only a record that really came back is told, by name, and only once.
        const QString kept = UnconfirmedDeletions::message(run.deletionsKeptByServer());
        if (!kept.isEmpty())
            m_notifications.post(QString(NotificationName::showToastNotification), {},
                { { QString(kShowToastTitleKey), kept } });
        // Every change stored here before this run built its upload has been sent: nothing
        // waits for the server unless a row was stored since (while the upload went, during the
        // rest of the run) or a further run is asked for.
        UnsentChangesMark *mark = queue() ? queue()->unsentChanges() : nullptr;
        if (mark && !m_pendingSync && run.unsentGenerationSent())
            static_cast<void>(mark->clearIfNothingStoredSince(*run.unsentGenerationSent()));
    }
    setReachability(reachability);
    if (failedRun)
        ++m_failuresInARow;
    else if (!run.wasCancelled())
        m_failuresInARow = 0;

    if (const std::shared_ptr<SyncChangeList> changes = run.changingList())
        changes->finishNotify();

    m_current.clear();
    setSyncInProgress(false);

    // A sign-out waiting for this run; it may ask for a run of its own.
    std::vector<std::function<void()>> handlers;
    handlers.swap(m_cancelCompleteHandlers);
    for (const auto &handler : handlers)
        handler();

    // Waiting photos call for another run only when runs have a photo step to fetch them;
    // without one the runs would follow each other for ever.
    // Counted by the run on its own thread as it ended: the GUI thread never waits on the
    // database queue.
    const bool photosWait = m_hooks.run.downloadPhotos && run.photosWaitingAtEnd();
    const bool wanted = !networkFailure && !stopSyncing && (m_pendingSync || photosWait);
    if (wanted) {
        if (m_hooks.signInWindowLoaded && m_hooks.signInWindowLoaded()) {
            VLOG_D(QStringLiteral("follow-up sync waits: the sign-in window is loaded"));
        } else if (failedRun) {
            scheduleFailureFollowUp();
        } else {
            StartRequest request;
            request.needFullSync = m_pendingNeedFullSync;
            request.clearDatas = false;
            startRun(std::move(request));
        }
    } else {
        m_notifications.post(QString(NotificationName::syncCompleted));
        if (m_hooks.waitingForPushData && m_hooks.waitingForPushData())
            m_notifications.post(QString(NotificationName::allDatasForPushWasDownload));
        if (getSessionUid() && m_hooks.notifyNotificationFeed)
            QMetaObject::invokeMethod(this, m_hooks.notifyNotificationFeed, Qt::QueuedConnection);
    }

    const std::optional<QString> session = getSessionUid();
    if (!hasClient() && session)
        testAddConnectionForSession(*session);
    else
        VLOG_V(QStringLiteral("no real-time connection needed"));
    // The account's full download may have been applied by this run.
    Q_EMIT connectionStateChanged();
}

void ServerAPI::scheduleFailureFollowUp()
{
    using std::chrono::milliseconds;
    milliseconds delay = m_delays.failureFollowUp;
    // A server that does not answer at all is asked again at the same pace, however long it is
    // away: the retry is how its return is found when no real-time channel is open, and a
    // refused connection costs it nothing. A server that answers with failures is left alone
    // longer each time.
    const bool unreachable = m_reachability == Reachability::ServerUnreachable;
    for (int i = 1; !unreachable && i < m_failuresInARow && delay < m_delays.failureFollowUpMax;
         ++i)
        delay *= 2;
    delay = std::min(delay, m_delays.failureFollowUpMax);
    VLOG_I(QStringLiteral("follow-up sync after a failure in %1 ms").arg(delay.count()));
    m_followUpTimer->start(delay);
}

void ServerAPI::startFollowUp()
{
    if (m_hooks.signInWindowLoaded && m_hooks.signInWindowLoaded())
        return;
    StartRequest request;
    request.needFullSync = m_pendingNeedFullSync;
    request.clearDatas = false;
    request.retryAfterFailure = true;
    startRun(std::move(request));
}

void ServerAPI::cancelSync(std::function<void()> completeHandler)
{
    assertGuiThread("cancelSync");
    dropGoToTaskList();
    cancelRun(std::move(completeHandler));
}

void ServerAPI::dropGoToTaskList()
{
    // A sign-in run that failed owes the main window to the next run; once the account is left
    // (a sign-out, another account's sign-in), that run may be a hand-over's or another
    // account's, and would open the main window in the middle of it.
    m_pendingGoToTaskList = false;
    m_goToTaskListDropped = !m_current.isNull();
}

void ServerAPI::cancelRun(std::function<void()> completeHandler)
{
    setUidSessionNow(std::nullopt);
    stopTimers();
    if (!m_current || !m_current->isExecuting()) {
        if (completeHandler)
            completeHandler();
        return;
    }
    m_cancelCompleteHandlers.push_back([this, completeHandler = std::move(completeHandler)]() {
        // The run may have reported its session id after the cancel.
        setUidSessionNow(std::nullopt);
        if (completeHandler)
            completeHandler();
    });
    m_current->cancel();
}

void ServerAPI::logoutStopSync()
{
    assertGuiThread("logoutStopSync");
    dropGoToTaskList();
    dropClient();
    setUidSessionNow(std::nullopt);
    stopTimers();
    cancelAllOperationInQueue();
    // The next account's runs have nothing of this one's to watch.
    m_watchedDeletions.clear();
}

void ServerAPI::stopForQuit()
{
    assertGuiThread("stopForQuit");
    m_stoppedForQuit = true;
    m_pendingSync = false;
    dropClient();
    stopTimers();
    if (m_current) {
        VLOG_I(QStringLiteral("quitting: the sync run is cancelled"));
        m_current->cancel();
    }
}

void ServerAPI::cancelAllOperationInQueue()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this]() { cancelAllOperationInQueue(); }, Qt::QueuedConnection);
        return;
    }
    if (m_current)
        m_current->cancel();
}

void ServerAPI::sessionRejected()
{
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // The same session restarts: a sign-in run cut short still opens the main window.
            cancelRun([this]() {
                // The channel still speaks for the dead session: the next session opens anew.
                dropClient();
                forgetSession();
                m_pendingSync = true;
                m_pendingNeedFullSync = true;
                m_sessionRestartTimer->start(m_delays.sessionRestart);
            });
        },
        Qt::QueuedConnection);
}

void ServerAPI::setPause()
{
    assertGuiThread("setPause");
    if (m_current)
        m_current->setPause();
}

void ServerAPI::clearPause()
{
    assertGuiThread("clearPause");
    if (m_current)
        m_current->clearPause();
}

void ServerAPI::testAddConnectionForSession(const QString &uidSession)
{
    assertGuiThread("testAddConnectionForSession");
    if (!m_hooks.openChannel) {
        VLOG_V(QStringLiteral("no real-time channel to open"));
        return;
    }
    dropClient();
    std::unique_ptr<QObject> channel = m_hooks.openChannel(uidSession);
    if (!channel)
        return;
    channel->setParent(this);
    m_client = channel.release();
}

std::optional<QString> ServerAPI::deviceToken()
{
    std::lock_guard lock(deviceTokenMutex());
    return deviceTokenStorage();
}

void ServerAPI::setDeviceToken(const std::optional<QString> &token)
{
    std::lock_guard lock(deviceTokenMutex());
    deviceTokenStorage() = token;
}

} // namespace velmora
