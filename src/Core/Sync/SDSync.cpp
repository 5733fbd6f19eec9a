#include "Core/Sync/SDSync.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/UnsentChangesMark.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SyncChangeList.h"
#include "Core/Task/Task.h"
#include "Core/Utils/FreedMemory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <mutex>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

// Free memory the heap may keep after a run before the run's end gives it back; a resting
// program holds about a megabyte.
constexpr std::size_t kHeldAfterRun = 16 * 1024 * 1024;

std::mutex &currentUserEmailMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString> &currentUserEmailStorage()
{
    static std::optional<QString> email;
    return email;
}

// A stored or passed text counts only when it is not empty: the sign-in pages empty the session
// id so that the next run creates a session.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

QString describe(const Error &error)
{
    return QStringLiteral("%1 %2 %3").arg(error.domain).arg(error.code).arg(error.detail);
}

} // namespace

SDSync::SDSync(Environment environment, Params params, std::shared_ptr<SyncChangeList> changingList,
    QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_params(std::move(params))
    , m_changingList(std::move(changingList))
    , m_goToTaskList(m_params.goToTaskList)
    , m_watchedDeletions(m_params.watchedDeletions)
{
    Q_ASSERT(m_env.defaults);
    m_params.uidSession = nonEmpty(m_params.uidSession);
    // A stored session id is the one the last CreateSession gave; it wins over the one held in
    // memory, which may be older.
    if (const auto stored = nonEmpty(m_env.defaults->stringValue(K::uidSession)))
        m_params.uidSession = stored;
    if (m_params.uidSession)
        Log::registerSecret(*m_params.uidSession);
    if (m_params.password)
        Log::registerSecret(*m_params.password);
}

SDSync::~SDSync() = default;

SDSync::Environment SDSync::resolved(Environment environment)
{
    if (!environment.defaults)
        environment.defaults = &SDUserDefaults::shared();
    if (!environment.queue)
        environment.queue = DatabaseSetup::dbQueue();
    if (!environment.syncSettings)
        environment.syncSettings = &SDSyncSettings::shared();
    return environment;
}

const std::vector<SDSync::Step> &SDSync::fullSteps()
{
    static const std::vector<Step> steps { Step::createSession, Step::verifyUser, Step::processAll,
        Step::putAll, Step::downloadPhotos, Step::uploadFiles };
    return steps;
}

const std::vector<SDSync::Step> &SDSync::incrementalSteps()
{
    static const std::vector<Step> steps { Step::verifyUser, Step::createUsers, Step::processAll,
        Step::getSessionChanges, Step::clearSessionChanges, Step::putAll, Step::downloadPhotos,
        Step::uploadFiles };
    return steps;
}

QString SDSync::stepName(Step step)
{
    switch (step) {
    case Step::createSession:
        return QStringLiteral("createSession");
    case Step::verifyUser:
        return QStringLiteral("verifyUser");
    case Step::createUsers:
        return QStringLiteral("createUsers");
    case Step::processAll:
        return QStringLiteral("processAll");
    case Step::getSessionChanges:
        return QStringLiteral("getSessionChanges");
    case Step::clearSessionChanges:
        return QStringLiteral("clearSessionChanges");
    case Step::putAll:
        return QStringLiteral("putAll");
    case Step::downloadPhotos:
        return QStringLiteral("downloadPhotos");
    case Step::uploadFiles:
        return QStringLiteral("uploadFiles");
    }
    return {};
}

std::optional<QString> SDSync::currentUserEmail()
{
    std::lock_guard lock(currentUserEmailMutex());
    return currentUserEmailStorage();
}

void SDSync::setCurrentUserEmail(const std::optional<QString> &email)
{
    std::lock_guard lock(currentUserEmailMutex());
    currentUserEmailStorage() = email;
}

void SDSync::cancel()
{
    m_cancelled.store(true);
}

void SDSync::setPause()
{
    VLOG_D(QStringLiteral("set pause"));
    if (m_env.pauseApplier)
        m_env.pauseApplier(true);
}

void SDSync::clearPause()
{
    VLOG_D(QStringLiteral("clear pause"));
    if (m_env.pauseApplier)
        m_env.pauseApplier(false);
}

void SDSync::start()
{
    if (m_started) {
        VLOG_E(QStringLiteral("a sync run was started twice; the second start is ignored"));
        return;
    }
    m_started = true;

    if (!m_params.login)
        m_params.login = m_env.defaults->stringValue(K::Login);
    setCurrentUserEmail(m_params.login);

    VLOG_D(QStringLiteral("start sync"));
    m_env.defaults->setValue(
        SDLocalization::localizedStringForKey(QStringLiteral("STR_SYNC_PROCESS")), K::lastSyncDate);

    if (isCancelled()) {
        end();
        return;
    }

    // A session whose full download never completed (the run that made it failed, was
    // cancelled or the program quit) may have a change feed that lacks everything older than
    // the session: only a full download brings the account's records then.
    // A database rebuilt after damage holds only what was not yet sent: the account comes back
    // whole with a full download, however many runs it takes.
    const bool fullSyncPending = m_env.defaults->boolValue(K::fullSyncPending)
        || m_env.defaults->boolValue(K::accountReloadPending);
    if (m_params.uidSession && !m_params.needFullSync && !fullSyncPending) {
        m_isFullSync = false;
        m_steps = incrementalSteps();
        Q_EMIT sessionIdChanged(*m_params.uidSession);
    } else {
        if (m_params.uidSession && !m_params.needFullSync)
            VLOG_I(QStringLiteral("the session's full download never completed: full sync"));
        m_isFullSync = true;
        m_steps = fullSteps();
    }

    m_network = new QNetworkAccessManager(this);
    if (m_env.makeTransport)
        m_transport = m_env.makeTransport(*m_network);
    if (m_transport) {
        // A cancel (sign-out, quit) also abandons a change document being applied: its
        // transaction would otherwise hold the database queue for as long as a large document
        // takes, and the screens' writes wait behind it.
        QPointer<SDSync> self(this);
        const std::atomic_bool *cancelled = &m_cancelled;
        m_transport->setStopCheck([self, cancelled]() { return !self || cancelled->load(); });
    }
    if (!m_transport) {
        endedEarly(NoTransport, QStringLiteral("no transport for the sync messages"));
        end();
        return;
    }
    runNextStep();
}

void SDSync::runNextStep()
{
    if (m_nextStep >= m_steps.size()) {
        VLOG_D(QStringLiteral(">>>>>>>>success sync<<<<<<<<<"));
        dropUnconfirmedRemovals();
        end();
        return;
    }
    const Step step = m_steps[m_nextStep++];
    VLOG_D(stepName(step));
    perform(step, [this](bool goOn) { afterStep(goOn); });
}

void SDSync::afterStep(bool goOn)
{
    if (!goOn || isCancelled()) {
        end();
        return;
    }
    runNextStep();
}

void SDSync::end()
{
    if (m_ended.load())
        return;
    // Counted here, on the run's thread, for the scheduler's follow-up decision.
    if (m_env.downloadPhotos && m_env.queue)
        m_photosWaitingAtEnd = photosWaiting(*m_env.queue);
    if (m_env.queue)
        m_env.queue->sync([](Database &db) { db.releaseCachedPages(); });
    // A run of documents each too small to give back what it freed (a relaunch's changes, its
    // uploads' replies) may still have freed tens of megabytes in all, which the heap would keep
    // while the program rests. The run's thread is never the GUI thread.
    if (FreedMemory::releaseIfHolding(kHeldAfterRun))
        VLOG_D(QStringLiteral("the sync run's freed memory was given back"));
    m_ended.store(true);
    Q_EMIT finished();
}

void SDSync::dropUnconfirmedRemovals()
{
    // A deletion holds back the server's copies of its record only while a run that sent it is
    // under way: this one ended well, so the server has answered it. Kept longer, an unconfirmed
    // one (the server withheld the confirmation or refused the deletion) would hide a record the
    // server and every other computer keep, for good, and go out with every run. Whether the
    // server kept the record shows only when a later run brings it back: it is watched till then.
    if (!m_env.queue || m_error || isCancelled()
        || (m_removalsSent.empty() && m_params.watchedDeletions.empty()))
        return;
    const bool fullRun = m_isFullSync;
    const std::vector<UnconfirmedDeletions::Record> watched = m_params.watchedDeletions;
    const std::vector<SyncTransport::RemovalsSent> &sent = m_removalsSent;
    struct Settled
    {
        UnconfirmedDeletions::Checked checked;
        std::vector<UnconfirmedDeletions::Record> letGo;
    };
    const Result<Settled> settled = m_env.queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<Settled> {
            Settled done;
            // The records watched before this run first: those this run lets go cannot be back
            // yet (their deletion held the server's copies back until now).
            Result<UnconfirmedDeletions::Checked> checked
                = UnconfirmedDeletions::check(tx, watched, fullRun);
            if (!checked.ok())
                return checked.error();
            done.checked = std::move(*checked);
            Result<std::vector<UnconfirmedDeletions::Record>> letGo
                = UnconfirmedDeletions::letGo(tx, sent);
            if (!letGo.ok())
                return letGo.error();
            done.letGo = std::move(*letGo);
            return done;
        });
    });
    if (!settled.ok()) {
        // The removals stay and go out again with the next run, which decides anew; the watch
        // goes on as it was.
        VLOG_W(QStringLiteral("unconfirmed removals kept: ") + settled.error().detail);
        return;
    }
    m_deletionsKept = settled->checked.back;
    m_watchedDeletions = settled->checked.waiting;
    m_watchedDeletions.insert(
        m_watchedDeletions.end(), settled->letGo.begin(), settled->letGo.end());
    m_removalsDropped = int(settled->letGo.size());
    if (m_removalsDropped > 0)
        VLOG_W(QStringLiteral("the server did not confirm %1 removals sent by this run; the "
                              "server's copies win")
                   .arg(m_removalsDropped));
    if (!m_deletionsKept.isEmpty())
        VLOG_I(
            QStringLiteral("the server kept %1 records deleted here").arg(m_deletionsKept.size()));
}

