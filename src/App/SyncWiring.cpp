#include "App/SyncWiring.h"

#include "App/SignOutCheck.h"
#include "App/TaskListWiring.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Sync/FileTransferContext.h"
#include "Core/Sync/SDFileSync.h"
#include "Core/Sync/SDRealTimeChannel.h"
#include "Core/TaskCache/SDChangingList.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/LocalDataWipe.h"
#include "Core/Database/PendingWipe.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Reminders/SDLocalNotifications.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/MessageSyncTransport.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/SERVER_ERROR.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/WebCalls/InviteInfo.h"

#include <QCoreApplication>

#include <mutex>
#include <optional>

namespace velmora {

namespace {

std::unique_ptr<ServerAPI> &installed()
{
    static std::unique_ptr<ServerAPI> api;
    return api;
}

void rebuildReminders()
{
    if (SDLocalNotifications *reminders = SDLocalNotifications::shared())
        reminders->updateLocalNotifications();
}

// The installed task-cache reset, read by every wipe.
std::function<void()> &taskCacheReset()
{
    static std::function<void()> reset;
    return reset;
}

std::optional<LocalDataWipe> localDataWipe()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_W(QStringLiteral("the local data cannot be wiped: no database"));
        return std::nullopt;
    }
    LocalDataWipe::Hooks hooks;
    hooks.resetSettings = [] {
        // First of all: an edit of the account being wiped, kept after a refusal, must never
        // be written into what comes next.
        KeptEdits::shared().forgetAll();
        SDUserDefaults::shared().removeAllValues();
    };
    hooks.resetTaskCache = taskCacheReset();
    hooks.afterWipe = [] {
        // A signed-out account's task titles must not keep popping up.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [] {
                if (SDLocalNotifications *reminders = SDLocalNotifications::shared())
                    reminders->removeAllReminders();
                if (SDNotificationManager *feed = SDNotificationManager::shared())
                    feed->clearAllDatas();
            },
            Qt::QueuedConnection);
    };
    return std::optional<LocalDataWipe>(
        std::in_place, *queue, DataFolder::shared().rootPath(), std::move(hooks));
}

} // namespace

