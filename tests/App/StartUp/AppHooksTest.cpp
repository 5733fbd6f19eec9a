#include "App/AppHooks.h"
#include "App/ScreenHooks.h"
#include "App/StartUp.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <functional>
#include <iostream>

using namespace velmora;

namespace {

// The program as it starts: StartUp::run wires the shared instances with the windows' hooks that
// main() passes, and the tests read back what the wiring left in them.
class AppHooksTest : public ::testing::Test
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
        ScreenHooks::addTo(o.sync);
        ASSERT_EQ(StartUp::run(o), 0);
    }

    ~AppHooksTest() override
    {
        StartUp::shutDown();
        // The program opens its database once per process; each case opens its own folder's.
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
    }

    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    test::FakeClock m_clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC) };
};

// Also the hooks of every screen marked built (AppScreens): a screen is built only with them.
TEST_F(AppHooksTest, StartUpInstallsEveryHookThatIsNotWaitingForAScreen)
{
    const QStringList missing = AppHooks::missing();
    EXPECT_TRUE(missing.isEmpty()) << "left empty by the wiring: "
                                   << missing.join(QStringLiteral(", ")).toStdString();
    // What the screens not built yet still owe, named in the test log.
    for (const QString &pending : AppHooks::pending())
        std::cout << "[ pending  ] " << pending.toStdString() << '\n';

    // The list's names are unique, so a failure names one hook.
    QStringList names;
    for (const AppHooks::Hook &hook : AppHooks::all())
        names << hook.name;
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

// The notices that only the program's wiring can make happen.
TEST_F(AppHooksTest, WiredNoticesReachTheNotificationCentre)
{
    struct Case
    {
        const char *name;
        QLatin1StringView notice;
        std::function<void()> cause;
    };
    const Case cases[] = {
        { "a local change of the working day redraws the day planner",
            NotificationName::updateDiary,
            [] { SDSyncSettings::shared().set_cal_work_time(QStringLiteral("08:00-17:00")); } },
        { "a changed employee list reloads the navigator", NotificationName::updateSectionsInNavigator,
            [] {
                const SDSoapContext context = SDSoapContext::shared();
                ASSERT_TRUE(context.updateNavigator) << "not wired";
                context.updateNavigator();
                SDChangingList::waitForNavigatorPosts();
            } },
    };
    // The start-up's own task-cache load reloads the navigator too; let it finish first.
    WorkerPools::shared().waitForDone();
    SDChangingList::waitForNavigatorPosts();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> posts = 0;
        const auto token = NotificationCenter::shared().addObserver(
            QString(c.notice), [&](const Notification &) { ++posts; });
        ASSERT_NO_FATAL_FAILURE(c.cause());
        NotificationCenter::shared().removeObserver(token);
        EXPECT_EQ(posts, 1);
    }
}

// The rule itself: an empty hook of a screen that exists is missing, not pending.
TEST(AppHooksRules, AnEmptyHookOfABuiltScreenIsMissing)
{
    struct Case
    {
        const char *name;
        std::optional<AppScreen> screen;
        bool installed;
        bool missing;
        bool pending;
    };
    const Case cases[] = {
        { "the wiring's, empty", std::nullopt, false, true, false },
        { "the wiring's, installed", std::nullopt, true, false, false },
        { "a built screen's, empty", AppScreen::MainWindow, false, true, false },
        { "a built screen's, installed", AppScreen::MainWindow, true, false, false },
        { "a screen to come's, empty", AppScreen::CardPanel, false, false, true },
        { "a screen to come's, installed early", AppScreen::CardPanel, true, false, false },
    };
    const AppHooks::IsBuilt isBuilt
        = [](AppScreen screen) { return screen == AppScreen::MainWindow; };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<AppHooks::Hook> hooks { { QStringLiteral("X.hook"), row.screen,
            [installed = row.installed] { return installed; } } };
        EXPECT_EQ(AppHooks::missing(hooks, isBuilt).size(), row.missing ? 1 : 0);
        EXPECT_EQ(AppHooks::pending(hooks, isBuilt).size(), row.pending ? 1 : 0);
    }
    EXPECT_EQ(AppHooks::pending({ { QStringLiteral("X.hook"), AppScreen::CardPanel,
                                    [] { return false; } } },
                  isBuilt),
        QStringList { QStringLiteral("X.hook (the card panel)") });
}

} // namespace
