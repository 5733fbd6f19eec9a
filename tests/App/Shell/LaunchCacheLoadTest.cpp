#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/StartUp.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"
#include "Core/Records/Project.h"
#include "Core/Records/User.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/DateUtils.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "Controls/MSDPopover.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListModel.h"
#include "ViewControllers/TaskList/TreeController.h"
#include "support/DeadlineRelease.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeClock.h"
#include "support/HeldQueue.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace velmora {
namespace {

// The program's own start: the core's wiring (StartUp) and the main window's (MainWindowWiring),
// then the delegate's launch, which shows the main window for a stored login. Both ask for the
// task cache; it is read from the database once.
class LaunchCacheLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartUp::Options o;
        o.dataFolderPath = m_dir.filePath(QStringLiteral("data"));
        o.settingsFilePath = m_dir.filePath(QStringLiteral("config/settings.dat"));
        o.secrets = &m_secrets;
        o.clock = &m_clock;
        o.console = false;
        // The shared cache outlives a start and its shut-down; an earlier test of this process
        // left it loaded. A fresh process finds it empty and not loaded.
        TasksCache::shared().removeTasksInCache();
        m_loadsBefore = TasksCache::shared().loadCount();
        ASSERT_EQ(StartUp::run(o), 0);
        MainWindowWiring::install();
        env.loginValue = QStringLiteral("me@example.org");
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        test::drainEvents(); // the main window shows one turn later
    }

    void TearDown() override
    {
        delegate.reset();
        test::drainEvents();
        // A main window replaced during the test goes by deleteLater; it, its task panel and the
        // chat worker reading for it must be gone before the database closes under them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowWiring::uninstall();
        SDMenuHelper::setHooks({});
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }

    // Every load asked for so far has ended.
    static void loadsEnded()
    {
        WorkerPools::shared().waitForDone();
        SDChangingList::waitForNavigatorPosts();
    }

    int loads() const { return TasksCache::shared().loadCount() - m_loadsBefore; }

    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    test::FakeClock m_clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC) };
    int m_loadsBefore = 0;
    test::FakeAppEnvironment env;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(LaunchCacheLoadTest, TheLaunchReadsTheTaskCacheOnce)
{
    ASSERT_NE(qobject_cast<MainMWC *>(delegate->rootWindowController()), nullptr);
    loadsEnded();
    EXPECT_EQ(loads(), 1);

    // The window shown again (a sign-in of the same account) finds the cache loaded.
    MainMWC::show();
    loadsEnded();
    EXPECT_EQ(loads(), 1);
}

TEST_F(LaunchCacheLoadTest, AnEmptiedCacheIsReadAgainWhenTheWindowOpens)
{
    loadsEnded();
    ASSERT_EQ(loads(), 1);
    // A sign-out empties the task index; the window of the next sign-in reads it again, once.
    TasksCache::shared().removeTasksInCache();
    MainMWC::show();
    MainMWC::show();
    loadsEnded();
    EXPECT_EQ(loads(), 2);
}

// The toolbar's account button follows the signed-in user's row: a title written after the
// window opened (a sync, the account window) shows without reopening it.
TEST_F(LaunchCacheLoadTest, TheWindowFollowsTheCurrentUsersRow)
{
    auto *window = qobject_cast<MainMWC *>(delegate->rootWindowController());
    ASSERT_NE(window, nullptr);
    loadsEnded();
    test::drainEvents();
    User user(QStringLiteral("current_user"), env.loginValue.toString(), QStringLiteral("Ann Lee"));
    ASSERT_TRUE(user.insertToDB(*DatabaseSetup::dbQueue()));
    EXPECT_TRUE(test::waitUntil(
        [&] { return window->avatarAndTitleUser()->text().trimmed() == QStringLiteral("Ann Lee"); }))
        << window->avatarAndTitleUser()->text().toStdString();
}

// Qt's raster engine paints a large area in pieces on its global thread pool, and the GUI thread
// waits for them. The launch's loads wait for the database while a sync holds it: on the global
// pool of a two-core machine (two threads) they would take every thread, and the window would
// not paint until the sync let go. They wait on the program's own pools instead.
TEST_F(LaunchCacheLoadTest, TheWindowPaintsWhileTheLaunchsLoadsWaitForTheDatabase)
{
    loadsEnded();
    QThreadPool *global = QThreadPool::globalInstance();
    const int globalThreads = global->maxThreadCount();
    global->setMaxThreadCount(2);
    const auto restore = qScopeGuard([&] { global->setMaxThreadCount(globalThreads); });

    // The window of a sign-in opens while a sync holds the queue: the task cache is read again,
    // and the navigator, the list and the planner read their rows. The sync lets go after a
    // deadline that only a paint waiting for those loads reaches.
    test::HeldQueue sync(*DatabaseSetup::dbQueue());
    test::DeadlineRelease syncEnd(std::chrono::seconds(30), [&] { sync.release(); });
    TasksCache::shared().removeTasksInCache();
    MainMWC::show();
    test::drainEvents();
    auto *window = qobject_cast<MainMWC *>(delegate->rootWindowController());
    ASSERT_NE(window, nullptr);
    window->resize(1600, 1000);
    const QPixmap picture = window->grab();
    WorkerPools &pools = WorkerPools::shared();
    const int loadsWaiting = pools.pool(WorkerPools::Kind::TaskCache).activeThreadCount()
        + pools.pool(WorkerPools::Kind::Database).activeThreadCount();
    const bool releasedBeforeThePaint = syncEnd.done();
    // The loads were still waiting for the sync while the window painted.
    EXPECT_GT(loadsWaiting, 1);
    EXPECT_FALSE(releasedBeforeThePaint) << "the paint waited for the launch's loads";
    EXPECT_EQ(picture.size(), QSize(1600, 1000));
    loadsEnded();
}

