#include "App/MainWindowWiring.h"

#include "Core/Database/GuiThreadGuard.h"
#include "App/CoreWiring.h"

#include "App/AppDelegate.h"
#include "App/BoardWiring.h"
#include "App/CardPanelWiring.h"
#include "App/ChatWiring.h"
#include "App/DiaryWiring.h"
#include "App/NavigatorWiring.h"
#include "App/ScreenRouting.h"
#include "App/SignOutCheck.h"
#include "App/UnsentBeforeSignOut.h"
#include "App/StartUp.h"
#include "App/SyncWiring.h"
#include "App/TaskListWiring.h"
#include "App/TaskPanelWiring.h"
#include "Controls/AccountReloadBar.h"
#include "Controls/ImageHelpers.h"
#include "Controls/KeptEditsBar.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Reminders/SDLocalNotifications.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sound/SDSoundManager.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/TaskCache/TasksCache.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "ViewControllers/Help/SDHelpViewMWC.h"
#include "ViewControllers/Settings/SDSettingsMWC.h"
#include "Platform/MailComposer/XdgEmailComposer.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Utils/Constants.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/SDUserData.h"
#include "Platform/Relauncher/ProcessRelauncher.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/DashboardProductive/ProductiveStaffQuery.h"
#include "ViewControllers/DashboardProductive/SDProductiveMWC.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QEvent>

