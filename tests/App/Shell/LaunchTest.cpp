/*
 * Drives AppDelegate through a FakeAppEnvironment that records each step the delegate takes as a
 * call name. The tests check the launch order, the stop on a failing data folder or database, the
 * first window chosen from the stored login, and how activations, wakes, time-zone changes, push
 * tokens and menu actions reach the environment. The fixture holds one environment and one
 * delegate, and launch() builds the delegate, runs its launch and drains the event loop. Tests
 * that need another login or a failing step build their own local environment and delegate.
 * TearDown resets the menu hooks so that hooks installed by one test do not reach the next.
 */
#include "App/AppDelegate.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Platform/Push/NoPushRegistrar.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/ScreenshotHarness.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

using test::FakeAppEnvironment;

class LaunchTest : public ::testing::Test
{
protected:
    // The delegate is destroyed first, then any menu hooks a test installed are replaced by empty
    // ones, and then pending events are drained so nothing this test posted runs during the next
    // one.
    void TearDown() override
    {
        delegate.reset();
        SDMenuHelper::setHooks({});
        test::drainEvents();
    }

    // Returns the delegate's launch code, 0 on success. Events are drained before returning
    // because the main window is shown one turn of the event loop later, so callers can read
    // rootWindowController straight away.
    int launch()
    {
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        const int code = delegate->applicationDidFinishLaunching();
        test::drainEvents();
        return code;
    }

    // Tests set loginValue, session and the failure flags here before calling launch(), so that
    // the delegate sees them.
    FakeAppEnvironment env;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(LaunchTest, RunsItsStepsInOrder)
{
    // A null QString login still counts as stored login text, so this launch ends at the main
    // window.
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    // The list is compared exactly, so adding, dropping or reordering any step fails here; the
    // last step is always one full sync.
    EXPECT_EQ(env.calls(),
              (QStringList { "prepareDataFolder", "setUpDefaults", "configureLanguage",
                             "setupDatabase", "resetPhotos", "storedLogin", "setupLogFile",
                             "startSync(full)" }));
    // Between the database and the photo reset: permission asked (badge, sound, alert), the
    // delegate answers clicks, the system events are watched.
    ASSERT_EQ(env.center.authorizationRequests().size(), 1);
    EXPECT_EQ(int(env.center.authorizationRequests().front()), 7);
    EXPECT_EQ(env.center.delegate(), delegate.get());
    // The system-event watcher is started exactly once.
    EXPECT_EQ(env.events.starts(), 1);
}

TEST_F(LaunchTest, AFailedDataFolderOrDatabaseStopsTheLaunch)
{
    struct Row
    {
        const char *name;
        bool folderFails;
        bool databaseFails;
        QString lastStep;
    };
    const Row rows[] = {
        { "data folder", true, false, "prepareDataFolder" },
        { "database", false, true, "setupDatabase" },
    };
    // Each row gets its own environment and delegate, so the fixture's env stays untouched and one
    // row's recorded calls cannot leak into the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeAppEnvironment failing;
        failing.dataFolderFails = row.folderFails;
        failing.databaseFails = row.databaseFails;
        failing.loginValue = QString();
        AppDelegate failed(failing, nullptr);
        EXPECT_NE(failed.applicationDidFinishLaunching(), 0);
        test::drainEvents();
        // The last recorded call is the failing step itself, which shows that no later step ran.
        EXPECT_EQ(failing.calls().last(), row.lastStep);
        // After a failed step there is no sync, no permission request and no window.
        EXPECT_TRUE(failing.callsStartingWith("startSync").isEmpty());
        EXPECT_TRUE(failing.center.authorizationRequests().isEmpty());
        EXPECT_EQ(failed.rootWindowController(), nullptr);
    }
}

