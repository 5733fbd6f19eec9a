// Damage met in the database after the launch: the person is told once, and the program starts
// itself again to repair it when asked to (the request for the next start is already written).

#include "App/AppDelegate.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/RecordingAlertPresenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora {
namespace {

using test::FakeAppEnvironment;

class DatabaseDamageNoticeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        delegate.reset();
        SDMenuHelper::setHooks({});
        test::drainEvents();
    }

    void launch()
    {
        delegate = std::make_unique<AppDelegate>(*env, nullptr);
        delegate->setExitHandler([this](int code) { exitCode = code; });
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        test::drainEvents();
    }

    static void damageMet()
    {
        NotificationCenter::shared().post(QString(NotificationName::databaseDamaged));
    }

    int damageQuestions() const
    {
        int count = 0;
        for (const AlertPresenter::Request &request : alerts.requests)
            count += request.messageText == SDLoc::STR_DATABASE_REPAIR_NEEDED() ? 1 : 0;
        return count;
    }

    std::unique_ptr<FakeAppEnvironment> env = std::make_unique<FakeAppEnvironment>();
    test::RecordingAlertPresenter alerts;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<int> exitCode;
};

// However many reads and writes meet the damage, one question: restart now (the program starts
// again and this one quits the usual way, storing what the screens hold) or let the next start
// repair. A restart that cannot start a new instance says so and the program goes on.
TEST_F(DatabaseDamageNoticeTest, IsToldOnceAndRestartsWhenAsked)
{
    struct Row
    {
        const char *name;
        int answer;
        bool startSucceeds;
        bool restarts;
        bool warns;
    };
    const Row rows[] = {
        { "restart now", 0, true, true, false },
        { "at the next start", 1, true, false, false },
        { "dismissed", -1, true, false, false },
        { "no new instance", 0, false, false, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        env = std::make_unique<FakeAppEnvironment>();
        alerts.requests.clear();
        alerts.answers = { row.answer };
        exitCode.reset();
        env->startAgainSucceeds = row.startSucceeds;
        launch();
        ASSERT_TRUE(alerts.requests.isEmpty());

        damageMet();
        damageMet();
        test::drainEvents();
        damageMet();
        ASSERT_TRUE(test::waitUntil([&] { return !row.restarts || exitCode.has_value(); }));
        test::drainEvents();

        ASSERT_EQ(damageQuestions(), 1);
        const AlertPresenter::Request &question = alerts.requests.front();
        EXPECT_EQ(question.buttons,
            (QStringList {
                SDLoc::STR_DATABASE_REPAIR_RESTART(), SDLoc::STR_DATABASE_REPAIR_LATER() }));
        EXPECT_EQ(env->calls().count(QStringLiteral("startAgainAfterThisEnds")),
            row.answer == 0 ? 1 : 0);
        EXPECT_EQ(delegate->isQuitting(), row.restarts);
        EXPECT_EQ(exitCode.has_value(), row.restarts);
        EXPECT_EQ(env->calls().contains(QStringLiteral("stopSyncForQuit")), row.restarts);
        EXPECT_EQ(alerts.requests.size(), row.warns ? 2 : 1);
        if (row.warns) {
            EXPECT_EQ(alerts.requests.back().messageText,
                SDLoc::STR_DATABASE_REPAIR_NOT_RESTARTED());
        }
    }
}

// Damage met while the database opened (before the delegate listened) is told after the
// launch's own notice, once, even when a later read meets it again.
TEST_F(DatabaseDamageNoticeTest, DamageMetWhileTheDatabaseOpenedIsToldAfterTheLaunch)
{
    env->damageFound = true;
    env->launchNotice = QStringLiteral("the launch's own notice");
    alerts.answers = { 1 };
    launch();
    damageMet();
    test::drainEvents();

    EXPECT_EQ(env->errors, QStringList { QStringLiteral("the launch's own notice") });
    EXPECT_EQ(damageQuestions(), 1);
    EXPECT_FALSE(delegate->isQuitting());
}

} // namespace
} // namespace velmora
