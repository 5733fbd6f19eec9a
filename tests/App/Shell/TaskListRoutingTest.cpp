// A link forwarded by a second launch reaches the real task list, which selects the task.

#include "App/AppDelegate.h"
#include "App/InstanceChannel.h"
#include "App/ScreenRouting.h"
#include "App/TaskListWiring.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListServices.h"
#include "support/EventLoop.h"
#include "support/HandOver.h"
#include "support/FakeAppEnvironment.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TaskListRoutingTest, ASecondLaunchsLinkSelectsTheTaskInTheList)
{
    test::TempDir dir;
    // The shared data folder points at the temporary directory, and its database is created before
    // anything reads it.
    DataFolder::setShared(dir.path());
    ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());
    SDUserDefaults settings(QString(), nullptr);
    settings.setLogin(QStringLiteral("me@x.test"));
    // Completed tasks are not hidden here.
    settings.setValue(false, SETTINGS_KEY::hideCompletedTasks);
    SDUserDefaults::setShared(&settings);
    // Two tasks of today.
    const QDateTime today(QDate::currentDate(), QTime(9, 0), QTimeZone::utc());
    // Each task is inserted with the login as both customer and performer, and its term runs from
    // 9:00 to 10:00 UTC today.
    for (const char *uid : { "FIRST", "LINKED" }) {
        const Result<void> r = DatabaseSetup::dbQueue()->sync([&](Database &db) {
            return db.execute(QStringLiteral(
                                  "insert into Tasks (uid, name, name_lc, customerEmail, customerIsCurrentUser, "
                                  "performerEmail, performerIsCurrentUser, termBegin, termEnd, createTime) "
                                  "values (?, ?, ?, 'me@x.test', 1, 'me@x.test', 1, ?, ?, ?)"),
                { QString::fromLatin1(uid), QString::fromLatin1(uid), QString::fromLatin1(uid).toLower(), today,
                    today.addSecs(3600), today });
        });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    }
    // The shared cache is reset so it loads the two rows just written.
    TasksCache::resetShared();
    ASSERT_TRUE(TasksCache::shared().downloadAllTasksFromDB());

    MainPanes panes;
    panes.taskList = TaskListWiring::makeTaskList;
    MainMVC::setPanes(panes);
    // Routing goes through ScreenRouting::shared, so the delegate's link reaches whichever task
    // list registered there.
    MainMVC::setRouting(&ScreenRouting::shared());

    // The navigator opens its selection as it starts, before the task list exists: the task
    // list opens with that list instead of Today.
    const auto chosen = std::make_shared<SDDataSourceAllTasks>(QString(), TaskListWiring::services().context);
    TaskListWiring::showList(chosen);

    const QString socket = dir.filePath(QStringLiteral("velmora.socket"));
    // The channel listens on a socket in the temporary directory; handOver writes to it as a
    // second launch would.
    InstanceChannel channel(socket);
    test::FakeAppEnvironment env;
    env.dataRoot = dir.path();
    env.loginValue = QStringLiteral("me@x.test");
    {
        AppDelegate delegate(env, &channel);
        ASSERT_EQ(delegate.applicationDidFinishLaunching(), 0);
        // The test waits until the list is idle and has built at least once, so both rows are in
        // the model before the link arrives.
        ASSERT_TRUE(test::waitUntil([] {
            TaskListMVC *list = TaskListMVC::current();
            return list && list->logic().idle() && list->logic().builds() > 0;
        }));
        TaskListLogic &list = TaskListMVC::current()->logic();
        EXPECT_EQ(list.dataSource(), chosen);
        ASSERT_EQ(list.model().uidsInDisplayOrder().size(), 2);
        EXPECT_TRUE(list.tree().selectedUids().isEmpty());

        QSignalSpy answered(&delegate, &AppDelegate::lookupFinished);
        // The link names the uid in lower case, and the expected selection is "LINKED".
        ASSERT_TRUE(test::handOver(socket,
            InstanceChannel::messageForArguments({ "velmora", "vl://planning?{linked}" })));
        ASSERT_TRUE(test::waitUntil([&] { return answered.size() == 1; }));
        // lookupFinished can arrive before the selection does, so the selection is waited for on
        // its own.
        ASSERT_TRUE(test::waitUntil([&] { return !list.tree().selectedUids().isEmpty(); }));
        EXPECT_EQ(list.tree().selectedUidsInOrder(), QStringList { "LINKED" });
    }
    // The delegate is gone by now. Workers, queued events and navigator posts are let finish
    // before the shared state they use is undone, and the database is closed last.
    TaskListLogic::waitForWorker();
    test::drainEvents();
    SDChangingList::waitForNavigatorPosts();
    MainMVC::setRouting(nullptr);
    MainMVC::setPanes({});
    SDUserDefaults::setShared(nullptr);
    TasksCache::resetShared();
    DatabaseSetup::closeDatabase();
}

} // namespace
} // namespace velmora
