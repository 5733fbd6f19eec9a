#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/StartUp.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Log/Log.h"
#include "Core/Records/User.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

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
        MainWindowWiring::uninstall();
        SDMenuHelper::setHooks({});
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }

    // Every load asked for so far has ended.
    static void loadsEnded()
    {
        QThreadPool::globalInstance()->waitForDone();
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

} // namespace
} // namespace velmora
