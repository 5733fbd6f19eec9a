#pragma once

#include "Core/Sync/SyncTransport.h"
#include "Core/Sync/UnconfirmedDeletions.h"
#include "Core/Utils/Result.h"

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmora {

class DbQueue;
class SDSyncSettings;
class SDUserDefaults;
class SyncChangeList;

// One synchronisation with the sync server: a full or an incremental list of steps, performed
// one after another until a step ends the run, a cancel arrives or the list is done.
//
//   full:        createSession, verifyUser, processAll, putAll, downloadPhotos, uploadFiles
//   incremental: verifyUser, createUsers, processAll, getSessionChanges, clearSessionChanges,
//                putAll, downloadPhotos, uploadFiles
//
// A run is incremental when it has a session id, no full sync was asked for and no full
// download is pending ("fullSyncPending": set when CreateSession makes a session;
// "accountReloadPending": set when a damaged database was rebuilt; both cleared when a full
// ProcessAll has been applied). A session id stored in the settings ("uidSession") wins over the
// one the scheduler passes. A run whose upload the server accepted notes how many rows not yet
// sent the database's mark had counted as the upload was built (unsentGenerationSent()).
//
// How a run ends, read by the scheduler after finished():
//   - success: error() absent, not cancelled; the removals its messages sent that the server
//     did not confirm are let go (removalsDropped()) and watched, and the watched records it
//     brought back are named (deletionsKeptByServer());
//   - a failed message: error() holds its error (the caller's error callback ran first when it
//     was still set);
//   - an early end (no credentials, no session id, no order mark from GetSessionChanges):
//     error() holds an error of kErrorDomain, whose codes the scheduler's reactions ignore;
//   - a cancel from outside: error() absent, wasCancelled() true; the message in progress still
//     completes (an upload the server accepted still clears its marks), no further step starts.
//
// Thread: the scheduler creates the run on the GUI thread, moves it to its worker thread and
// invokes start() there. Every step and every transport completion runs on that thread, which
// never waits on the GUI thread: windows are touched through queued calls. cancel(), the pause
// calls and the read-only accessors may be called from any thread; error(), goToTaskList() and
// isFullSync() are meant to be read after finished().
class SDSync : public QObject
{
    Q_OBJECT

public:
    // The domain of the early ends.
    static constexpr QLatin1StringView kErrorDomain { "SDSyncErrorDomain" };
    enum EarlyEndCode : int {
        NoCredentials = 9001, // no login and password and no provider identifier
        NoSession = 9002, // no session id for a step that needs one
        NoOrderMark = 9003, // GetSessionChanges gave no "str_order": local changes not sent
        NoTransport = 9004, // nothing to send the messages with
        WipePending = 9005, // the previous account's data is still to be wiped
    };

    enum class Step {
        createSession,
        verifyUser,
        createUsers,
        processAll,
        getSessionChanges,
        clearSessionChanges,
        putAll,
        downloadPhotos,
        uploadFiles,
    };

    // What a file or photo step gets. The step must call `done` once, on the run's thread, when
    // every transfer has been handled; it stops early when isCancelled() turns true.
    struct TransferContext
    {
        QString uidSession;
        QNetworkAccessManager *network = nullptr;
        std::function<bool()> isCancelled;
    };
    using TransferStep = std::function<void(const TransferContext &, std::function<void()> done)>;

    // What a run reaches outside itself. Null pointers mean the shared instances.
    struct Environment
    {
        SDUserDefaults *defaults = nullptr;
        DbQueue *queue = nullptr;
        SDSyncSettings *syncSettings = nullptr;
        // Called on the run's thread; a run without a transport ends at once (NoTransport).
        SyncTransport::Factory makeTransport;
        // The user photo download and the file/photo upload; absent: the step does nothing.
        TransferStep downloadPhotos;
        TransferStep uploadFiles;
        // GUI thread, queued: bring up the main window.
        std::function<void()> showMainWindow;
        // GUI thread, queued, at the photo step of a sign-in run: answers whether a sign-in has
        // just happened and clears that mark.
        std::function<bool()> takeSignInNow;
        // GUI thread: the first run after a sign-in found an account without data of its own.
        std::function<void()> setShowStartupWizard;
        // Any thread: holds (true) or releases (false) the applier of the document in progress.
        std::function<void(bool paused)> pauseApplier;
        // Any thread: a wipe of the local data was decided and is not done yet. Asked once the
        // sign-in's createSessionSuccessBlock has returned (it wipes the previous account's
        // data): when that wipe was refused, the run ends there (WipePending) instead of
        // applying this account's records over the old rows and sending those as its own.
        std::function<bool()> wipePending;
    };

    using ReplyCallback = std::function<void(const SyncTransport::Reply &)>;
    using ErrorCallback = std::function<void(const Error &)>;

    struct Params
    {
        std::optional<QString> uidSession;
        std::optional<QString> login;
        std::optional<QString> password;
        bool goToTaskList = false;
        bool needFullSync = false;
        // The sign-in's callbacks, run on the run's thread: after a successful CreateSession,
        // after a successful VerifyUser, and at most once for a failure of CreateSession,
        // VerifyUser or ProcessAll before VerifyUser succeeded. The run goes on only when
        // createSessionSuccessBlock has returned, so it may wipe the previous account's data
        // (settings included) before this account's records arrive or are sent.
        ReplyCallback createSessionSuccessBlock;
        ReplyCallback verifyUserSuccessBlock;
        ErrorCallback createSessionErrorBlock;
        // Records earlier runs let go unconfirmed, still watched (see UnconfirmedDeletions).
        std::vector<UnconfirmedDeletions::Record> watchedDeletions;
    };

    // `environment` must have its pointers resolved (see resolved()).
    SDSync(Environment environment, Params params, std::shared_ptr<SyncChangeList> changingList,
        QObject *parent = nullptr);
    ~SDSync() override;

    // Fills the null pointers of `environment` with the shared instances (the queue may stay
    // null when no database is open).
    static Environment resolved(Environment environment);

    // The run's body; call once, on the thread the run lives on.
    Q_INVOKABLE void start();
    // Ends the run at its next step boundary. Any thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    // Whether employees' photos still waited for their download when the run ended (counted
    // then, on the run's thread, when the run has a photo step); read it after finished().
    bool photosWaitingAtEnd() const { return m_photosWaitingAtEnd; }
    // Whether employees' photos wait for their download. Enters the queue; any thread.
    static bool photosWaiting(DbQueue &queue);
    // From construction until finished() has been emitted.
    bool isExecuting() const { return !m_ended.load(); }

    // The database's count of rows not yet sent (UnsentChangesMark::generation()) as the run
    // built the upload the server then accepted: every such row stored before was in it or in
    // the change list before it. None when no upload was accepted, when a row only the change
    // list takes was stored between the two, or when the queue keeps no mark. Read it after
    // finished().
    std::optional<quint64> unsentGenerationSent() const { return m_unsentGenerationSent; }

    // How many removals the run let go at its good end: removals its ProcessAll or PutAll sent
    // that the server neither confirmed nor carried out (it withheld the confirmation or refused
    // the deletion). A deletion waits for the server only until a run that sent it ends; then
    // the server's copy wins, as in any other conflict, and a full run brings it back. Read it
    // after finished().
    int removalsDropped() const { return m_removalsDropped; }
    // At a good end, the watched records (Params::watchedDeletions) stored here again: the
    // server kept them; their names, for the person. Read it after finished().
    const QStringList &deletionsKeptByServer() const { return m_deletionsKept; }
    // The records to watch from now on: those still waiting and those this run let go (all
    // given when the run did not end well). Read it after finished().
    const std::vector<UnconfirmedDeletions::Record> &watchedDeletions() const
    {
        return m_watchedDeletions;
    }

    std::optional<Error> error() const { return m_error; }
    // Cancelled from outside, without a failure of its own.
    bool wasCancelled() const { return isCancelled() && !m_error; }
    // Whether a full sync was asked for.
    bool needFullSync() const { return m_params.needFullSync; }
    bool goToTaskList() const { return m_goToTaskList; }
    // Whether the run took the full list: asked for, no session id, or a full download pending.
    bool isFullSync() const { return m_isFullSync; }
    const std::vector<Step> &steps() const { return m_steps; }
    std::shared_ptr<SyncChangeList> changingList() const { return m_changingList; }

    // Forwarded to the applier; no step waits for a pause. Any thread.
    void setPause();
    void clearPause();

    static const std::vector<Step> &fullSteps();
    static const std::vector<Step> &incrementalSteps();
    static QString stepName(Step step);

    // The e-mail of the signed-in user, written at the start of every run; absent before the
    // first run of the process. Any thread.
    static std::optional<QString> currentUserEmail();
    static void setCurrentUserEmail(const std::optional<QString> &email);

    // Gives every employee of the organisation without a user row one: a new upper-case uid,
    // the e-mail as login, the name as title, and orderInt max + 1, + 2, ... in fetch order.
    // Logins are compared exactly. Nothing is inserted when the users table is empty. Returns
    // how many rows were inserted; the inserts are one transaction.
    static Result<int> createUsers(DbQueue &queue);
    // The first-run check of a sign-in: unless "checkWizardShowOrNo" is "YES", stores "YES"
    // and answers `noOwnRecords`. Enters no queue.
    static bool firstRunCheck(SDUserDefaults &defaults, bool noOwnRecords);
    // Whether the account has no task it authored and no project, tag or marker it created.
    // Enters the queue; any thread.
    static bool hasNoOwnRecords(DbQueue &queue);

Q_SIGNALS:
    // A session id for the scheduler: the run's own at the start of an incremental run, and a
    // new one after CreateSession.
    void sessionIdChanged(const QString &uidSession);
    // The run has ended (emitted once, on the run's thread).
    void finished();

private:
    using StepDone = std::function<void(bool goOn)>;

    void runNextStep();
    void afterStep(bool goOn);
    // At the good end: the removals the run sent and the server did not confirm are let go.
    void dropUnconfirmedRemovals();
    void end();
    void perform(Step step, StepDone done);

    void createSession(StepDone done);
    void verifyUser(StepDone done);
    void createUsersStep(StepDone done);
    void processAll(StepDone done);
    void getSessionChanges(StepDone done);
    void clearSessionChanges(StepDone done);
    void putAll(StepDone done);
    void downloadPhotos(StepDone done);
    void uploadFiles(StepDone done);

    // A failure of CreateSession, VerifyUser or ProcessAll: the sign-in hears of it first.
    void failedWithCallerCallback(const Error &error);
    // Records the failure and cancels the run.
    void failed(const Error &error);
    // An end without a failed message; recorded as an error the scheduler does not react to.
    void endedEarly(EarlyEndCode code, const QString &why);

    // Wraps a completion so the handler runs once, queued on the run's thread.
    template <typename T>
    SyncTransport::Completion<T> onRunThread(std::function<void(Result<T>)> handler);
    std::function<void()> onRunThread(std::function<void()> handler);
    TransferContext transferContext();
    void postToGui(std::function<void()> work) const;

    const Environment m_env;
    Params m_params;
    const std::shared_ptr<SyncChangeList> m_changingList;

    std::atomic_bool m_cancelled { false };
    std::atomic_bool m_ended { false };
    bool m_photosWaitingAtEnd = false;
    bool m_started = false;
    bool m_goToTaskList = false;
    bool m_isFullSync = true;
    // UnsentChangesMark's counts as the change list and the upload were built.
    std::optional<quint64> m_changeListGenerationSent;
    std::optional<quint64> m_unsentGenerationSent;
    // The removals this run's messages carried, and how many of them its good end let go.
    std::vector<SyncTransport::RemovalsSent> m_removalsSent;
    int m_removalsDropped = 0;
    QStringList m_deletionsKept;
    std::vector<UnconfirmedDeletions::Record> m_watchedDeletions;
    std::optional<Error> m_error;
    std::optional<QString> m_sessionStrOrder;
    std::vector<Step> m_steps;
    std::size_t m_nextStep = 0;

    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<SyncTransport> m_transport;
};

} // namespace velmora