TEST_F(LaunchTest, TheStoredLoginChoosesTheFirstWindowAndEveryLaunchSyncsFully)
{
    struct Row
    {
        const char *name;
        QVariant login;
        bool mainWindow;
    };
    const Row rows[] = {
        { "empty login text", QString(), true },
        { "a login", QStringLiteral("me@example.org"), true },
        { "nothing stored", QVariant(), false },
        { "a login that is no text", QVariant(5), false },
    };
    // Only text logins lead to the main window: a null or filled QString counts as text, while no
    // value at all, or an int such as 5, gives the sign-in window.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeAppEnvironment e;
        e.loginValue = row.login;
        auto d = std::make_unique<AppDelegate>(e, nullptr);
        ASSERT_EQ(d->applicationDidFinishLaunching(), 0);
        // The main window is deferred by one turn, so right after the launch there is no root yet;
        // the sign-in case is not checked at this point.
        if (row.mainWindow) { // shown one turn of the event loop later
            EXPECT_EQ(d->rootWindowController(), nullptr);
        }
        test::drainEvents();
        BaseMWC *root = d->rootWindowController();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(qobject_cast<MainMWC *>(root) != nullptr, row.mainWindow);
        if (auto *signIn = qobject_cast<AuthorizeMWC *>(root)) {
            // The sign-in window opened by the launch is of the SignUp type and keeps its title
            // visible; the main window hides its title.
            EXPECT_EQ(signIn->type(), AuthorizeMWC_TYPE::SignUp);
            EXPECT_FALSE(signIn->titleHidden()); // only the launch's sign-in window shows it
        } else {
            EXPECT_TRUE(root->titleHidden());
        }
        EXPECT_TRUE(root->isVisible());
        // Whichever window is shown, exactly one sync starts and it is a full one.
        EXPECT_EQ(e.callsStartingWith("startSync"), QStringList { "startSync(full)" });
        // The delegate is destroyed and events are drained inside the loop, so the next row starts
        // without this row's windows.
        d.reset();
        test::drainEvents();
    }
}

TEST_F(LaunchTest, OneRootWindowAtATime)
{
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    QPointer<BaseMWC> first = delegate->rootWindowController();
    ASSERT_TRUE(first);

    // The current root again changes nothing: not closed, title untouched.
    delegate->setRootWindowController(first, false);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->titleHidden());

    // Showing the main window replaces the current root even when that root is already a main
    // window.
    MainMWC::show();
    // The replaced window goes by deleteLater, so deferred deletions are run here before the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()); // the old main window closed and went
    ASSERT_NE(qobject_cast<MainMWC *>(delegate->rootWindowController()), nullptr);
    EXPECT_TRUE(delegate->rootWindowController()->isVisible());
}

TEST_F(LaunchTest, ReopenShowsTheRootAgainAndWithoutOneDoesNothing)
{
    FakeAppEnvironment bare;
    // A delegate that never launched has no root: reopen still answers true and creates no window.
    AppDelegate empty(bare, nullptr);
    EXPECT_TRUE(empty.applicationShouldHandleReopen(false));
    EXPECT_EQ(empty.rootWindowController(), nullptr);

    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    BaseMWC *root = delegate->rootWindowController();
    root->close(); // the last window closed: the program stays
    EXPECT_FALSE(root->isVisible());
    // The "Open Velmora window" item of the sixth menu reopens it.
    const QList<QAction *> menus = root->menuBar()->actions();
    ASSERT_GE(menus.size(), 6);
    QAction *reopen = nullptr;
    // Index 5 is the sixth menu. The item is found by its visible text, so changing that text
    // breaks this lookup.
    for (QAction *item : menus.at(5)->menu()->actions())
        if (item->text() == QStringLiteral("Open Velmora window"))
            reopen = item;
    ASSERT_NE(reopen, nullptr);
    // Triggering the item shows the same closed root object again instead of building a new one.
    reopen->trigger();
    EXPECT_TRUE(root->isVisible());
}

TEST_F(LaunchTest, TheMenuBarHasQuit)
{
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    // The action is looked up by object name, so it must keep the name quitAction to be found.
    QAction *quit = delegate->rootWindowController()->findChild<QAction *>("quitAction");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The window's colour is for its content; the bar keeps the desktop's.
    QMenuBar *bar = delegate->rootWindowController()->menuBar();
    EXPECT_NE(bar->palette().color(QPalette::Window).rgb(), BaseMWC::windowColor().rgb());
}

