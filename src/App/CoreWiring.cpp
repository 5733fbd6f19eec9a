#include "App/CoreWiring.h"

#include "Core/Database/GuiThreadGuard.h"
#include "App/CardPanelWiring.h"
#include "App/MessageBoxInvitationPresenter.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/DatabaseLockWatch.h"
#include "Core/Records/DiskRoomWatch.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Reminders/DayChangeWatcher.h"
#include "Core/Reminders/SDLocalNotifications.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSync.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/Clock.h"
#include "Core/WebCalls/InviteInfo.h"
#include "Core/WebCalls/JSON.h"
#include "Core/WebCalls/ServerAPIadd.h"
#include "Platform/LocalNotifications/DBusNotificationPresenter.h"
#include "Platform/LocalNotifications/FreedesktopNotificationCenter.h"
#include "Platform/Push/NoPushTokenProvider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

struct CoreServices
{
    std::unique_ptr<TasksCacheNodeSink> nodeSink;
    std::unique_ptr<TaskServices> taskServices;
    std::unique_ptr<FreedesktopNotificationCenter> notificationCenter;
    std::unique_ptr<SDLocalNotifications> reminders;
    std::unique_ptr<SDNotificationManager> feed;
    std::unique_ptr<DayChangeWatcher> dayWatcher;
    std::unique_ptr<ServerAPIadd> forms;
    std::unique_ptr<NoPushTokenProvider> pushTokens;
    std::unique_ptr<JSON> webCalls;
    std::unique_ptr<MessageBoxInvitationPresenter> invitationPresenter;
    std::unique_ptr<DiskRoomWatch> diskRoom;
    std::unique_ptr<DatabaseLockWatch> databaseLock;
};

DiskRoomWatch::FreeBytes &freeBytesForTesting()
{
    static DiskRoomWatch::FreeBytes probe;
    return probe;
}

std::unique_ptr<CoreServices> &wiredServices()
{
    static std::unique_ptr<CoreServices> s;
    return s;
}

// Sync requests may come from any thread (key maps run on the sync thread); the scheduler
// lives on the GUI thread.
void requestSync(bool full)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [full] { ServerAPI::shared().startSync(full); },
                              Qt::QueuedConnection);
}

} // namespace

void CoreWiring::install(const Clock &clock)
{
    uninstall();
    auto s = std::make_unique<CoreServices>();
    DbQueue *queue = DatabaseSetup::dbQueue();
    SDUserDefaults &defaults = SDUserDefaults::shared();
    NotificationCenter &center = NotificationCenter::shared();

    // The in-app feed first: the task record reports assignments to it during a run.
    if (queue) {
        s->feed = std::make_unique<SDNotificationManager>(*queue, clock, defaults, center);
        SDNotificationManager::setShared(s->feed.get());
    }

    TaskHooks taskHooks;
    taskHooks.startSync = requestSync;
    taskHooks.updateAll = [] { SDChangingList::updateAll(); };
    taskHooks.addNewTaskToMe = [](const QString &name, const QString &uid) {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->addNewTaskToMe(name, uid);
    };
    taskHooks.addTaskIsReady = [](const QString &name, const QString &uid) {
        if (SDNotificationManager *feed = SDNotificationManager::shared())
            feed->addTaskIsReady(name, uid);
    };
    taskHooks.currentUserEmail = [] { return SDSync::currentUserEmail(); };
    // Task record edits reach their cache node through the sink.
    s->nodeSink = std::make_unique<TasksCacheNodeSink>();
    s->taskServices = std::make_unique<TaskServices>(clock, s->nodeSink.get(), taskHooks);
    TaskServices::install(s->taskServices.get());

    RecordHooks::Functions recordHooks;
    recordHooks.startSync = requestSync;
    recordHooks.currentUserEmail = [] { return SDSync::currentUserEmail(); };
    recordHooks.updateAll = [] { SDChangingList::updateAll(); };
    recordHooks.cardFileRemoved = CardPanelWiring::cardFileRemoved;
    RecordHooks::install(recordHooks);

    defaults.setTasksCacheReset([] { TasksCache::shared().removeTasksInCache(); });

    // Reminders as desktop notifications; the click opens nothing more than a sync until the
    // main window exists.
    if (queue) {
        s->notificationCenter = std::make_unique<FreedesktopNotificationCenter>(
            clock,
            std::make_unique<DBusNotificationPresenter>(
                QDBusConnection::sessionBus(),
                // Notification servers rarely show the default action's label; the click is it.
                QCoreApplication::applicationName()));
        s->reminders = std::make_unique<SDLocalNotifications>(*s->notificationCenter, *queue, clock,
                                                              defaults);
        SDLocalNotifications::setShared(s->reminders.get());
    }

    // A working day changed here redraws the day planner; one that arrives from the server is
    // redrawn by the sync's own refresh.
    SDSyncSettings::shared().setWorkTimeChangedHandler(
        [] { NotificationCenter::shared().post(QString(NotificationName::updateDiary)); });

    // "updateCurrentDay" at each local midnight, for the overdue list.
    s->dayWatcher = std::make_unique<DayChangeWatcher>(clock, center);
    s->dayWatcher->start();

    // Account web calls; no push service on Linux.
    s->forms = std::make_unique<ServerAPIadd>();
    ServerAPIadd::setShared(s->forms.get());
    s->pushTokens = std::make_unique<NoPushTokenProvider>();
    s->webCalls = std::make_unique<JSON>(defaults, *s->forms, s->pushTokens.get());
    JSON::setShared(s->webCalls.get());
    s->invitationPresenter = std::make_unique<MessageBoxInvitationPresenter>();
    InviteInfo::Services invite;
    invite.presenter = s->invitationPresenter.get();
    invite.webCalls = s->webCalls.get();
    invite.sessionUid = [] { return ServerAPI::shared().getSessionUid(); };
    invite.startSync = [] { ServerAPI::shared().startSync(false); };
    InviteInfo::setServices(invite);

    // An edit kept because the disk was full is tried again as soon as room is made.
    s->diskRoom = std::make_unique<DiskRoomWatch>(KeptEdits::shared(),
        freeBytesForTesting() ? freeBytesForTesting()
                              : DiskRoomWatch::freeBytesOf(DataFolder::shared().rootPath()));
    // One kept because another program held the database, as soon as it lets go.
    if (queue)
        s->databaseLock = std::make_unique<DatabaseLockWatch>(
            KeptEdits::shared(), DatabaseLockWatch::lockOf(*queue));

    wiredServices() = std::move(s);

    // Every task in memory, read off the GUI thread so the window appears at once. The main
    // window asks for the same load when it opens: one load serves both.
    WorkerPools::shared().start(WorkerPools::Kind::TaskCache, [] {
        if (!TasksCache::shared().loadOnce())
            VLOG_W(QStringLiteral("the task cache could not be loaded"));
    });
}

