/*
 * Tests the main window as the application delegate's root window. Each test launches a signed-in
 * delegate; TearDown destroys it and clears the window and menu hooks. The first test swaps in a
 * task-cache loader that blocks on a semaphore and records its thread. It then checks that the
 * window shows before the load ends and that the load runs off the GUI thread. The second test
 * opens a secondary window and signs out from the user menu. It then checks that the sign-in
 * window is the new root and that both old windows are deleted.
 */
#include "App/AppDelegate.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/RecordingAlertPresenter.h"

#include <QApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;

namespace {

// The main window as the application delegate's root: shown before the task cache has loaded,
// and replaced by the sign-in window on sign-out.
class MainWindowShowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.loginValue = QStringLiteral("a@b.c");
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        test::drainEvents();
    }

    void TearDown() override
    {
        // The delegate goes first and events are drained last, so its windows' deferred deletions
        // run before the next test starts.
        delegate.reset();
        MainMWC::setHooks({});
        SDMenuHelper::setHooks({});
        test::drainEvents();
    }

    test::FakeAppEnvironment env;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(MainWindowShowTest, TheWindowShowsWhileTheTaskCacheStillLoadsOnAWorker)
{
    QSemaphore release;
    std::atomic<bool> onGuiThread { true };
    std::atomic<bool> loaded { false };
    MainMWC::Hooks hooks;
    hooks.loadTaskCache = [&] {
        onGuiThread = QThread::currentThread() == qApp->thread();
        // Blocks until the test releases it; if the load ran on the GUI thread, show() would hang
        // here.
        release.acquire();
        loaded = true;
    };
    MainMWC::setHooks(hooks);

    MainMWC::show();
    auto *window = qobject_cast<MainMWC *>(delegate->rootWindowController());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(loaded); // show() did not wait for the load
    release.release();
    ASSERT_TRUE(test::waitUntil([&] { return loaded.load(); }));
    EXPECT_FALSE(onGuiThread);
}

TEST_F(MainWindowShowTest, SignOutFromTheUserMenuMakesTheSignUpPageTheRootAndClosesSecondaryWindows)
{
    MainMWC::show();
    QPointer<MainMWC> window = qobject_cast<MainMWC *>(delegate->rootWindowController());
    ASSERT_TRUE(window);
    // The QPointer turns null once the window is deleted, which is what the final check relies on.
    QPointer<BaseMWC> secondary = new BaseMWC;
    SDMenuHelper::openController(secondary);
    test::RecordingAlertPresenter alerts;
    // Queues the answer 0 for the next alert the recorder is asked to present, here the sign-out
    // confirmation.
    alerts.answers = { 0 };
    window->logoutItemMenuClicked();
    auto *signIn = qobject_cast<AuthorizeMWC *>(delegate->rootWindowController());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->type(), AuthorizeMWC_TYPE::SignUp);
    test::drainEvents();
    // Draining events alone does not run deferred deletions; sending them here deletes the closed
    // windows so both QPointers become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(secondary.isNull());
    EXPECT_TRUE(SDMenuHelper::controllers().isEmpty());
}

} // namespace