TEST_F(LaunchTest, ActivationsAndAWakeReconnectOnce)
{
    // Not launched: the platform's own activations stay out of the count.
    env.session = QStringLiteral("SESSION");
    // The delegate is constructed but not launched, so only the activations called below are
    // counted.
    delegate = std::make_unique<AppDelegate>(env, nullptr);
    // A wake before the first activation is not observed yet.
    env.events.wake();
    EXPECT_TRUE(env.callsStartingWith("connectRealtime").isEmpty());

    // Twenty activations followed by one wake give a single connection with the session text and a
    // single normal sync, so repeated activations do not multiply them.
    for (int i = 0; i < 20; ++i)
        delegate->applicationDidBecomeActive();
    env.events.wake();
    EXPECT_EQ(env.callsStartingWith("connectRealtime"), QStringList { "connectRealtime(SESSION)" });
    EXPECT_EQ(env.callsStartingWith("startSync(normal)").size(), 1);

    // The channel dropped: the next wake reconnects, once.
    env.realtimeClient = false;
    // With realtimeClient false the environment reports no open channel, so this wake connects a
    // second time.
    env.events.wake();
    EXPECT_EQ(env.callsStartingWith("connectRealtime").size(), 2);

    // No session known: nothing.
    FakeAppEnvironment signedOut;
    // A fresh environment has no session, so neither the activation nor the wake connects or
    // syncs.
    AppDelegate other(signedOut, nullptr);
    other.applicationDidBecomeActive();
    signedOut.events.wake();
    EXPECT_TRUE(signedOut.callsStartingWith("connectRealtime").isEmpty());
    EXPECT_TRUE(signedOut.callsStartingWith("startSync").isEmpty());
}

TEST_F(LaunchTest, AnActivationDuringARunLeavesTheChannelToTheRunsEnd)
{
    // At a launch the window is activated while the first run holds its new session: the run
    // opens the channel as it ends, and a request now would queue a second full run behind it.
    env.session = QStringLiteral("SESSION");
    // syncRunning set to true stands for the launch's first run still going on.
    env.syncRunning = true;
    delegate = std::make_unique<AppDelegate>(env, nullptr);
    delegate->applicationDidBecomeActive();
    env.events.wake();
    // While that run is on, the wake neither connects nor asks for a sync.
    EXPECT_TRUE(env.callsStartingWith("connectRealtime").isEmpty());
    EXPECT_TRUE(env.callsStartingWith("startSync").isEmpty());

    // The run is over and the channel is still closed: the next wake opens it and syncs.
    env.syncRunning = false;
    env.events.wake();
    EXPECT_EQ(env.callsStartingWith("connectRealtime"), QStringList { "connectRealtime(SESSION)" });
    EXPECT_EQ(env.callsStartingWith("startSync(normal)").size(), 1);
}

TEST_F(LaunchTest, ATimeZoneChangePostsUpdateDiaryOnce)
{
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    int posts = 0;
    // The observer counts every updateDiary post. It is removed at the end because it captures the
    // local counter by reference.
    const auto token = NotificationCenter::shared().addObserver(
        QString(NotificationName::updateDiary), [&posts](const Notification &) { ++posts; });
    // A single time-zone change gives exactly one post.
    env.events.changeTimeZone();
    EXPECT_EQ(posts, 1);
    NotificationCenter::shared().removeObserver(token);
}

