/*
 * Builds the task list screen's service bundle from the program's shared singletons, then makes
 * the screen and registers it with the routing object and the main content. Two function-local
 * statics carry state between calls: a list chosen before the screen exists, which makeTaskList
 * takes once, and a hook the navigator installs to drop its selection. Work that may start off the
 * GUI thread, such as a sync request from the list's worker, is queued to the application object's
 * thread through onGui.
 */
#include "App/TaskListWiring.h"

#include "App/ScreenRouting.h"
#include "App/SyncWiring.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Sound/SDSoundManager.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/SDVerifyUserResponseJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/TaskAttachmentsFetch.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/WebCalls/JSON.h"
#include "Core/Wizard/SDWizardDataToSave.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace velmora {

namespace {

// Delay, in milliseconds, between a day change and the task cache's reload: 10000 ms, so 10
// seconds.
constexpr int kCacheReloadAfterDayChangeMs = 10000;

// A list chosen before the task list was made (the navigator opens its selection as it
// starts): the screen opens it instead of Today.
std::shared_ptr<SDTaskListDataSource> &listBeforeScreen()
{
    // Set by showList while no task list screen is current; taken and emptied by the next
    // makeTaskList.
    static std::shared_ptr<SDTaskListDataSource> list;
    return list;
}

std::function<void()> &clearNavigatorSelectionHook()
{
    // Empty until setClearNavigatorSelection runs; the service checks it first, so a call before
    // then does nothing.
    static std::function<void()> hook;
    return hook;
}

// Queues `work` on the application object's thread; when there is no QCoreApplication instance,
// the work is dropped and never runs.
void onGui(std::function<void()> work)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

TaskListServices TaskListWiring::services()
{
    // Each call builds a fresh bundle by value; the lambdas capture nothing, so every copy reaches
    // the same shared instances.
    TaskListServices s;
    // Sync requests may come from the list's worker; the scheduler lives on the GUI thread.
    s.context = DataSourceContext(nullptr, nullptr,
        [] { onGui([] { ServerAPI::shared().startSync(false); }); });
    // Does nothing when SyncWiring::serverAPI() gives no object, so pausing before sync is wired
    // has no effect.
    s.pauseSync = [](bool paused) {
        if (!SyncWiring::serverAPI())
            return;
        if (paused)
            ServerAPI::shared().setPause();
        else
            ServerAPI::shared().clearPause();
    };
    s.postEvent = [](const QString &event, const QString &additional, bool multi) {
        JSON::shared().postEvent(event, additional, multi);
    };
    s.playDone = [] { SDSoundManager::shared().playDone(); };
    s.playStart = [] { SDSoundManager::shared().playStart(); };
    // Opens the task directly only when there is exactly one and a main content exists. Any other
    // case posts openTasks with every task in a QVariantList: two tasks give a list of two, and
    // zero tasks give an empty list.
    s.openTasks = [](const std::vector<SDTaskListCellDataPtr> &tasks) {
        MainMVC *content = MainMVC::shared();
        if (tasks.size() == 1 && content) {
            content->didSelectTask(tasks.front());
            return;
        }
        QVariantList list;
        for (const SDTaskListCellDataPtr &node : tasks)
            list << QVariant::fromValue(node);
        NotificationCenter::shared().post(QString(NotificationName::openTasks), list);
    };
    s.hideRightView = [] {
        if (MainMVC *content = MainMVC::shared())
            content->hideRightView();
    };
    // Gives a uid only when the panel shows exactly one task; with no task or with several (for
    // example two uids), the result is nullopt.
    s.taskPanelTaskUid = []() -> std::optional<QString> {
        MainMVC *content = MainMVC::shared();
        if (!content)
            return std::nullopt;
        const QSet<QString> shown = content->screenState().panelTaskUids;
        if (shown.size() != 1)
            return std::nullopt;
        return *shown.begin();
    };
    s.showToast = [](const QString &title) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
            { { QString(kShowToastTitleKey), title } });
    };
    s.clearNavigatorSelection = [] {
        if (clearNavigatorSelectionHook())
            clearNavigatorSelectionHook()();
    };
    s.updateNavigator = [] { SDChangingList::updateNavigator(); };
    s.screensChanged = [] { MainMVC::refreshScreenState(); };
    s.keptEdits = &KeptEdits::shared();
    s.firstSyncInProgress = [] { return AuthorizeMWC::isLoadingState(); };
    // With no database queue open, `done` is called at once with an empty list, so the caller is
    // always answered.
    s.fetchAttachments = [](const QStringList &taskUids,
                             std::function<void(const QStringList &)> done) {
        DbQueue *queue = DatabaseSetup::dbQueue();
        if (!queue) {
            done({});
            return;
        }
        // One read of every task's links on a worker, then the downloads one after another.
        TaskAttachmentsFetch(*queue, DataFolder::shared(), SDTaskFileDownloads::shared())
            .fetchMissing(taskUids, std::move(done));
    };
    s.saveStarterData = [] {
        SDWizardDataToSave wizard;
        return wizard.saveDataToBase({});
    };
    s.setUpFirstSettings = [] { SDSyncSettings::shared().setUpFirstSettigs(); };
    s.takeInvitedUserNames = [] { return SDVerifyUserResponseJSON::takeSuccessInvitedUserNames(); };
    s.todayList = [] { return TodayListProvider::shared().dataSource(); };
    // Today moves to the new day at once. After 10 s, the cache reloads on the TaskCache worker
    // pool. A failed reload is only logged, and the navigator is recounted either way. Then, when
    // there is no realtime client but a session uid is stored, a connection for that session is
    // added.
    s.dayChangedElsewhere = [] {
        TodayListProvider::shared().updateCurrentDay();
        // The cache reloads a little later, off the GUI thread, then the navigator recounts.
        QTimer::singleShot(kCacheReloadAfterDayChangeMs, QCoreApplication::instance(), [] {
            WorkerPools::shared().start(WorkerPools::Kind::TaskCache, [] {
                if (!TasksCache::shared().downloadAllTasksFromDB())
                    VLOG_W(QStringLiteral("the task cache did not reload after the day changed"));
                SDChangingList::updateNavigator();
            });
        });
        ServerAPI &api = ServerAPI::shared();
        if (!api.hasClient())
            if (const std::optional<QString> session = api.getSessionUid())
                api.testAddConnectionForSession(*session);
    };
    return s;
}