bool SDSync::photosWaiting(DbQueue &queue)
{
    // The flag of a photo that waits for its download (USER_PHOTO_FLAG's NEED_DOWNLOAD).
    constexpr int kPhotoNeedDownload = 2;
    Result<QVariant> count = queue.sync([](Database &database) {
        return database.fetchValue(
            QStringLiteral("SELECT COUNT(*) FROM UserPhotos t left join Users customer on "
                           "customer.login = (SELECT email from Employees WHERE email = "
                           "customer.login) WHERE flag = ? AND error_code = 0 AND t.userUid = "
                           "customer.uid"),
            { kPhotoNeedDownload });
    });
    if (!count.ok()) {
        VLOG_E(QStringLiteral("error: ") + count.error().detail);
        return false;
    }
    const bool need = count->toLongLong() > 0;
    if (need)
        VLOG_V(QStringLiteral("need download photos"));
    return need;
}

void SDSync::perform(Step step, StepDone done)
{
    switch (step) {
    case Step::createSession:
        return createSession(std::move(done));
    case Step::verifyUser:
        return verifyUser(std::move(done));
    case Step::createUsers:
        return createUsersStep(std::move(done));
    case Step::processAll:
        return processAll(std::move(done));
    case Step::getSessionChanges:
        return getSessionChanges(std::move(done));
    case Step::clearSessionChanges:
        return clearSessionChanges(std::move(done));
    case Step::putAll:
        return putAll(std::move(done));
    case Step::downloadPhotos:
        return downloadPhotos(std::move(done));
    case Step::uploadFiles:
        return uploadFiles(std::move(done));
    }
}