TEST_F(LaunchTest, PushTokens)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString text;
    };
    // deviceTokenText writes each byte as two lower-case hex digits, in order. For example, 0x0a,
    // 0xff, 0x01 give 0aff01, a zero byte stays 00, and no bytes give an empty string.
    const Row rows[] = {
        { "three bytes", QByteArray("\x0a\xff\x01", 3), "0aff01" },
        { "leading zeros kept", QByteArray("\x00\x0f", 2), "000f" },
        { "empty", QByteArray(), "" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AppDelegate::deviceTokenText(row.bytes), row.text);
    }

    // Permission granted: the delegate registers; a delivered token is kept and sent for the
    // signed-in login.
    env.loginValue = QStringLiteral("me@example.org");
    ASSERT_EQ(launch(), 0);
    // Registration may arrive after the launch returns, so the test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return env.push.registrations() == 1; }));
    // The delivered token is turned into text the same way, kept in env.deviceToken, and sent as
    // the login and the token separated by one space.
    env.push.deliver(QByteArray("\xab\x01\x02", 3));
    EXPECT_EQ(env.deviceToken, QStringLiteral("ab0102"));
    EXPECT_EQ(env.pushTokens, QStringList { "me@example.org ab0102" });

    // The desktop's registrar never answers.
    bool called = false;
    // The registrar calls neither callback, even after events are drained.
    NoPushRegistrar none;
    none.registerForRemoteNotifications([&](const QByteArray &) { called = true; },
                                        [&](const QString &) { called = true; });
    test::drainEvents();
    EXPECT_FALSE(called);
}

TEST_F(LaunchTest, SecondaryWindowsCloseWithTheMainWindow)
{
    SDMenuHelper::Hooks hooks;
    // The preferences hook builds a plain BaseMWC, so the test can count windows without the real
    // preferences screen.
    hooks.makePreferences = [] { return new BaseMWC; };
    SDMenuHelper::setHooks(hooks);
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);
    SDMenuHelper &menu = delegate->menuHelper();
    menu.mainPreferences();
    menu.mainPreferences();
    ASSERT_EQ(SDMenuHelper::controllers().size(), 2); // each opening makes another window

    auto *stranger = new BaseMWC;
    // closeWindowController ignores any window the helper does not hold.
    SDMenuHelper::closeWindowController(stranger); // not a member: nothing happens
    EXPECT_EQ(SDMenuHelper::controllers().size(), 2);
    delete stranger;

    QList<QPointer<BaseMWC>> open;
    for (BaseMWC *controller : SDMenuHelper::controllers())
        open << controller;
    // Closing the main window empties the helper's list at once. The windows themselves go by
    // deferred deletion, which the next lines run before checking the pointers.
    delegate->rootWindowController()->close();
    EXPECT_TRUE(SDMenuHelper::controllers().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<BaseMWC> &window : open)
        EXPECT_TRUE(window.isNull());
}

TEST_F(LaunchTest, SignOutFromTheMenuShowsSignInAtOnceAndClearsTheFeedAfterTheRun)
{
    std::function<void()> stopped;
    int cleared = 0;
    SDMenuHelper::Hooks hooks;
    // The cancel hook keeps the completion handler instead of calling it, so the test decides when
    // the run stops.
    hooks.cancelSync = [&](std::function<void()> handler) { stopped = std::move(handler); };
    hooks.clearNotificationFeed = [&] { ++cleared; };
    SDMenuHelper::setHooks(hooks);
    env.loginValue = QString();
    ASSERT_EQ(launch(), 0);

    // The sign-in window replaces the root synchronously, before any event is drained.
    delegate->menuHelper().logoutAccountDidClicked();
    auto *signIn = qobject_cast<AuthorizeMWC *>(delegate->rootWindowController());
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->type(), AuthorizeMWC_TYPE::SignIn);
    EXPECT_TRUE(signIn->titleHidden());
    test::drainEvents();
    EXPECT_EQ(cleared, 0); // the run has not stopped yet
    ASSERT_TRUE(stopped);
    // Calling the kept handler ends the run. The feed is then cleared once, possibly through a
    // posted event, so the test waits for it.
    stopped();
    ASSERT_TRUE(test::waitUntil([&] { return cleared == 1; }));
}