QWidget *TaskListWiring::makeTaskList(MainMVC &content)
{
    // The screen is created with its own service bundle and returned to the pane factory's caller
    // as a plain QWidget.
    auto *screen = new TaskListMVC(services());
    TaskListLogic *logic = &screen->logic();

    // Links and notification clicks select the task in whatever list is on screen.
    ScreenRouting::shared().registerSelectTask(screen, [logic](const QString &uid) {
        logic->didSelectTask(uid, true);
    });

    MainMVC::TaskListPart part;
    part.owner = screen;
    part.screenState = [logic] { return logic->screenState(); };
    part.recreateTaskListIfNeed = [logic] { logic->recreateControllerIfNeed(); };
    part.updatePlaceholderIfNeeded = [logic] { logic->updatePlaceholderIfNeeded(); };
    part.fillListMenu = [screen](QMenu &menu) { screen->fillListMenu(menu); };
    part.hasTopLevelTasks = [logic] { return logic->hasTopLevelTasks(); };
    part.addSubTaskToOpenTask = [logic] { logic->addSubTaskToOpenTask(); };
    content.setTaskListPart(std::move(part));

    // The right pane's opening and closing change the rows' width: measure them again.
    QPointer<TaskListMVC> guard(screen);
    content.tableViewResize = [guard] {
        if (guard)
            QMetaObject::invokeMethod(
                guard,
                [guard] {
                    if (guard)
                        guard->outlineView()->doItemsLayout();
                },
                Qt::QueuedConnection);
    };

    // The pending choice is used once: afterwards the static is empty, so a screen made later
    // opens Today unless showList chooses again first.
    std::shared_ptr<SDTaskListDataSource> first = std::move(listBeforeScreen());
    listBeforeScreen().reset();
    screen->setDataSource(first ? std::move(first) : TodayListProvider::shared().dataSource());
    return screen;
}

// With a current screen, the list is switched at once. Otherwise it is stored for makeTaskList,
// and a later call replaces an earlier stored choice.
void TaskListWiring::showList(std::shared_ptr<SDTaskListDataSource> list)
{
    if (TaskListMVC *screen = TaskListMVC::current())
        screen->setDataSource(std::move(list));
    else
        listBeforeScreen() = std::move(list);
}

void TaskListWiring::setClearNavigatorSelection(std::function<void()> clear)
{
    clearNavigatorSelectionHook() = std::move(clear);
}

void TaskListWiring::setShowStartupWizard()
{
    // The flag is set even when no screen exists yet, so the setup can run later; with a current
    // screen, the wizard is also set up at once.
    showStartupWizard() = true;
    if (TaskListMVC *screen = TaskListMVC::current())
        screen->logic().setupStartUpWizard();
}

} // namespace velmora