template <typename T>
SyncTransport::Completion<T> SDSync::onRunThread(std::function<void(Result<T>)> handler)
{
    QPointer<SDSync> self(this);
    auto called = std::make_shared<std::atomic_bool>(false);
    return [self, called, handler = std::move(handler)](Result<T> result) {
        if (called->exchange(true)) {
            VLOG_E(QStringLiteral("a sync message completed twice; the second completion is "
                                  "ignored"));
            return;
        }
        if (!self)
            return;
        // Queued even on the run's thread: the step goes on after the transport call returned,
        // never inside it.
        QMetaObject::invokeMethod(
            self.data(), [handler, result = std::move(result)]() { handler(result); },
            Qt::QueuedConnection);
    };
}

std::function<void()> SDSync::onRunThread(std::function<void()> handler)
{
    QPointer<SDSync> self(this);
    auto called = std::make_shared<std::atomic_bool>(false);
    return [self, called, handler = std::move(handler)]() {
        if (called->exchange(true)) {
            VLOG_E(QStringLiteral("a sync transfer step completed twice; the second completion "
                                  "is ignored"));
            return;
        }
        if (self)
            QMetaObject::invokeMethod(self.data(), handler, Qt::QueuedConnection);
    };
}

void SDSync::postToGui(std::function<void()> work) const
{
    if (!work)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void SDSync::failedWithCallerCallback(const Error &error)
{
    const ErrorCallback callback = std::move(m_params.createSessionErrorBlock);
    m_params.createSessionErrorBlock = nullptr;
    m_params.createSessionSuccessBlock = nullptr;
    m_params.verifyUserSuccessBlock = nullptr;
    if (callback)
        callback(error);
    failed(error);
}

void SDSync::failed(const Error &error)
{
    if (isCancelled() && error.kind == Error::Kind::Cancelled) {
        // Stopped by the cancel itself (an abandoned change document): a cancel, not a failure.
        VLOG_I(QStringLiteral("sync run cancelled: ") + error.detail);
        return;
    }
    m_error = error;
    VLOG_E(QStringLiteral("failed sync withError: ") + describe(error));
    // A sign-in run that fails while an account is stored lets the user go on with the local
    // data.
    if (m_goToTaskList && m_env.defaults->value(K::Login).isValid()) {
        m_goToTaskList = false;
        postToGui(m_env.showMainWindow);
    }
    cancel();
}

void SDSync::endedEarly(EarlyEndCode code, const QString &why)
{
    VLOG_E(why);
    m_error = Error::inDomain(Error::Kind::Other, QString(kErrorDomain), code, why);
}

void SDSync::createSession(StepDone done)
{
    const auto appleId = nonEmpty(m_env.defaults->stringValue(K::uniqueAppleIDIdentifier));
    if ((!m_params.login || !m_params.password) && !appleId) {
        m_params.login = m_env.defaults->stringValue(K::Login);
        m_params.password = m_env.defaults->stringValue(K::Password);
        if (!m_params.login || !m_params.password) {
            endedEarly(NoCredentials, QStringLiteral("login == nil || password == nil"));
            done(false);
            return;
        }
    }

    // A stored provider identifier wins over a login and password.
    SyncTransport::CreateSessionRequest request;
    if (appleId) {
        request.appleId = appleId;
    } else {
        request.login = m_params.login;
        request.password = m_params.password;
    }

    m_transport->createSession(request,
        onRunThread<SyncTransport::CreateSessionReply>(
            [this, done](Result<SyncTransport::CreateSessionReply> result) {
                if (result.ok()) {
                    m_params.uidSession = nonEmpty(result->uidSession);
                    if (m_params.uidSession) {
                        // Marked before the new id is stored or told to the scheduler, so that
                        // no later run goes incremental on it before its full download.
                        m_env.defaults->setValue(true, K::fullSyncPending);
                        Log::registerSecret(*m_params.uidSession);
                        Q_EMIT sessionIdChanged(*m_params.uidSession);
                    }
                    const ReplyCallback callback = std::move(m_params.createSessionSuccessBlock);
                    m_params.createSessionSuccessBlock = nullptr;
                    if (callback)
                        callback(result->reply);
                    // The callback may have wiped the previous account's data, settings
                    // included: the new session still owes its full download.
                    if (callback && m_params.uidSession)
                        m_env.defaults->setValue(true, K::fullSyncPending);
                    if (callback && m_env.wipePending && m_env.wipePending()) {
                        endedEarly(WipePending,
                            QStringLiteral("the previous account's data is still to be wiped: "
                                           "the run goes no further"));
                        done(false);
                        return;
                    }
                } else {
                    failedWithCallerCallback(result.error());
                }

                if (isCancelled()) {
                    done(false);
                    return;
                }
                if (!m_params.uidSession) {
                    endedEarly(NoSession, QStringLiteral("uid_session == nil"));
                    done(false);
                    return;
                }
                m_env.defaults->setValue(*m_params.uidSession, K::uidSession);
                done(true);
            }));
}

void SDSync::verifyUser(StepDone done)
{
    if (!m_params.uidSession) {
        endedEarly(NoSession, QStringLiteral("verifyUser without a session id"));
        done(false);
        return;
    }
    m_transport->verifyUser(*m_params.uidSession,
        onRunThread<SyncTransport::Reply>([this, done](Result<SyncTransport::Reply> result) {
            if (result.ok()) {
                const ReplyCallback callback = std::move(m_params.verifyUserSuccessBlock);
                m_params.verifyUserSuccessBlock = nullptr;
                if (callback)
                    callback(*result);
                m_params.createSessionErrorBlock = nullptr;
            } else {
                failedWithCallerCallback(result.error());
            }
            done(true);
        }));
}

void SDSync::createUsersStep(StepDone done)
{
    if (!m_env.queue) {
        VLOG_E(QStringLiteral("createUsers: no database"));
        done(true);
        return;
    }
    Result<int> created = createUsers(*m_env.queue);
    if (!created.ok())
        VLOG_E(QStringLiteral("createUsers: users not inserted: ") + created.error().detail);
    else if (*created > 0)
        VLOG_D(QStringLiteral("createUsers: %1 users inserted").arg(*created));
    // A missing user row only delays the employee's photo; the exchange still goes on.
    done(true);
}

void SDSync::processAll(StepDone done)
{
    if (!m_params.uidSession) {
        endedEarly(NoSession, QStringLiteral("processAll without a session id"));
        done(false);
        return;
    }
    // Read before the body is built: the removals of files stored later wait for the next run.
    if (const UnsentChangesMark *unsent = m_env.queue ? m_env.queue->unsentChanges() : nullptr)
        m_changeListGenerationSent = unsent->changeListGeneration();
    m_transport->processAll(*m_params.uidSession, m_isFullSync, m_changingList.get(),
        onRunThread<SyncTransport::ChangeDocumentResult>(
            [this, done](Result<SyncTransport::ChangeDocumentResult> result) {
                if (!result.ok()) {
                    failedWithCallerCallback(result.error());
                    done(true);
                    return;
                }
                m_removalsSent.insert(
                    m_removalsSent.end(), result->removalsSent.begin(), result->removalsSent.end());
                if (m_isFullSync
                    && (m_env.defaults->boolValue(K::fullSyncPending)
                        || m_env.defaults->boolValue(K::accountReloadPending))) {
                    // The whole account is here now; the session's feed brings the rest.
                    m_env.defaults->setDic({ { K::fullSyncPending, QVariant() },
                        { K::accountReloadPending, QVariant() } });
                }
                done(true);
            }));
}

void SDSync::getSessionChanges(StepDone done)
{
    m_sessionStrOrder.reset();
    if (!m_params.uidSession) {
        endedEarly(NoSession, QStringLiteral("getSessionChanges without a session id"));
        done(false);
        return;
    }
    m_transport->getSessionChanges(*m_params.uidSession, m_changingList.get(),
        onRunThread<SyncTransport::ChangeDocumentResult>(
            [this, done](Result<SyncTransport::ChangeDocumentResult> result) {
                if (result.ok())
                    m_sessionStrOrder = result->strOrder;
                else
                    failed(result.error());
                done(true);
            }));
}

void SDSync::clearSessionChanges(StepDone done)
{
    if (!m_sessionStrOrder) {
        endedEarly(NoOrderMark, QStringLiteral("self.session_str_order == nil"));
        done(false);
        return;
    }
    if (!m_params.uidSession) {
        endedEarly(NoSession, QStringLiteral("clearSessionChanges without a session id"));
        done(false);
        return;
    }
    m_transport->clearSessionChanges(*m_params.uidSession, *m_sessionStrOrder, m_changingList.get(),
        onRunThread<void>([this, done](Result<void> result) {
            if (!result.ok())
                failed(result.error());
            m_sessionStrOrder.reset();
            done(true);
        }));
}

void SDSync::putAll(StepDone done)
{
    if (!m_params.uidSession) {
        endedEarly(NoSession, QStringLiteral("putAll without a session id"));
        done(false);
        return;
    }
    // Read before the body is built: a settings change made later keeps its upload mark, and a
    // row not yet sent that is stored later keeps the database's mark up.
    const quint64 settingsGeneration
        = m_env.syncSettings ? m_env.syncSettings->uploadGeneration() : 0;
    // A removal of a file stored since the change list was built went with neither message:
    // the mark stays up for it.
    const UnsentChangesMark *unsent = m_env.queue ? m_env.queue->unsentChanges() : nullptr;
    const std::optional<quint64> unsentGeneration
        = unsent && m_changeListGenerationSent == unsent->changeListGeneration()
        ? std::optional<quint64>(unsent->generation())
        : std::nullopt;
    m_transport->putAll(*m_params.uidSession, m_isFullSync, m_changingList.get(),
        onRunThread<SyncTransport::PutAllResult>(
            [this, done, settingsGeneration, unsentGeneration](
                Result<SyncTransport::PutAllResult> result) {
                if (!result.ok()) {
                    // The marks stay: the next upload sends the same rows and settings again.
                    failed(result.error());
                    done(true);
                    return;
                }
                // The server has the rows it asked for again; only now may their marks go.
                for (const SyncTransport::ForcedSend &forced : result->forcedSends) {
                    if (!forced.meta || forced.uids.isEmpty())
                        continue;
                    if (m_env.queue)
                        (void)forced.meta->clearNeedSendObject(*m_env.queue, forced.uids);
                    // (a failure is logged by clearNeedSendObject; the rows are sent once more)
                }
                if (m_env.syncSettings)
                    m_env.syncSettings->markUploaded(settingsGeneration);
                m_unsentGenerationSent = unsentGeneration;
                m_removalsSent.insert(m_removalsSent.end(), result->document.removalsSent.begin(),
                    result->document.removalsSent.end());
                done(true);
            }));
}

SDSync::TransferContext SDSync::transferContext()
{
    TransferContext context;
    context.uidSession = m_params.uidSession.value_or(QString());
    context.network = m_network;
    QPointer<SDSync> self(this);
    const std::atomic_bool *cancelled = &m_cancelled;
    // The flag lives as long as the run; a step that outlives it sees a cancel.
    context.isCancelled = [self, cancelled]() { return !self || cancelled->load(); };
    return context;
}

void SDSync::downloadPhotos(StepDone done)
{
    if (m_goToTaskList) {
        VLOG_D(QStringLiteral("goToTaskList step 1"));
        SDUserDefaults *defaults = m_env.defaults;
        const auto takeSignInNow = m_env.takeSignInNow;
        const auto setShowStartupWizard = m_env.setShowStartupWizard;
        const auto showMainWindow = m_env.showMainWindow;
        // Read here, on the run's thread: the GUI thread only decides.
        const bool noOwnRecords = m_env.queue && hasNoOwnRecords(*m_env.queue);
        postToGui([defaults, noOwnRecords, takeSignInNow, setShowStartupWizard]() {
            if (takeSignInNow && takeSignInNow()) {
                if (firstRunCheck(*defaults, noOwnRecords) && setShowStartupWizard)
                    setShowStartupWizard();
            }
        });
        postToGui([showMainWindow]() {
            VLOG_D(QStringLiteral("goToTaskList step 2"));
            if (showMainWindow)
                showMainWindow();
        });
    }
    if (!m_env.downloadPhotos) {
        done(true);
        return;
    }
    m_env.downloadPhotos(transferContext(), onRunThread([done]() { done(true); }));
}

void SDSync::uploadFiles(StepDone done)
{
    if (!m_env.uploadFiles) {
        done(true);
        return;
    }
    m_env.uploadFiles(transferContext(), onRunThread([done]() { done(true); }));
}

Result<int> SDSync::createUsers(DbQueue &queue)
{
    return queue.sync([](Database &db) -> Result<int> {
        // Failed reads act on what was read, as a fetch that fails yields nothing.
        Result<QStringList> logins = db.fetchStrings(QStringLiteral("select login from users"));
        if (!logins.ok())
            VLOG_E(QStringLiteral("createUsers: users not fetched: ") + logins.error().detail);
        Result<Rows> employees = db.fetchAll(
            QStringLiteral("select email, name from employees where isCurrentUser = 0"));
        if (!employees.ok())
            VLOG_E(
                QStringLiteral("createUsers: employees not fetched: ") + employees.error().detail);

        Result<QVariant> maxOrder
            = db.fetchValue(QStringLiteral("select max(orderInt) from users"));
        if (!maxOrder.ok() || !maxOrder->isValid() || maxOrder->isNull())
            return 0;
        const qint64 base = maxOrder->toLongLong();
        if (!employees.ok() || employees->empty())
            return 0;

        QSet<QString> known;
        if (logins.ok())
            known = QSet<QString>(logins->cbegin(), logins->cend());

        return db.transaction([&](Database &tx) -> Result<int> {
            int inserted = 0;
            for (const Row &employee : *employees) {
                const QString email = employee.text(QStringLiteral("email"));
                if (known.contains(email))
                    continue;
                // Two employee rows with one address get one user.
                known.insert(email);
                ++inserted;
                const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                Result<void> r = tx.execute(
                    QStringLiteral(
                        "insert into users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
                    { uid, email, employee.text(QStringLiteral("name")), base + inserted });
                if (!r.ok())
                    return r.error();
            }
            return inserted;
        });
    });
}

bool SDSync::firstRunCheck(SDUserDefaults &defaults, bool noOwnRecords)
{
    if (defaults.stringValue(K::checkWizardShowOrNo) == QStringLiteral("YES"))
        return false;
    defaults.setValue(QStringLiteral("YES"), K::checkWizardShowOrNo);
    return noOwnRecords;
}

bool SDSync::hasNoOwnRecords(DbQueue &queue)
{
    return queue.sync([](Database &db) {
        const auto none = [&db](const EntityWithUid::Meta &meta, const QString &where) {
            Result<bool> r = meta.noRecords(db, where);
            if (!r.ok()) {
                VLOG_E(QStringLiteral("first-run check: ") + r.error().detail);
                return false;
            }
            return *r;
        };
        return none(Task::meta(), QStringLiteral("customerIsCurrentUser"))
            && none(Project::meta(), QStringLiteral("creatorIsCurrentUser"))
            && none(Tag::meta(), QStringLiteral("creatorIsCurrentUser"))
            && none(Marker::meta(), QStringLiteral("creatorIsCurrentUser"));
    });
}

} // namespace velmora