// A reminder's click opens the list that leads to its task (the task's day, else its project's
// navigator row) and selects the task's row in that list once its rows have arrived, not in the
// list that was shown when the click came.
TEST_F(LaunchCacheLoadTest, AClickedTaskIsSelectedInTheListItsClickOpens)
{
    // Signed in as the delegate's user: the navigator counts that account's lists.
    SDUserDefaults::shared().setLogin(env.loginValue.toString());
    DbQueue &queue = *DatabaseSetup::dbQueue();
    Project project(QStringLiteral("Launch plan"));
    ASSERT_TRUE(project.insertToDB(queue));
    const QDateTime later(QDate(2024, 3, 8), QTime(9, 0), Qt::UTC);
    struct Row
    {
        const char *uid;
        std::optional<QDateTime> term;
        QString projectUid;
    };
    const Row tasks[] = { { "IN-PROJECT", std::nullopt, project.uid() }, { "ON-A-DAY", later, QString() },
        { "BESIDE", std::nullopt, project.uid() } };
    for (const Row &t : tasks) {
        const QString uid = QString::fromLatin1(t.uid);
        const QVariant day = t.term ? QVariant(DateUtils::ordinalDayInEra(t.term->date())) : QVariant(0);
        const QVariant begin = t.term ? QVariant(*t.term) : QVariant();
        const QVariant end = t.term ? QVariant(t.term->addSecs(3600)) : QVariant();
        const Result<void> r = queue.sync([&](Database &db) {
            return db.execute(QStringLiteral(
                                  "insert into Tasks (uid, name, name_lc, customerEmail, customerIsCurrentUser, "
                                  "performerEmail, performerIsCurrentUser, termBegin, termEnd, ordinalDayInEra, "
                                  "projectUid, createTime) values (?, ?, ?, ?, 1, ?, 1, ?, ?, ?, ?, ?)"),
                { uid, uid, uid.toLower(), env.loginValue, env.loginValue, begin, end, day,
                    t.projectUid.isEmpty() ? QVariant() : QVariant(t.projectUid), later });
        });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    }
    // The window shown again reads the cache again, with these tasks.
    loadsEnded();
    TasksCache::shared().removeTasksInCache();
    MainMWC::show();
    loadsEnded();
    for (const Row &t : tasks) {
        const auto node = TasksCache::shared().getUnsafeTaskData(QString::fromLatin1(t.uid));
        ASSERT_TRUE(node);
        env.cache.insert(QString::fromLatin1(t.uid), node->getCellDataItem());
    }
    ASSERT_TRUE(test::waitUntil([] {
        TaskListMVC *list = TaskListMVC::current();
        return list && list->logic().idle() && list->logic().builds() > 0;
    }));
    TaskListLogic &list = TaskListMVC::current()->logic();
    const std::shared_ptr<SDTaskListDataSource> first = list.dataSource();
    ASSERT_FALSE(list.model().uidsInDisplayOrder().contains(QStringLiteral("IN-PROJECT")));

    struct Case
    {
        const char *name;
        const char *uid;
    };
    const Case cases[] = { { "through its project's row", "IN-PROJECT" }, { "through its day", "ON-A-DAY" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QString::fromLatin1(c.uid);
        const std::shared_ptr<SDTaskListDataSource> before = list.dataSource();
        QSignalSpy answered(delegate.get(), &AppDelegate::lookupFinished);
        ASSERT_TRUE(env.center.clickWithUserInfo({ { QStringLiteral("uid"), uid } }));
        ASSERT_TRUE(test::waitUntil([&] { return answered.size() == 1; }));
        EXPECT_TRUE(test::waitUntil([&] {
            return list.dataSource() != before && list.idle()
                && list.tree().selectedUidsInOrder() == QStringList { uid };
        })) << list.tree().selectedUidsInOrder().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(list.model().uidsInDisplayOrder().contains(uid));
    }
    EXPECT_NE(list.dataSource(), first);
}

} // namespace
} // namespace velmora