namespace {

PendingWipe pendingWipe()
{
    return PendingWipe(DataFolder::shared().pendingWipePath());
}

// The path of a mark the last wipe could not remove; empty when none is stuck.
QString &stuckMark()
{
    static QString path;
    return path;
}

std::mutex &stuckMarkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The rows are gone: the wipe is done once its mark is. A mark that stays is told once (the
// sign-in window shows it while it lasts); each retry after that only notes it.
bool markRemoved()
{
    const PendingWipe mark = pendingWipe();
    const bool removed = mark.clear();
    std::lock_guard lock(stuckMarkMutex());
    if (removed) {
        if (!stuckMark().isEmpty())
            VLOG_I(QStringLiteral("the mark of the wipe could be removed at last; the wipe is done"));
        stuckMark().clear();
        return true;
    }
    if (stuckMark().isEmpty())
        VLOG_E(QStringLiteral("the local data was wiped, but the mark of its wipe cannot be "
                              "removed: ")
            + mark.path()
            + QStringLiteral("; the wipe is not done and is tried again, and the next account "
                             "waits for it"));
    else
        VLOG_I(QStringLiteral("the mark of the wipe still cannot be removed"));
    stuckMark() = mark.path();
    return false;
}

// The account's credentials and session go: nothing signs it in again, in this process or at
// the next launch, while its data waits for the wipe.
void forgetCredentials()
{
    SDUserDefaults &settings = SDUserDefaults::shared();
    settings.setLogin(std::nullopt);
    settings.setDic({ { SETTINGS_KEY::Login, QVariant() }, { SETTINGS_KEY::Password, QVariant() },
        { SETTINGS_KEY::uidSession, QVariant() },
        { SETTINGS_KEY::uniqueAppleIDIdentifier, QVariant() } });
}

} // namespace

bool SyncWiring::removeAllDatas()
{
    std::optional<LocalDataWipe> wipe = localDataWipe();
    if (!wipe)
        return false;
    switch (wipe->wipe()) {
    case LocalDataWipe::Outcome::Done:
        return markRemoved();
    case LocalDataWipe::Outcome::FilesLeft:
        // The account's rows are gone, which is what the decision was about; the files left
        // are named in the log and go with the next wipe.
        VLOG_W(QStringLiteral(
            "the local data was wiped; some of its files stay until the next wipe"));
        return markRemoved();
    case LocalDataWipe::Outcome::Refused:
        break;
    }
    VLOG_W(QStringLiteral("the local data was not wiped; the wipe stays decided"));
    return false;
}

bool SyncWiring::removeDataOfOtherAccount(const QString &email, bool unknownToo)
{
    // A signed-out account's data goes whoever signs in next, the same account included: the
    // sign-out was decided.
    if (wipePending()) {
        static_cast<void>(removeAllDatas()); // a failure is logged there; the mark tells it
        return true;
    }
    std::optional<LocalDataWipe> wipe = localDataWipe();
    if (!wipe
        || !wipe->holdsOtherAccount(
            email, SDUserDefaults::shared().stringValue(SETTINGS_KEY::Login), unknownToo))
        return false;
    VLOG_I(QStringLiteral("another account signed in: the local data of the previous one goes"));
    // Decided once, on disk, before it starts: a wipe the database refuses is done before any
    // run of the next account goes on (and at the next launch), never skipped.
    if (!pendingWipe().mark())
        VLOG_E(QStringLiteral("switching accounts without a mark on disk: a wipe that fails now "
                              "is not finished later"));
    static_cast<void>(removeAllDatas()); // a failure is logged there; the mark tells it
    return true;
}

bool SyncWiring::actOnSwitch(bool wipe)
{
    if (wipePending()) {
        // Decided earlier (asked about then): it goes whoever signs in.
        static_cast<void>(removeAllDatas()); // a failure is logged there; the mark tells it
        return true;
    }
    if (!wipe)
        return false;
    VLOG_I(QStringLiteral("another account signed in: the local data of the previous one goes, "
                          "as the switch decided"));
    // Decided once, on disk, before it starts: a wipe the database refuses is done before any
    // run of the next account goes on (and at the next launch), never skipped.
    if (!pendingWipe().mark())
        VLOG_E(QStringLiteral("switching accounts without a mark on disk: a wipe that fails now "
                              "is not finished later"));
    // The previous account is left only now: the edits given up at the switch's questions go,
    // named, before the wipe (which would drop them unnamed).
    SignOutCheck::leaveKeptEdits();
    static_cast<void>(removeAllDatas()); // a failure is logged there; the mark tells it
    return true;
}

void SyncWiring::decideWipe()
{
    if (!pendingWipe().mark())
        VLOG_E(QStringLiteral("signing out without a mark on disk: a program that ends before "
                              "the wipe leaves the data"));
    // The credentials go with the decision: the next launch opens the sign-in window, and no
    // run of this process signs the account in again.
    forgetCredentials();
    VLOG_I(QStringLiteral("the local data is to be wiped; the credentials are gone"));
}

bool SyncWiring::finishPendingWipe()
{
    if (!wipePending())
        return true;
    VLOG_I(QStringLiteral("finishing the wipe an earlier sign-out or account switch decided"));
    if (removeAllDatas()) {
        SDUserDefaults::shared().setUpDefaults();
        return true;
    }
    // Still refused: the account stays signed out until the wipe is done (the sign-in tries it
    // again first).
    forgetCredentials();
    return false;
}

bool SyncWiring::wipePending()
{
    return pendingWipe().isMarked();
}

std::optional<QString> SyncWiring::stuckWipeMark()
{
    std::lock_guard lock(stuckMarkMutex());
    if (stuckMark().isEmpty())
        return std::nullopt;
    return stuckMark();
}

void SyncWiring::install()
{
    install(Options());
}

void SyncWiring::install(const Options &options)
{
    uninstall();

    SDSoapContext context;
    // Each message reads the shared settings and queue itself, so a wipe or a reopened database
    // is seen by the next message.
    context.setUidSession = [](const std::optional<QString> &uidSession) {
        ServerAPI::shared().setUidSession(uidSession);
    };
    context.serverAnswered = [] { ServerAPI::shared().serverAnswered(); };
    context.inviteInfo = [](const QJsonObject &invite) { InviteInfo::initWithDic(invite); };
    // A changed employee list reloads the navigator's sections; the posts leave from a pool
    // thread, so the reply's thread never waits on the navigator.
    context.updateNavigator = [] { SDChangingList::updateNavigator(); };
    SDSoapContext::setShared(context);

    SDJSONParser2::Environment parser;
    parser.queue = DatabaseSetup::dbQueue();
    parser.taskCache = options.taskCacheObserver;
    parser.serverErrorDescription
        = [](int code) { return SERVER_ERROR::errorDescriptionByCode(code); };
    SDJSONParser2::setSharedEnvironment(parser);

    ServerAPI::Hooks hooks;
    // Both read at each run: the context and the parser environment installed above.
    hooks.run.makeTransport = MessageSyncTransport::factory();
    hooks.makeChangeList = options.makeChangeList;
    hooks.rebuildReminders = rebuildReminders;
    taskCacheReset() = options.resetTaskCache;
    hooks.signedOut = [] {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->clearAllDatas();
    };
    hooks.clearNotificationFeed = [] {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->clearDatas();
    };
    hooks.notifyNotificationFeed = [] {
        // Returns at once: the feed reads the new messages and marks them seen on its own
        // worker, which it waits for when it goes.
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->notify();
    };
    // Attachments and user photos travel in every run, after the change exchange.
    hooks.run.uploadFiles = SDFileSync::uploadFilesStep(FileTransferContext{});
    // A card drag holds the applier's pause mark until the drop.
    hooks.run.pauseApplier = [](bool paused) {
        if (paused)
            SDJSONParser2::setPause();
        else
            SDJSONParser2::clearPause();
    };
    hooks.run.downloadPhotos = SDFileSync::downloadPhotosStep(FileTransferContext{});
    // The real-time channel applies what the server announces with the same environment.
    SDRealTimeChannel::Environment channel;
    channel.applier = parser;
    channel.documentApplied = [] {
        SDChangingList::updateAll();
        rebuildReminders();
    };
    hooks.openChannel = SDRealTimeChannel::opener(channel);
    // A file whose upload failed for a passing cause was put back as the database opened
    // (StartUp::openDatabase), off the GUI thread.
    hooks.run.showMainWindow = options.showMainWindow;
    hooks.run.setShowStartupWizard = options.setShowStartupWizard
        ? options.setShowStartupWizard
        : std::function<void()>(TaskListWiring::setShowStartupWizard);
    // The sign-in pages set the mark; the sign-in run's first-run check takes it, and with it
    // the change list goes back to refreshing the screens (it spares them while the mark is set).
    hooks.run.takeSignInNow = [] { return signInNow().exchange(false); };
    // A sign-in whose wipe of the previous account was refused goes no further; it is started
    // again once the wipe is done.
    hooks.run.wipePending = [] { return SyncWiring::wipePending(); };
    hooks.requestSignIn = options.requestSignIn;
    hooks.signInWindowLoaded = options.signInWindowLoaded;
    hooks.waitingForPushData = options.waitingForPushData;

    installed() = std::make_unique<ServerAPI>(std::move(hooks),
        options.notifications ? *options.notifications : NotificationCenter::shared(),
        options.clock ? *options.clock : Clock::system());
    ServerAPI::setShared(installed().get());
    SDSyncSettings::shared().setStartSyncHandler([] { ServerAPI::shared().startSync(false); });
}

bool SyncWiring::uninstall(QDeadlineTimer deadline)
{
    taskCacheReset() = {};
    std::unique_ptr<ServerAPI> api = std::move(installed());
    if (!api)
        return true;
    SDSyncSettings::shared().setStartSyncHandler({});
    ServerAPI::setShared(nullptr);
    // Cancels a run under way and waits for its thread; one that does not end in time is left
    // to the process's end with its scheduler rather than hold the program's end.
    const bool ended = api->joinRunThread(deadline);
    if (!ended)
        static_cast<void>(api.release());
    api.reset();
    SDJSONParser2::setSharedEnvironment({});
    SDSoapContext::setShared({});
    return ended;
}

ServerAPI *SyncWiring::serverAPI()
{
    return installed().get();
}

} // namespace velmora