namespace velmora {

namespace {

BaseMWC *makePreferences()
{
    // The new instance gets the session of an account whose secrets no keyring keeps.
    // It ends this one through the program's quit: what the screens hold is stored first.
    static ProcessRelauncher relauncher(ProcessRelauncher::Seams {
        StartUp::commandLine, StartUp::secretsLostWithThisProcess, {}, [] {
            if (AppDelegate *delegate = AppDelegate::instance())
                delegate->requestQuit(AppDelegate::QuitReason::LanguageRestart);
            else
                QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        } });
    SDSettings::Services services;
    services.settings = &SDUserDefaults::shared();
    services.syncSettings = &SDSyncSettings::shared();
    services.center = &NotificationCenter::shared();
    services.localization = &SDLocalization::shared();
    services.relauncher = &relauncher;
    services.rebuildReminders = [] {
        if (SDLocalNotifications *reminders = SDLocalNotifications::shared())
            reminders->updateLocalNotifications();
    };
    return new SDSettingsMWC(std::move(services),
                             [](bool full) { ServerAPI::shared().startSync(full); });
}

// The support form's key comes from the settings file ("supportSecret"), never from the program.
std::optional<QString> supportSecret()
{
    const QVariant value = SDUserDefaults::shared().value(QStringLiteral("supportSecret"));
    if (value.metaType().id() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void addTableNames(SupportDiagnostics::State state, std::function<void(SupportDiagnostics::State)> done);

// What the diagnostics report beside the settings: the sync's state, the reminders waiting and
// their authorisation, the database's tables.
void gatherDiagnostics(std::function<void(SupportDiagnostics::State)> done)
{
    SupportDiagnostics::State state;
    state.pushToken = ServerAPI::deviceToken();
    ServerAPI &api = ServerAPI::shared();
    state.webSyncClientIsNull = !api.hasClient();
    state.syncInProgress = api.syncInProgress();
    state.hasSyncSession = api.getSessionUid().has_value();
    SupportDiagnostics::addNotificationState(CoreWiring::notificationCenter(), std::move(state),
        [done = std::move(done)](SupportDiagnostics::State state) mutable {
            addTableNames(std::move(state), std::move(done));
        });
}

// The table names come from the database queue, off the GUI thread.
void addTableNames(SupportDiagnostics::State state, std::function<void(SupportDiagnostics::State)> done)
{
    QPointer<QObject> guard(qApp);
    WorkerPools::shared().start(WorkerPools::Kind::Database, [state, done = std::move(done),
                                                                 guard]() mutable {
        if (DbQueue *queue = DatabaseSetup::dbQueue()) {
            const auto names = queue->sync([](Database &db) {
                return db.fetchStrings(QStringLiteral(
                    "SELECT name FROM sqlite_master WHERE type <> 'trigger' and name not like "
                    "'%trigger%' and name not like '%autoindex%';"));
            });
            if (names)
                state.tablesInDatabase = *names;
        }
        if (guard)
            QMetaObject::invokeMethod(guard, [state, done] { done(state); }, Qt::QueuedConnection);
    });
}

// Keeps the observation of the current user's row alive as long as its window. Found again by
// its object name: the class has no meta-object of its own, so a typed findChild would take any
// child of the window for it.
class CurrentUserObservation : public QObject
{
public:
    explicit CurrentUserObservation(QObject *parent)
        : QObject(parent)
    {
        setObjectName(name());
    }
    static QString name() { return QStringLiteral("velmora-current-user-observation"); }
    std::shared_ptr<ObservationHandle> handle;
};

std::optional<MainMWC::UserInfo> userInfo(const Rows &rows)
{
    if (rows.empty())
        return std::nullopt;
    Result<SDUserData> user = SDUserData::fromRow(rows.front());
    if (!user)
        return std::nullopt;
    MainMWC::UserInfo info;
    info.title = user->title();
    if (user->pathToFile() && !user->pathToFile()->isEmpty())
        info.photoPath = DataFolder::shared().filePath(*user->pathToFile()).value_or(QString());
    return info;
}

// Starts watching the current user's row once per window; a later call (a new avatar file,
// which the row may not show) reads the row once more. Queries run on a worker, never on the
// GUI thread.
void observeCurrentUser(MainMWC &window)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        return;
    if (window.findChild<QObject *>(CurrentUserObservation::name(), Qt::FindDirectChildrenOnly)) {
        QPointer<MainMWC> target(&window);
        WorkerPools::shared().start(WorkerPools::Kind::Database, [queue, target] {
            const SDUserData::Query query = SDUserData::getSql(QString(kUserCurrentUserUid));
            Result<Rows> rows = queue->sync(
                [&query](Database &db) { return db.fetchAll(query.sql, query.args); });
            if (!rows)
                return;
            const std::optional<MainMWC::UserInfo> info = userInfo(*rows);
            QMetaObject::invokeMethod(
                qApp,
                [target, info] {
                    if (target)
                        target->updateUserUI(info);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    auto *holder = new CurrentUserObservation(&window);
    QPointer<MainMWC> target(&window);
    QPointer<CurrentUserObservation> keeper(holder);
    WorkerPools::shared().start(WorkerPools::Kind::Database, [queue, target, keeper] {
        if (!target)
            return;
        const SDUserData::Query query = SDUserData::getSql(QString(kUserCurrentUserUid));
        // Delivered through the application object and the window looked at only there: the
        // window may go (a sign-out) while this job waits behind a sync to enter the queue.
        Result<ObservationHandle> observed = queue->observe(query.sql, query.args, qApp,
            [target](const Rows &rows) {
                if (target)
                    target->updateUserUI(userInfo(rows));
            });
        if (!observed) {
            VLOG_W(QStringLiteral("the current user's row cannot be watched"));
            return;
        }
        auto handle = std::make_shared<ObservationHandle>(std::move(observed.value()));
        QMetaObject::invokeMethod(
            qApp,
            [keeper, handle] {
                if (keeper)
                    keeper->handle = handle;
            },
            Qt::QueuedConnection);
    });
}

BaseMWC *makeHelp()
{
    static QNetworkAccessManager *network = new QNetworkAccessManager(qApp);
    static XdgEmailComposer mail;
    SDHelpViewMWC::Services services;
    services.settings = &SDUserDefaults::shared();
    services.network = network;
    services.mail = &mail;
    services.siteUrl = Constants::accountHostUrl();
    services.supportMailbox = QStringLiteral("support@velmora.example");
    services.supportSecret = supportSecret;
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.gatherState = gatherDiagnostics;
    services.logFilePath = DataFolder::shared().logFilePath();
    services.userInfoPath
        = DataFolder::shared().logFileInLogDir(QStringLiteral("userInfo.log")).value_or(QString());
    return new SDHelpViewMWC(std::move(services));
}

// The dashboard: a new window per press, kept by SDMenuHelper until it closes.
BaseMWC *makeProductive()
{
    static QNetworkAccessManager *network = new QNetworkAccessManager(qApp);
    SDDashboardProductiveData::Services request;
    request.network = network;
    request.settings = &SDUserDefaults::shared();
    request.syncUrl = [] { return Constants::syncUrl(); };
    request.host = [] { return Constants::syncUrlWithoutProtocol(); };
    SDProductiveMWC::Services services;
    services.fetch = [request](SDDashboardProductiveData::Completion done) {
        SDDashboardProductiveData(request).getDataFromServer(std::move(done));
    };
    services.readStaff = []() -> Result<QList<ProductiveStaffRow>> {
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue)
            return Error::database(QStringLiteral("no database"));
        return ProductiveStaffQuery::read(*queue, &DataFolder::shared());
    };
    services.clock = &Clock::system();
    services.login = [] { return SDUserDefaults::shared().login(); };
    services.siteUrl = Constants::accountHostUrl();
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    auto *window = new SDProductiveMWC(std::move(services));
    // A closed dashboard leaves the set of open windows (its destruction removes it).
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

} // namespace

void MainWindowWiring::install()
{
    SDMenuHelper::Hooks menu = SDMenuHelper::hooks();
    menu.makePreferences = makePreferences;
    SDMenuHelper::setHooks(std::move(menu));

    MainMWC::Hooks hooks;
    hooks.startSync = [](bool full) { ServerAPI::shared().startSync(full); };
    hooks.logoutStopSync = [] { ServerAPI::shared().logoutStopSync(); };
    hooks.decideSignOut = [] {
        // The account is left now: the edits the person gave up at its questions go.
        SignOutCheck::leaveKeptEdits();
        SyncWiring::decideWipe();
    };
    hooks.removeAllDatas = [] {
        // Once the run the sign-out cancelled has ended (its document in progress would bring
        // rows back) and every write of the account has landed, however long that takes (one
        // after the wipe would bring a row of the account back), and off the GUI thread: the
        // wipe enters the database queue. A wipe the database refuses is tried again until it
        // is done; a sign-in asked meanwhile waits for it.
        WipeQueue::Step step;
        step.api = &ServerAPI::shared();
        step.work = [] { return SyncWiring::removeAllDatas(); };
        step.removesData = true;
        WipeQueue::shared().add(std::move(step));
    };
    hooks.checkBeforeSignOut
        = [](QWidget *window, std::function<void()> signOut, std::function<void()> stay) {
              // The person chose to sign out: the run stops first, as for a quit, so that a
              // change document being applied lets the database go to the screens' writes.
              ServerAPI::shared().logoutStopSync();
              // Once the edits are stored, what the server has not been sent yet goes to it:
              // the wipe would take it with the account's data.
              SignOutCheck::run(
                  window,
                  [window = QPointer<QWidget>(window), signOut, stay] {
                      UnsentBeforeSignOut::run(window, signOut, stay);
                  },
                  [stay] {
                      // The sign-out stopped the syncing (its session and channel): a run
                      // brings both back.
                      ServerAPI::shared().startSync(false);
                      if (stay)
                          stay();
                  });
          };
    hooks.clearNotificationFeed = [] {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->clearAllDatas();
    };
    hooks.loadTaskCache = [] {
        // The start-up's load when it is running or done; a load of its own after a sign-in
        // that emptied the cache.
        if (!TasksCache::shared().loadOnce())
            VLOG_W(QStringLiteral("the task cache did not load"));
    };
    hooks.bindSyncProgress = [](MainMWC &window) {
        ServerAPI &api = ServerAPI::shared();
        QObject::connect(&api, &ServerAPI::syncInProgressChanged, &window,
                         &MainMWC::setSyncInProgress, Qt::QueuedConnection);
        window.setSyncInProgress(api.syncInProgress());
        // The toast that says the server cannot be reached stays while that is so.
        auto offline = [&api, &window] {
            switch (api.reachability()) {
            case ServerAPI::Reachability::NoNetwork:
                window.setOfflineNotice(SDLoc::STR_NETWORK_CONNECTION_ERROR());
                break;
            case ServerAPI::Reachability::ServerUnreachable:
                window.setOfflineNotice(SDLoc::STR_SERVER_UNREACHABLE());
                break;
            case ServerAPI::Reachability::Reachable:
                window.setOfflineNotice(QString());
                break;
            }
        };
        QObject::connect(&api, &ServerAPI::connectionStateChanged, &window, offline,
                         Qt::QueuedConnection);
        offline();
    };
    hooks.playSound = [](const QString &name) { SDSoundManager::shared().playSound(name); };
    hooks.chooseBackgroundFile = [](QWidget *parent) -> std::optional<QString> {
        QFileDialog dialog(parent, SDLoc::STR_PICTURE_CHOOSER_TITLE());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(
            ImageHelpers::pictureNameFilter(QStringLiteral("*.jpg *.png *.bmp *.jpeg")));
        dialog.setSizeGripEnabled(true);
        const GuiThreadGuard::PersonsTurn choosing;
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    hooks.makePreferences = SDMenuHelper::hooks().makePreferences;
    hooks.makeAccount = SDMenuHelper::hooks().makeAccount;
    hooks.makeHelp = makeHelp;
    hooks.makeProductive = makeProductive;
    hooks.observeCurrentUser = observeCurrentUser;
    hooks.openNewEditor = NavigatorWiring::openNewEditor;
    MainMWC::setHooks(std::move(hooks));

    // The screens of the main content's panes: each sets its pane's factory, which also
    // registers the screen's calls with the routing object. A pane without one stays empty.
    MainPanes panes;
    panes.taskList = TaskListWiring::makeTaskList;
    panes.taskPanel = TaskPanelWiring::makeTaskPanel;
    panes.board = BoardWiring::makePane;
    panes.cardPanel = CardPanelWiring::makePane;
    panes.dayPlanner = DiaryWiring::makePane;
    // Edits the database refused for a cause that may clear, listed until stored or dropped.
    panes.keptEdits = [](MainMVC &content) -> QWidget * {
        return new KeptEditsBar(KeptEdits::shared(), &content);
    };
    // While the account comes back whole after its database was rebuilt, and why it waits.
    panes.accountReload = [](MainMVC &content) -> QWidget * {
        auto *bar = new AccountReloadBar(&content);
        ServerAPI &api = ServerAPI::shared();
        auto update = [bar, &api] {
            bar->setState(api.accountReloadPending(), api.reachability());
        };
        QObject::connect(&api, &ServerAPI::connectionStateChanged, bar, update);
        update();
        return bar;
    };
    NavigatorWiring::install(panes);
    MainMVC::setPanes(std::move(panes));

    // Links and notification clicks reach the screens through the one routing object; each
    // screen registers its calls when its pane is made.
    MainMVC::setRouting(&ScreenRouting::shared());

    // The chat under the task panel and the voice player both chats share.
    ChatWiring::install();
    TaskMVC::setChatFactory(ChatWiring::factory());
}

void MainWindowWiring::uninstall()
{
    TaskMVC::setChatFactory({});
    ChatWiring::uninstall();
    MainMWC::setHooks({});
    MainMVC::setPanes({});
    if (MainMVC::routing() == &ScreenRouting::shared())
        MainMVC::setRouting(nullptr);
}

} // namespace velmora