bool CoreWiring::uninstall(QDeadlineTimer deadline)
{
    std::unique_ptr<CoreServices> s = std::move(wiredServices());
    if (!s)
        return true;
    bool ended = true;
    // A cache load or a screen's read may still run; it must finish before the database goes.
    // At the program's end the quit's bound may cut that wait short (its database stays open to
    // the process's end); an uninstall without a deadline waits for them all.
    if (deadline.isForever()) {
        WorkerPools::shared().waitForDone();
    } else {
        bool done = true;
        for (const WorkerPools::Kind kind : { WorkerPools::Kind::TaskCache,
                 WorkerPools::Kind::Database, WorkerPools::Kind::Background })
            done = GuiThreadGuard::waitForDone(WorkerPools::shared().pool(kind),
                       int(std::max<qint64>(0, deadline.remainingTime())))
                && done;
        if (!done)
            VLOG_W(QStringLiteral("a background job was still running as the program ended"));
        ended = done;
    }
    InviteInfo::setServices({});
    JSON::setShared(nullptr);
    ServerAPIadd::setShared(nullptr);
    if (s->dayWatcher)
        s->dayWatcher->stop();
    SDSyncSettings::shared().setWorkTimeChangedHandler({});
    SDLocalNotifications::setShared(nullptr);
    SDNotificationManager::setShared(nullptr);
    RecordHooks::install({});
    TaskServices::install(nullptr);
    SDChangingList::waitForNavigatorPosts();
    // The feed's and the reminders' own jobs end within what is left of the bound; one that
    // still runs keeps its object to the process's end instead of holding the end for ever.
    if (!deadline.isForever()) {
        const auto left = [&deadline] { return int(std::max<qint64>(0, deadline.remainingTime())); };
        if (s->feed && !s->feed->waitUntilIdle(left())) {
            VLOG_E(QStringLiteral("the notification feed's job did not end in time"));
            static_cast<void>(s->feed.release());
            ended = false;
        }
        if (s->reminders && !s->reminders->waitUntilIdle(left())) {
            VLOG_E(QStringLiteral("the reminders' job did not end in time"));
            static_cast<void>(s->reminders.release());
            ended = false;
        }
    }
    return ended;
}

void CoreWiring::setFreeBytesForTesting(std::function<std::optional<qint64>()> freeBytes)
{
    freeBytesForTesting() = std::move(freeBytes);
}

UserNotificationCenter *CoreWiring::notificationCenter()
{
    const std::unique_ptr<CoreServices> &s = wiredServices();
    return s ? s->notificationCenter.get() : nullptr;
}

} // namespace velmora