TEST_F(LaunchTest, WindowColourAndDescriptionName)
{
    AuthorizeMWC window;
    // The description name equals the class name.
    EXPECT_EQ(window.windowNibName(), QStringLiteral("AuthorizeMWC"));
    const QColor colour = BaseMWC::windowColor();
    EXPECT_NEAR(colour.redF(), 245.0 / 255.0, 1e-6);
    EXPECT_NEAR(colour.greenF(), 0.704, 1e-4); // QColor keeps 16 bits a channel
    EXPECT_NEAR(colour.blueF(), 73.0 / 255.0, 1e-6);
    // The sign-in window's palette uses this colour as its window background.
    EXPECT_EQ(window.palette().color(QPalette::Window).rgb(), colour.rgb());

    // A screen loaded before it is in a window changes no window; in a plain window it has
    // no window controller.
    BaseMVC loose;
    loose.viewDidLoad();
    EXPECT_EQ(loose.windowController(), nullptr);
    QMainWindow plain;
    auto *inPlain = new BaseMVC;
    plain.setCentralWidget(inPlain);
    EXPECT_EQ(inPlain->windowController(), nullptr);
    // setType installs a root screen whose windowController is this window.
    window.setType(AuthorizeMWC_TYPE::SignUp);
    EXPECT_EQ(qobject_cast<BaseMVC *>(window.rootViewController())->windowController(), &window);

    // Setting the root twice leaves the second; setting none leaves no content.
    auto *second = new BaseMVC;
    window.setRootViewController(second);
    EXPECT_EQ(window.centralWidget(), second);
    window.setRootViewController(nullptr);
    EXPECT_EQ(window.centralWidget(), nullptr);
}

TEST_F(LaunchTest, FirstWindowPictures)
{
    struct Row
    {
        const char *state;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Row rows[] = {
        { "signin", [] { return std::make_unique<AuthorizeMWC>(); } },
        { "main", [] { return std::make_unique<MainMWC>(); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        // Each row's window is built by its factory at 480x320 and written out as pictures under
        // the shell/first-window names.
        const test::Screenshots shots
            = test::writeScreenshots("shell", "first-window", row.state, QSize(480, 320), row.make);
        EXPECT_FALSE(shots.files.isEmpty());
        // The point (240, 200) lies below the centre of 480x320, inside the content, and must show
        // the window colour.
        EXPECT_EQ(test::pixelAt(shots.en, QPoint(240, 200)).rgb(), BaseMWC::windowColor().rgb());
    }
}

// Under a real X server (xvfb-run -a with QT_QPA_PLATFORM=xcb): the first window as the
// screen shows it, menu bar and frame included.
TEST_F(LaunchTest, FirstWindowOnAnXServer)
{
    // The test is skipped on any platform other than xcb, because it grabs the real screen.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X server";
    struct Row
    {
        const char *state;
        QVariant login;
    };
    // With no stored value the sign-in window opens; with an empty QString login the main window
    // opens.
    const Row rows[] = { { "signin", QVariant() }, { "main", QString() } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        FakeAppEnvironment e;
        e.loginValue = row.login;
        AppDelegate d(e, nullptr);
        ASSERT_EQ(d.applicationDidFinishLaunching(), 0);
        ASSERT_TRUE(test::waitUntil([&] { return d.rootWindowController() != nullptr; }));
        BaseMWC *root = d.rootWindowController();
        // Waiting for exposure ensures the screen grab contains the window's pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
        test::drainEvents();
        // Window id 0 grabs the whole screen, so the frame and the menu bar are included.
        const QPixmap screen = root->screen()->grabWindow(0);
        QDir().mkpath(test::screenshotDir());
        const QString file = test::screenshotDir()
            + QStringLiteral("/shell-first-window-%1-xvfb.png").arg(row.state);
        ASSERT_TRUE(screen.save(file));
        // The window centre is mapped to screen coordinates and scaled by the pixmap's device
        // pixel ratio so it can index the grabbed image.
        const QPoint inside = root->mapToGlobal(root->rect().center()) * screen.devicePixelRatio();
        EXPECT_EQ(screen.toImage().pixelColor(inside).rgb(), BaseMWC::windowColor().rgb());
    }
}

} // namespace
} // namespace velmora
