/*
 * Tests the main window and its content view: how the right pane opens, closes and clears, panes
 * made on demand, menus, the sync item, toasts and the offline notice, background pictures decoded
 * on a worker, window state kept across runs, sign-out, the user button, screenshots, the standard
 * menus and Close Window. Each test gets a fixture with a fresh temporary data folder and its own
 * shared settings, and every "openTasks" post is recorded. Behaviour is swapped in through
 * process-wide static hooks (MainMWC::setHooks, MainMVC::setPanes, SDMenuHelper::setHooks), and
 * these are cleared again afterwards. Posted or worker-side effects are read only after
 * test::drainEvents, test::waitUntil or a wait on the worker pool.
 */
#include "Controls/AccountReloadBar.h"
#include "Controls/ResourceImages.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMenu.h"
#include "ViewControllers/Main/MainPanes.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A fresh data folder and in-memory settings for each test; records every "openTasks" post.
class MainWindowTest : public ::testing::Test
{
protected:
    // The data folder and settings are installed before the test body builds any window, so every
    // window in the test reads this test's folder and settings.
    void SetUp() override
    {
        // A failed temporary directory stops the test here, before the shared data folder is
        // pointed at an unusable path.
        ASSERT_TRUE(dir.isValid());
        DataFolder::setShared(dir.path());
        SDUserDefaults::setShared(&settings);
        // The observer's lambda captures this, so its token is kept and the observer is removed in
        // TearDown before the fixture dies. Otherwise a later post would append to a destroyed
        // list.
        token = NotificationCenter::shared().addObserver(
            QString(NotificationName::openTasks),
            [this](const Notification &notification) { openTasksPosts << notification.object; });
    }

    // Shared state is undone after every test. Hooks are reset to empty because their lambdas
    // capture a finished test's locals. The settings pointer is cleared because the settings
    // member dies with the fixture.
    void TearDown() override
    {
        NotificationCenter::shared().removeObserver(token);
        MainMWC::setHooks({});
        SDUserDefaults::setShared(nullptr);
    }

    // The temporary directory and everything written into it are removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
    // Left zero-initialised until SetUp stores the observer's token.
    NotificationCenter::Token token {};
    // One entry per post, holding that post's object. It is an invalid QVariant when nothing was
    // posted with the notification; in RightPaneStates it is otherwise a QVariantList.
    QList<QVariant> openTasksPosts;
};

// Builds the cell data for a task with the given uid and no second value. Latin-1 conversion is
// enough for the ASCII uids used here.
SDTaskListCellDataPtr task(const char *uid)
{
    return SDTaskListCellData::create(QString::fromLatin1(uid), std::nullopt);
}

// The right pane through every path that opens, closes or clears it.
TEST_F(MainWindowTest, RightPaneStates)
{
    // Each step maps to exactly one MainMVC call in the switch below; a row runs its steps in
    // order on a fresh window.
    enum class Step { SelectTask, SelectNone, BoardShow, BoardHide, ShowEmpty };
    // The state read back after a row's steps: whether the pane is open, which of its two width
    // constraints is active, its width in pixels, and which of the three panels is visible.
    struct Expected
    {
        bool opened;
        bool lessActive;
        bool greaterActive;
        int width;
        bool taskPanel;
        bool cardPanel;
        bool diary;
        int resizes; // task-list row-height recomputations so far
        std::optional<bool> postedTask; // last "openTasks": a task, an empty list element or none
    };
    struct Row
    {
        const char *name;
        std::vector<Step> steps;
        Expected expected;
    };
    // The width of the open right pane. Only rows where the board has hidden the pane expect 0
    // instead.
    const int open = MainMVC::kRightPaneOpenWidth;
    // Worked example: in "no task keeps the width", one task then a null selection count two
    // row-height recomputations. The pane reports itself closed, yet stays at the open width with
    // the planner shown, and the last post has no object. Selecting the same task twice counts
    // only one recomputation. ShowEmpty opens the pane and posts a one-element list whose element
    // is invalid.
    const Row rows[] = {
        { "at load: closed width, day planner", {}, { false, true, false, open, true, false, true, 0, std::nullopt } },
        { "a task opens the task panel", { Step::SelectTask }, { true, false, true, open, true, false, false, 1, true } },
        { "a second task does not resize again", { Step::SelectTask, Step::SelectTask }, { true, false, true, open, true, false, false, 1, true } },
        { "no task keeps the width, shows the planner", { Step::SelectTask, Step::SelectNone }, { false, false, true, open, true, false, true, 2, std::nullopt } },
        { "the board's card panel hides the planner", { Step::BoardShow }, { true, false, true, open, false, true, false, 0, std::nullopt } },
        { "the board closes the pane to 0", { Step::BoardShow, Step::BoardHide }, { false, true, false, 0, false, true, false, 0, std::nullopt } },
        { "closed, then a task reopens it", { Step::BoardHide, Step::SelectTask }, { true, false, true, open, true, false, false, 1, true } },
        { "an empty selection still posts one null element", { Step::ShowEmpty }, { true, false, true, open, true, false, true, 0, false } },
    };
    // A fresh window per row, so no state carries from one row to the next. The posts are cleared
    // before the window is made, so the load's own post is kept.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        openTasksPosts.clear();
        MainMWC window;
        MainMVC *content = window.mainMVC();
        ASSERT_NE(content, nullptr);
        // The shared content view is the one belonging to the newest window.
        EXPECT_EQ(MainMVC::shared(), content);
        int resizes = 0;
        // Installed before the first render, so any recomputation from the first layout would be
        // counted too. The at-load row expects none.
        content->tableViewResize = [&resizes] { ++resizes; };
        // Lays the window out at a fixed size so pane widths are real numbers rather than
        // unlaid-out defaults.
        test::renderWidget(window, QSize(1180, 720));
        for (Step step : row.steps) {
            switch (step) {
            case Step::SelectTask: content->didSelectTask(task("T1")); break;
            case Step::SelectNone: content->didSelectTask(nullptr); break;
            case Step::BoardShow: content->boardShowRightView(); break;
            case Step::BoardHide: content->boardHideRightView(); break;
            case Step::ShowEmpty: content->showRightView(nullptr); break;
            }
        }
        // Lets deferred work from the steps finish before any state is read.
        test::drainEvents();
        const Expected &e = row.expected;
        EXPECT_EQ(content->rightViewIsOpened(), e.opened);
        EXPECT_EQ(content->constraintRightViewLessWidth().active, e.lessActive);
        EXPECT_EQ(content->constraintRightViewGreaterWidth().active, e.greaterActive);
        EXPECT_EQ(content->rightView()->width(), e.width);
        EXPECT_EQ(content->taskPanelView()->isVisible(), e.taskPanel);
        EXPECT_EQ(content->cardPanelView()->isVisible(), e.cardPanel);
        EXPECT_EQ(content->diaryView()->isVisible(), e.diary);
        EXPECT_EQ(resizes, e.resizes);
        ASSERT_FALSE(openTasksPosts.isEmpty()); // the load itself clears the selection
        const QVariant last = openTasksPosts.last();
        // No expected task means the last post carried no object. Otherwise it must be a list of
        // exactly one element, valid for a real task and invalid for ShowEmpty's null.
        if (!e.postedTask) {
            EXPECT_FALSE(last.isValid());
        } else {
            const QVariantList list = last.toList();
            ASSERT_EQ(list.size(), 1);
            EXPECT_EQ(list.first().isValid(), *e.postedTask);
        }
    }
}

// With the default panes, all six pane getters return widgets, and the board moves to the middle
// only when asked. With a navigator factory installed, the window places the factory's widget
// inside its left view and destroys it along with itself.
TEST_F(MainWindowTest, EveryPaneWithoutItsScreenIsAnEmptyPaneAndInstalledScreensArePlacedInTheirPane)
{
    {
        MainWindowTest::openTasksPosts.clear();
        MainMWC window;
        MainMVC *content = window.mainMVC();
        for (QWidget *pane : { content->navigatorView(), content->taskListView(),
                               content->boardView(), content->taskPanelView(),
                               content->cardPanelView(), content->diaryView() })
            ASSERT_NE(pane, nullptr);
        // The board starts outside the middle; showBoardInMiddle(true) is what moves it there.
        EXPECT_FALSE(content->boardInMiddle());
        content->showBoardInMiddle(true);
        EXPECT_TRUE(content->boardInMiddle());
    }
    MainPanes panes;
    // A QPointer turns null when its widget is destroyed, which is what the check after the
    // window's scope relies on.
    QPointer<QWidget> navigator;
    // The factory records the widget it returns, so the test can compare it with what the window
    // reports.
    panes.navigator = [&navigator](MainMVC &) { return navigator = new QLabel(QStringLiteral("nav")); };
    MainMVC::setPanes(panes);
    {
        MainMWC window;
        EXPECT_EQ(window.mainMVC()->navigatorView(), navigator.data());
        EXPECT_TRUE(window.mainMVC()->leftView()->isAncestorOf(navigator));
    }
    // The navigator died with the window, so the window owns the panes its factories make.
    EXPECT_TRUE(navigator.isNull());
    // Reset so that later tests, which share this static, get the default panes.
    MainMVC::setPanes({});
}

// The card panel is made the first time a card is shown, and once: made with the other panes it
// held up the window's first paint, for a panel most launches never show.
TEST_F(MainWindowTest, TheCardPanelIsMadeWhenACardIsFirstShown)
{
    // Counts factory calls; only the first card shown may call it.
    MainPanes panes;
    int made = 0;
    QPointer<QWidget> panel;
    panes.cardPanel = [&](MainMVC &) {
        ++made;
        return panel = new QLabel(QStringLiteral("card"));
    };
    MainMVC::setPanes(panes);
    {
        MainMWC window;
        MainMVC *content = window.mainMVC();
        // The window is laid out and drained first, so anything made during the first paint would
        // already show in the count.
        test::renderWidget(window, QSize(1180, 720));
        test::drainEvents();
        EXPECT_EQ(made, 0) << "not at the launch";
        // Neither selecting a task nor hiding the pane through the board calls the card-panel
        // factory.
        content->didSelectTask(task("T1"));
        content->boardHideRightView();
        EXPECT_EQ(made, 0) << "nor for a task";

        // The first card shown calls the factory once, and the panel is placed inside the right
        // view.
        content->boardShowRightView();
        test::drainEvents();
        EXPECT_EQ(made, 1);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(content->rightView()->isAncestorOf(panel));
        EXPECT_EQ(content->cardPanelView(), panel.data());

        // A task selection hides the card panel again. Showing the board afterwards reuses the
        // same widget, so the count stays at one.
        content->didSelectTask(task("T1"));
        test::drainEvents();
        EXPECT_FALSE(panel->isVisible());
        content->boardShowRightView();
        test::drainEvents();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(made, 1);
    }
    // The card panel is destroyed with the window, like the panes made at load.
    EXPECT_TRUE(panel.isNull());
    MainMVC::setPanes({});
}

TEST_F(MainWindowTest, MenusAreShownOverTheWindowAndEachCallMakesItsOwn)
{
    MainMWC window;
    test::renderWidget(window, QSize(1180, 720));
    MainMVC *content = window.mainMVC();
    // A single row is enough; the same item list is used for every call.
    const menuItem row(QStringLiteral("One"), QImage(), CELLSTYLE::CLASSIC, std::nullopt, {},
        content, std::nullopt);
    // Each call builds its own popover rather than reusing an earlier one, so two successful calls
    // leave two visible popovers.
    content->openMenuWithItems({ row }, nullptr, nullptr, content->middleView());
    // Same as the first call but with the optional trailing arguments given; it must still produce
    // its own popover.
    content->openMenuWithItems({ row }, nullptr, nullptr, content->middleView(), 190, QPoint(4, 4));
    // A window without its view has nowhere to place the menu.
    content->openMenuWithItems({ row }, &window, nullptr, content->middleView());
    // Popovers are counted among top-level widgets by class name, which includes the namespace,
    // and only visible ones count. The third call, given the window itself, must add none.
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("velmora::MSDPopover") && top->isVisible())
            ++shown;
    EXPECT_EQ(shown, 2);
}

TEST_F(MainWindowTest, SyncItemShowsProgressThenTheLastSyncTime)
{
    MainMWC window;
    // The item reads the progress text both before any sync and while one is running.
    QAction *item = window.syncronizeTitleInMainMenu();
    EXPECT_EQ(item->text(), QStringLiteral("Syncing..."));
    window.setSyncInProgress(true);
    EXPECT_EQ(item->text(), QStringLiteral("Syncing..."));
    const QDateTime finished(QDate(2026, 3, 5), QTime(14, 7));
    // The finish time must be in settings before progress ends, because ending progress is when
    // the item re-reads it.
    settings.setValue(finished, SETTINGS_KEY::lastSyncDate);
    window.setSyncInProgress(false);
    // The item text must come from the same formatter the class exposes, called for English.
    EXPECT_EQ(item->text(), MainMWC::lastSyncText(finished, QStringLiteral("en")));
    // Pins the English format: day, short month name and year, then a 24-hour time.
    EXPECT_EQ(item->text(), QStringLiteral("5 Mar 2026, 14:07"));
    // A sync started from the item is a full one.
    std::vector<bool> started;
    MainMWC::Hooks hooks;
    // Records the flag each started sync receives; triggering the item must start exactly one full
    // sync.
    hooks.startSync = [&started](bool full) { started.push_back(full); };
    MainMWC::setHooks(hooks);
    item->trigger();
    EXPECT_EQ(started, std::vector<bool> { true });
}

TEST_F(MainWindowTest, ASecondToastIsNotCutShortByTheFirstOnesTimer)
{
    MainMWC window;
    // A short display time keeps the test fast; the 550 ms wait below is chosen past it.
    window.setToastShowMs(400);
    QStringList sounds;
    MainMWC::Hooks hooks;
    // Records the sound of each toast that is actually shown.
    hooks.playSound = [&sounds](const QString &name) { sounds << name; };
    MainMWC::setHooks(hooks);
    test::renderWidget(window, QSize(1180, 720));

    // Posts a toast request with no object, carrying only the info map.
    auto post = [](const QVariantMap &info) {
        NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {}, info);
    };
    // A map without a "title" key shows no toast and plays no sound, so opacity stays 0.
    post({ { QStringLiteral("other"), QStringLiteral("x") } });
    test::drainEvents();
    EXPECT_EQ(window.toastOpacity(), 0.0);

    post({ { QStringLiteral("title"), QStringLiteral("First") } });
    // The clock below starts only once the first toast is fully visible, so its 400 ms timer is
    // already running.
    ASSERT_TRUE(test::waitUntil([&] { return window.toastOpacity() == 1.0; }));
    QElapsedTimer clock;
    clock.start();
    post({ { QStringLiteral("title"), QStringLiteral("Second") } });
    ASSERT_TRUE(test::waitUntil([&] { return window.toastLabel()->text() == QStringLiteral("Second"); }));
    // The first toast's fade-out was due 400 ms after its fade-in; the second stays past that.
    ASSERT_TRUE(test::waitUntil([&] { return clock.elapsed() > 550; }));
    EXPECT_EQ(window.toastOpacity(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return window.toastOpacity() == 0.0; }));
    // One sound per toast shown; the title-less post played none.
    EXPECT_EQ(sounds, (QStringList { "Frog", "Frog" }));
}

// While the server cannot be reached the toast says so and stays: a toast of its own shows out
// its time and gives way to the notice again; once the server answers, the notice fades.
TEST_F(MainWindowTest, TheOfflineNoticeStaysWhileTheServerCannotBeReached)
{
    MainMWC window;
    // A 100 ms display time means the 600 ms wait below is far beyond any toast's own time.
    window.setToastShowMs(100);
    test::renderWidget(window, QSize(1180, 720));
    const QString offline = SDLoc::STR_SERVER_UNREACHABLE();

    // The notice shows as a toast with the given text and fades in to full opacity.
    window.setOfflineNotice(offline);
    ASSERT_TRUE(test::waitUntil([&] { return window.toastOpacity() == 1.0; }));
    EXPECT_EQ(window.toastLabel()->text(), offline);

    // A toast posted over the notice replaces its text for the toast's own time.
    NotificationCenter::shared().post(QString(NotificationName::showToastNotification), {},
        { { QStringLiteral("title"), QStringLiteral("Copied") } });
    ASSERT_TRUE(test::waitUntil(
        [&] { return window.toastLabel()->text() == QStringLiteral("Copied"); }));
    // Its time over, the notice is back, and stays at full strength.
    ASSERT_TRUE(test::waitUntil([&] { return window.toastLabel()->text() == offline; }));
    ASSERT_TRUE(test::waitUntil([&] { return window.toastOpacity() == 1.0; }));
    QElapsedTimer past;
    past.start();
    // Waits well past the display time; the notice must not fade on a toast timer while it is set.
    ASSERT_TRUE(test::waitUntil([&] { return past.elapsed() > 600; }));
    EXPECT_EQ(window.toastOpacity(), 1.0) << "the notice faded while the server was away";

    // Clearing the notice is what finally lets the toast fade out.
    window.setOfflineNotice(QString());
    EXPECT_TRUE(test::waitUntil([&] { return window.toastOpacity() == 0.0; }));
}

TEST_F(MainWindowTest, BackgroundChoices)
{
    // The one path where the chosen background is stored; every row checks this file.
    const QString stored = DataFolder::shared().backgroundPath();
    const QString custom = dir.filePath(QStringLiteral("picture.jpg"));
    // A 40x30 solid green picture saved as JPEG, for the row that chooses a custom file.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(custom));
    QFile::copy(custom, dir.filePath(QStringLiteral("not-a-picture.png")));
    {
        // A file with a picture extension but text inside, so decoding it fails.
        QFile broken(dir.filePath(QStringLiteral("broken.png")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("no picture here");
    }

    enum class Choice { None, Default, Custom };
    // Each row is a sequence of menu choices, the dialog's answer for Custom, and the expected
    // setting, stored file and shown picture afterwards.
    struct Row
    {
        const char *name;
        std::vector<Choice> choices;
        std::optional<QString> chosenFile; // for Custom; none is a cancelled dialog
        const char *setting;
        bool fileStored;
        bool pictureShown;
    };
    // Worked example: "cancelled custom" chooses default, then custom with no file. The setting
    // stays "default", no file is stored, and the built-in picture is still shown.
    const Row rows[] = {
        { "none stores the empty picture", { Choice::None }, std::nullopt, "none", true, false },
        { "default twice: nothing left to delete", { Choice::Default, Choice::Default }, std::nullopt, "default", false, true },
        { "custom copies the picture in", { Choice::Custom }, custom, "custom", true, true },
        { "cancelled custom changes nothing", { Choice::Default, Choice::Custom }, std::nullopt, "default", false, true },
        { "a file that is no picture changes nothing", { Choice::None, Choice::Custom }, dir.filePath(QStringLiteral("broken.png")), "none", true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with no stored file and no setting, so earlier rows cannot leak into it.
        QFile::remove(stored);
        settings.setValue(QVariant(), SETTINGS_KEY::background);
        test::RecordingAlertPresenter alerts;
        MainMWC::Hooks hooks;
        // The hook stands in for the file dialog. A row's nullopt makes the custom choice behave
        // like a cancelled dialog.
        hooks.chooseBackgroundFile = [&row](QWidget *) { return row.chosenFile; };
        MainMWC::setHooks(hooks);
        MainMWC window;
        for (Choice choice : row.choices) {
            switch (choice) {
            case Choice::None: window.noBackgroundItemMenuClicked(); break;
            case Choice::Default: window.defaultBackgroundItemMenuClicked(); break;
            case Choice::Custom: window.customBackgroundItemMenuClicked(); break;
            }
        }
        // A chosen picture is decoded and stored on a worker.
        EXPECT_TRUE(test::waitUntil([&] { return !window.mainMVC()->backgroundLoading(); }));
        // The setting must hold exactly the row's word.
        EXPECT_EQ(settings.value(SETTINGS_KEY::background).toString(), QString::fromLatin1(row.setting));
        EXPECT_EQ(QFile::exists(stored), row.fileStored);
        // For none, no image is shown; for default or custom, some image is.
        EXPECT_EQ(!window.mainMVC()->backgroundImage().isNull(), row.pictureShown);
        if (QString::fromLatin1(row.setting) == QStringLiteral("custom")) {
            // The stored file keeps the chosen picture's colour.
            EXPECT_EQ(QImage(stored).pixelColor(5, 5), QColor(10, 200, 30));
            // A new window shows the stored picture.
            MainMWC reopened;
            // A second window must load the stored picture by itself; it arrives asynchronously,
            // hence the wait.
            EXPECT_TRUE(test::waitUntil([&] { return !reopened.mainMVC()->backgroundImage().isNull(); }));
        }
    }
}

// A picture chosen from a file is decoded and stored on a worker: the choice returns at once with
// nothing changed yet; the picture, background.png and the setting follow together. A later
// choice wins over a picture still being decoded, a file that is no picture says so and keeps
// everything, and no half-written file is left beside the stored one.
TEST_F(MainWindowTest, AChosenBackgroundIsDecodedAndStoredOnAWorker)
{
    const QString stored = DataFolder::shared().backgroundPath();
    // Writes an 800x500 picture of one colour into the temp folder and returns its path. The size
    // is large enough that decoding is real work on the worker.
    const auto makePicture = [this](const char *name, QColor colour) {
        QImage picture(800, 500, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(picture.save(path));
        return path;
    };
    const QColor green(10, 200, 30), blue(20, 40, 220);
    const QString greenFile = makePicture("green.jpg", green);
    const QString blueFile = makePicture("blue.png", blue);
    // Text written under a picture name, which fails to decode and should raise one alert.
    const QString brokenFile = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile broken(brokenFile);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("no picture here");
    }

    enum class Choice { None, Default, Green, Blue, Broken };
    enum class Stored { EmptyPicture, Absent, Green, Blue };
    // Each row makes a first custom choice, then other choices while that one is still decoding.
    // It then states the setting, stored file, shown picture and alert count the window must
    // settle on.
    struct Row
    {
        const char *name;
        std::vector<Choice> meanwhile; // made after the first custom choice, before it arrives
        Choice first;
        const char *setting;
        Stored storedFile;
        // An invalid QColor here means the built-in default picture, which is compared by size
        // only.
        std::optional<QColor> shown; // none: the window colour
        bool alert;
    };
    const Row rows[] = {
        { "a picture", {}, Choice::Green, "custom", Stored::Green, green, false },
        { "a later picture wins", { Choice::Blue }, Choice::Green, "custom", Stored::Blue, blue, false },
        { "none chosen meanwhile", { Choice::None }, Choice::Green, "none", Stored::EmptyPicture, std::nullopt, false },
        { "default chosen meanwhile", { Choice::Default }, Choice::Green, "default", Stored::Absent, QColor(), false },
        { "a file that is no picture", {}, Choice::Broken, "none", Stored::EmptyPicture, std::nullopt, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(stored);
        test::RecordingAlertPresenter alerts;
        QString chosen;
        MainMWC::Hooks hooks;
        // Captures chosen by reference, so the choose lambda can set the file just before it
        // clicks custom.
        hooks.chooseBackgroundFile = [&chosen](QWidget *) { return std::optional<QString>(chosen); };
        MainMWC::setHooks(hooks);
        MainMWC window;
        MainMVC &content = *window.mainMVC();
        // None and Default click their own items and return. The picture choices set the dialog's
        // answer, then fall through to the custom click.
        const auto choose = [&](Choice choice) {
            switch (choice) {
            case Choice::None: window.noBackgroundItemMenuClicked(); return;
            case Choice::Default: window.defaultBackgroundItemMenuClicked(); return;
            case Choice::Green: chosen = greenFile; break;
            case Choice::Blue: chosen = blueFile; break;
            case Choice::Broken: chosen = brokenFile; break;
            }
            window.customBackgroundItemMenuClicked();
        };
        // Every row starts from "none", so the stored file holds the empty picture. Its bytes are
        // read to show that nothing replaced it too early.
        window.noBackgroundItemMenuClicked();
        QFile emptyPicture(stored);
        ASSERT_TRUE(emptyPicture.open(QIODevice::ReadOnly));
        const QByteArray emptyBytes = emptyPicture.readAll();
        emptyPicture.close();

        // Right after the custom click, loading is under way. No picture has been decoded, the
        // setting is still "none" and the stored bytes are unchanged.
        choose(row.first);
        EXPECT_TRUE(content.backgroundLoading());
        EXPECT_TRUE(content.backgroundImage().isNull()) << "decoded before the choice returned";
        EXPECT_EQ(settings.value(SETTINGS_KEY::background).toString(), QStringLiteral("none"));
        QFile before(stored);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        EXPECT_EQ(before.readAll(), emptyBytes) << "stored before the picture was decoded";
        before.close();
        // Choices made while the first picture is still pending; a later one must win once the
        // worker finishes.
        for (Choice choice : row.meanwhile)
            choose(choice);

        // Waits for the worker, then drains the events that deliver its result back to the GUI
        // thread.
        WorkerPools::shared().waitForDone();
        test::drainEvents();
        EXPECT_FALSE(content.backgroundLoading());
        EXPECT_EQ(settings.value(SETTINGS_KEY::background).toString(), QString::fromLatin1(row.setting));
        switch (row.storedFile) {
        case Stored::Absent: EXPECT_FALSE(QFile::exists(stored)); break;
        case Stored::EmptyPicture: {
            QFile after(stored);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), emptyBytes);
            break;
        }
        case Stored::Green:
        case Stored::Blue: {
            const QImage image(stored);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(800, 500));
            const QColor expected = row.storedFile == Stored::Green ? green : blue;
            // The JPEG's colour comes back within a step or two.
            EXPECT_NEAR(image.pixelColor(5, 5).green(), expected.green(), 3);
            EXPECT_NEAR(image.pixelColor(5, 5).blue(), expected.blue(), 3);
            break;
        }
        }
        if (!row.shown) {
            EXPECT_TRUE(content.backgroundImage().isNull());
        } else if (row.shown->isValid()) {
            ASSERT_FALSE(content.backgroundImage().isNull());
            const QColor shown = content.backgroundImage().toImage().pixelColor(5, 5);
            EXPECT_NEAR(shown.green(), row.shown->green(), 3);
            EXPECT_NEAR(shown.blue(), row.shown->blue(), 3);
        } else {
            // The built-in picture is recognised by its size at scale 1.0.
            EXPECT_EQ(content.backgroundImage().size(),
                ResourceImages::pixmap(QStringLiteral("IDB_TASKS_BACKGROUND"), 1.0).size());
        }
        // Only a file that fails to decode raises an alert, and only one.
        ASSERT_EQ(alerts.requests.size(), row.alert ? 1 : 0);
        // Anything whose name starts with "background" in the data folder counts. Apart from the
        // stored file, it would reveal a leftover partial write.
        const QStringList beside = QDir(dir.path()).entryList({ QStringLiteral("background*") }, QDir::Files);
        EXPECT_LE(beside.size(), 1) << beside.join(QLatin1Char(' ')).toStdString();
    }
}

// The window comes back as it was left: maximised when it was, else at its own size; a language
// restart and a quit both leave it through its destruction.
TEST_F(MainWindowTest, TheWindowComesBackAsItWasLeft)
{
    // MainMWC::show() makes a new root window: the widget's own show is wanted here.
    {
        MainMWC window;
        // Shows the widget directly, without a new root window, so this one window's state is what
        // gets saved.
        window.QWidget::show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        ASSERT_TRUE(test::waitUntil([&] { return window.isMaximized(); }));
        // A window closed while maximised must come back maximised.
        window.close();
    }
    {
        MainMWC window;
        // The maximised state is already applied when the window is built, before it is shown.
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized) << "maximised before it shows";
        window.QWidget::show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(test::waitUntil([&] { return window.isMaximized(); }));
        window.showNormal();
        ASSERT_TRUE(test::waitUntil([&] { return !window.isMaximized(); }));
        // A window left at a normal size must come back at exactly this size.
        window.resize(1300, 820);
        ASSERT_TRUE(test::waitUntil([&] { return window.size() == QSize(1300, 820); }));
        // Destroyed open, as a quit or a language restart leaves it.
    }
    // The third window reads what the second left behind when it was destroyed without a close.
    MainMWC window;
    window.QWidget::show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::drainEvents();
    // Not maximised, because the second window left normal-sized.
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(window.size(), QSize(1300, 820));
}

// A file that is no picture is told in the interface language, like every other text.
TEST_F(MainWindowTest, AFileThatIsNoPictureIsToldInTheInterfaceLanguage)
{
    // A text file under a picture name, so decoding fails and raises the alert.
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no picture here");
    }
    MainMWC::Hooks hooks;
    hooks.chooseBackgroundFile = [broken](QWidget *) { return std::optional<QString>(broken); };
    MainMWC::setHooks(hooks);
    // The alert must come out in Russian when the interface language is Russian.
    test::withLanguage(QStringLiteral("ru"), [&] {
        test::RecordingAlertPresenter alerts;
        MainMWC window;
        window.customBackgroundItemMenuClicked();
        // Waits for the decode attempt on the pool; the alert is then shown on the GUI thread,
        // hence the further wait.
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_TRUE(test::waitUntil([&] { return !alerts.requests.isEmpty(); }));
        EXPECT_EQ(alerts.requests.front().messageText,
            QStringLiteral("Выбранный файл — не изображение."));
    });
}

// The stored picture is decoded off the GUI thread: the window comes up at once with the window
// colour behind its panes and shows the picture when it is ready; a choice made meanwhile is
// not overwritten by the late picture.
TEST_F(MainWindowTest, TheStoredBackgroundArrivesFromAWorker)
{
    // The picture is stored before any window exists, so each window must decode it during or
    // after construction.
    const QString stored = DataFolder::shared().backgroundPath();
    // A 1600x1000 picture, so decoding takes real time off the GUI thread.
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(stored));
    struct Row
    {
        const char *name;
        QVariant setting;
        bool chooseNoneMeanwhile;
        std::optional<QColor> shown; // none: the window colour
    };
    // Both a "custom" setting and no setting at all show the stored file. "default" shows the
    // built-in picture. Choosing none while decoding must keep the late picture from showing.
    const Row rows[] = {
        { "custom", QStringLiteral("custom"), false, QColor(10, 200, 30) },
        { "no setting: the stored file", QVariant(), false, QColor(10, 200, 30) },
        { "default", QStringLiteral("default"), false, std::nullopt },
        { "none chosen while the picture decodes", QStringLiteral("custom"), true, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setValue(row.setting, SETTINGS_KEY::background);
        // No dialog or other hooks are needed here; cleared per row.
        MainMWC::setHooks({});
        MainMWC window;
        MainMVC &content = *window.mainMVC();
        // Construction returns before any decoding finishes, so no picture is set yet.
        EXPECT_TRUE(content.backgroundImage().isNull()) << "not decoded while the window was made";
        if (row.chooseNoneMeanwhile) {
            window.noBackgroundItemMenuClicked();
        }
        // Waits for the worker, then drains the result's delivery to the GUI thread.
        WorkerPools::shared().waitForDone();
        test::drainEvents();
        // The none choice was made after the decode started; the late picture must not overwrite
        // it.
        if (row.chooseNoneMeanwhile) {
            EXPECT_TRUE(content.backgroundImage().isNull());
        } else if (row.shown) {
            ASSERT_FALSE(content.backgroundImage().isNull());
            EXPECT_EQ(content.backgroundImage().toImage().pixelColor(5, 5), *row.shown);
        } else {
            const QPixmap builtIn = ResourceImages::pixmap(QStringLiteral("IDB_TASKS_BACKGROUND"), 1.0);
            ASSERT_FALSE(builtIn.isNull());
            EXPECT_EQ(content.backgroundImage().size(), builtIn.size());
        }
    }
}

TEST_F(MainWindowTest, SignOutAsksFirstAndCleansUpAfterHandingOver)
{
    // Each row gives the dialog's answer, whether sign-out starts from the popup row or from the
    // menu item, and the calls expected in order afterwards.
    struct Row
    {
        const char *name;
        bool popupRow;
        int answer;
        QStringList calls;
    };
    // An answer of 1 declines and changes nothing. An answer of 0 signs out; from the popup row,
    // the task is also let go through an openTasks post with no object, between stopping sync and
    // wiping data.
    const Row rows[] = {
        { "no keeps everything", false, 1, {} },
        { "menu item", false, 0, { "stop", "wipe", "feed" } },
        { "popup row also lets go of the task", true, 0, { "stop", "openTasks", "wipe", "feed" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList calls;
        MainMWC::Hooks hooks;
        hooks.logoutStopSync = [&calls] { calls << "stop"; };
        hooks.removeAllDatas = [&calls] { calls << "wipe"; };
        hooks.clearNotificationFeed = [&calls] { calls << "feed"; };
        MainMWC::setHooks(hooks);
        // Only openTasks posts with no object count as letting go of the task.
        auto observer = NotificationCenter::shared().addObserver(
            QString(NotificationName::openTasks), [&calls](const Notification &n) {
                if (!n.object.isValid())
                    calls << "openTasks";
            });
        test::RecordingAlertPresenter alerts;
        // Queues the one answer the recording presenter gives to the confirmation it receives.
        alerts.answers = { row.answer };
        MainMWC window;
        // Cleared after construction, so the window's own load-time openTasks post is not counted.
        calls.clear();
        if (row.popupRow)
            window.logoutItemMenu();
        else
            window.logoutItemMenuClicked();
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(alerts.requests.first().messageText, QStringLiteral("Sign out of Velmora on this computer?"));
        // The cleanup runs only after the hand-over. Draining events is what lets it happen, in
        // the order the row expects.
        EXPECT_TRUE(calls.isEmpty()); // nothing before the hand-over
        test::drainEvents();
        EXPECT_EQ(calls, row.calls);
        NotificationCenter::shared().removeObserver(observer);
    }
}

TEST_F(MainWindowTest, UserButtonAndTaskListMenu)
{
    MainMWC window;
    // Placeholder text before any user information is given.
    EXPECT_EQ(window.avatarAndTitleUser()->text(), QStringLiteral("- - -"));
    const QString photo = dir.filePath(QStringLiteral("me.png"));
    QImage face(48, 48, QImage::Format_ARGB32);
    face.fill(Qt::blue);
    ASSERT_TRUE(face.save(photo));
    // A name and a readable photo: the button shows the name after two spaces and the photo as its
    // icon.
    window.updateUserUI(MainMWC::UserInfo { QStringLiteral("Anna"), photo });
    EXPECT_EQ(window.avatarAndTitleUser()->text(), QStringLiteral("  Anna"));
    EXPECT_FALSE(window.avatarAndTitleUser()->icon().isNull());
    // Without a photo path the picture stays.
    window.updateUserUI(MainMWC::UserInfo { QStringLiteral("Anna B"), QString() });
    EXPECT_FALSE(window.avatarAndTitleUser()->icon().isNull());

    struct Row
    {
        const char *name;
        QVariant hidden;
        const char *title;
    };
    // A missing setting behaves like "shown", so the first item offers to hide completed tasks.
    const Row rows[] = {
        { "missing setting", QVariant(), "Hide completed tasks" },
        { "completed tasks hidden", true, "Show completed tasks" },
        { "completed tasks shown", false, "Hide completed tasks" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Changed before the click; the menu's first item is read when the menu opens.
        settings.setValue(row.hidden, SETTINGS_KEY::hideCompletedTasks);
        test::renderWidget(window, QSize(1180, 720));
        // Opening the menu through its button is what builds the current first-item title.
        QTest::mouseClick(window.taskListMenuButton(), Qt::LeftButton);
        EXPECT_EQ(window.taskListMenu()->actions().first()->text(), QString::fromLatin1(row.title));
        // Hidden before the next row opens it again.
        window.taskListMenu()->hide();
    }
}

// Pictures of the window with its panes as they are today and of the user menu; the pane
// geometry and the window colours are checked on them.
TEST_F(MainWindowTest, Pictures)
{
    // A fixed last-sync time keeps the sync text stable in the screenshots.
    settings.setValue(QDateTime(QDate(2026, 12, 13), QTime(9, 41)), SETTINGS_KEY::lastSyncDate);
    const QSize size(1180, 720);
    // The factory builds the window for each language's picture, with sync finished and a user
    // name but no photo.
    const test::Screenshots plain = test::writeScreenshots(
        QStringLiteral("main"), QStringLiteral("window"), QStringLiteral("empty-panes"), size, [] {
            auto window = std::make_unique<MainMWC>();
            window->setSyncInProgress(false);
            window->updateUserUI(MainMWC::UserInfo { QStringLiteral("Anna Petrova"), QString() });
            return window;
        });
    ASSERT_FALSE(plain.en.isNull());
    // With no background picture, the toolbar, left pane and middle pane all show exactly the
    // window colour.
    for (const QImage &image : { plain.en, plain.ru }) {
        const QColor orange = BaseMWC::windowColor();
        EXPECT_EQ(test::pixelAt(image, QPoint(600, 10)).rgb(), orange.rgb()); // toolbar
        EXPECT_EQ(test::pixelAt(image, QPoint(130, 400)).rgb(), orange.rgb()); // left pane
        EXPECT_EQ(test::pixelAt(image, QPoint(600, 400)).rgb(), orange.rgb()); // middle pane
    }
    {
        MainMWC window;
        test::renderWidget(window, size);
        MainMVC *content = window.mainMVC();
        // Geometry at 1180x720: the left pane has its fixed width, the right pane is open and
        // flush with the right edge, the middle starts where the left pane ends, and the content
        // sits below the toolbar.
        EXPECT_EQ(content->leftView()->width(), MainMVC::kLeftPaneWidth);
        EXPECT_EQ(content->rightView()->width(), MainMVC::kRightPaneOpenWidth);
        EXPECT_EQ(content->rightView()->geometry().right(), content->width() - 1);
        EXPECT_EQ(content->middleView()->x(), MainMVC::kLeftPaneWidth);
        EXPECT_EQ(content->mapTo(&window, QPoint(0, 0)).y(), MainMWC::kToolbarHeight);
    }

    // The default background makes the middle of the window differ from the plain window colour.
    settings.setValue(QStringLiteral("default"), SETTINGS_KEY::background);
    const test::Screenshots pictured = test::writeScreenshots(QStringLiteral("main"),
        QStringLiteral("window"), QStringLiteral("default-background"), size,
        [] { return std::make_unique<MainMWC>(); },
        [](QWidget &window) {
            // The picture is decoded on a worker and shows once it is ready.
            MainMVC *content = static_cast<MainMWC &>(window).mainMVC();
            EXPECT_TRUE(test::waitUntil([&] { return !content->backgroundLoading(); }));
        });
    EXPECT_NE(test::pixelAt(pictured.en, QPoint(600, 400)).rgb(), BaseMWC::windowColor().rgb());

    // The account still being loaded after a repair, while the server cannot be reached: the
    // strip over the panes says why the lists are short, the toast stays.
    MainPanes reloading;
    // A pane factory that shows the reload strip in its offline state; the window takes the
    // returned widget.
    reloading.accountReload = [](MainMVC &content) -> QWidget * {
        auto *bar = new AccountReloadBar(&content);
        bar->setState(true, ServerAPI::Reachability::ServerUnreachable);
        return bar;
    };
    MainMVC::setPanes(reloading);
    const test::Screenshots waiting = test::writeScreenshots(QStringLiteral("main"),
        QStringLiteral("window"), QStringLiteral("account-reloading-offline"), size,
        [] {
            auto window = std::make_unique<MainMWC>();
            window->setSyncInProgress(false);
            window->setOfflineNotice(SDLoc::STR_SERVER_UNREACHABLE());
            return window;
        },
        [](QWidget &window) {
            auto &main = static_cast<MainMWC &>(window);
            EXPECT_TRUE(test::waitUntil([&] { return main.toastOpacity() == 1.0; }));
            // Found by object name; it must be visible, and its text must start with the reloading
            // message.
            auto *bar = main.findChild<AccountReloadBar *>(QStringLiteral("accountReloadBar"));
            ASSERT_NE(bar, nullptr);
            EXPECT_TRUE(bar->isVisible());
            EXPECT_TRUE(bar->text().startsWith(SDLoc::STR_ACCOUNT_RELOADING()));
        });
    // Cleared so later tests get the default panes again.
    MainMVC::setPanes({});
    ASSERT_FALSE(waiting.en.isNull());

    const test::Screenshots menu = test::writeScreenshots(QStringLiteral("main"),
        QStringLiteral("user-menu"), QStringLiteral("open"), QSize(240, 150), [] {
            // The window is made on the heap because the returned widget is the menu, not the
            // window.
            auto *window = new MainMWC;
            window->setSyncInProgress(false);
            // Reparented as a top-level popup so that the menu alone is pictured.
            QMenu *menu = window->userMenu();
            menu->setParent(nullptr, Qt::Popup);
            // The menu outlives nothing else; the window goes with it.
            QObject::connect(menu, &QObject::destroyed, [window] { delete window; });
            return std::unique_ptr<QWidget>(menu);
        });
    ASSERT_FALSE(menu.en.isNull());
}

} // namespace

namespace {

// The menu bar's menus, each as it looks opened, side by side.
std::unique_ptr<QWidget> openedMenus(QMainWindow &window)
{
    // Builds one widget for the picture: a row with one column per menu-bar menu, each holding the
    // bold menu title above a grab of the menu's items. Every top-level action is expected to
    // carry a menu.
    auto picture = std::make_unique<QWidget>();
    picture->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(picture.get());
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    for (QAction *top : window.menuBar()->actions()) {
        auto *column = new QVBoxLayout;
        auto *title = new QLabel(top->text(), picture.get());
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title);
        auto *items = new QLabel(picture.get());
        // grab() renders the menu into a pixmap without opening it, so every menu can be shown at
        // once.
        items->setPixmap(top->menu()->grab());
        column->addWidget(items);
        column->addStretch(1);
        row->addLayout(column);
    }
    return picture;
}

} // namespace

// The standard menus are the program's own and speak the interface language: in Russian no
// English title is left, and the reopen item the delegate wires is found by its Russian title.
TEST_F(MainWindowTest, TheStandardMenusSpeakTheInterfaceLanguage)
{
    // Preferences and account windows are made as plain base windows, so installing the menus
    // needs no real screens.
    SDMenuHelper::Hooks hooks;
    hooks.makePreferences = [] { return new BaseMWC; };
    hooks.makeAccount = [] { return new BaseMWC; };
    SDMenuHelper::setHooks(hooks);
    SDMenuHelper helper;
    struct Row
    {
        const char *language;
        QStringList menus;
        QStringList items;
    };
    // The fifth menu's title is STR_ACCOUNT_EDITING in both languages. The Russian row leaves it
    // empty and the loop fills it in with the current translation.
    const Row rows[] = {
        { "en", { "Velmora", "File", "Edit", "View", SDLoc::STR_ACCOUNT_EDITING(), "Window" },
            { "Quit Velmora", "Close Window", "Select All", "Enter Full Screen", "Minimize",
                "Open Velmora window" } },
        { "ru", { "Velmora", "Файл", "Правка", "Вид", QString(), "Окно" },
            { "Завершить Velmora", "Закрыть окно", "Выбрать всё", "Во весь экран", "Свернуть",
                "Открыть окно Velmora" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        // The menus are installed inside the language switch, so every title is read in that
        // language.
        test::withLanguage(QString::fromLatin1(row.language), [&] {
            QMainWindow window;
            MainMenu::install(window, helper);
            QStringList menus;
            QStringList items;
            for (QAction *top : window.menuBar()->actions()) {
                menus << top->text();
                // Separators carry no text and are skipped; items only need to be present, not in
                // a fixed order.
                for (QAction *item : top->menu()->actions())
                    if (!item->isSeparator())
                        items << item->text();
            }
            QStringList expectedMenus = row.menus;
            expectedMenus[4] = SDLoc::STR_ACCOUNT_EDITING();
            EXPECT_EQ(menus, expectedMenus);
            for (const QString &item : row.items)
                EXPECT_TRUE(items.contains(item)) << item.toStdString();
            // The last item of the sixth menu is the reopen item, found by the title MainMenu
            // reports for the current language.
            EXPECT_EQ(window.menuBar()->actions().at(5)->menu()->actions().last()->text(),
                MainMenu::reopenTitle());
        });
    }
    // Pictures of the menus, opened, in both languages.
    QMainWindow *shown = nullptr;
    // Every window made for the screenshots is kept alive until the end of the test.
    std::vector<std::unique_ptr<QMainWindow>> windows;
    const test::Screenshots shots = test::writeScreenshots(QStringLiteral("main"),
        QStringLiteral("menus"), QStringLiteral("opened"), QSize(), [&] {
            windows.push_back(std::make_unique<QMainWindow>());
            shown = windows.back().get();
            MainMenu::install(*shown, helper);
            return openedMenus(*shown);
        });
    EXPECT_FALSE(shots.ru.isNull());
    // Cleared so the menu hooks do not reach later tests.
    SDMenuHelper::setHooks({});
}

// Close Window (Ctrl+W) closes the window in front, a secondary window as well as the main one;
// the main window stays while a secondary window is closed.
TEST_F(MainWindowTest, CloseWindowClosesTheWindowInFront)
{
    SDMenuHelper helper;
    QMainWindow main;
    // The main window carries the standard menus, through which Ctrl+W is expected to reach
    // whichever window is in front.
    MainMenu::install(main, helper);
    // Each window has a focused control, as the real ones do, for the keys to reach.
    main.setCentralWidget(new QToolButton);
    main.resize(400, 300);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    struct Row
    {
        const char *name;
        bool secondaryInFront;
    };
    // The secondary-window row runs first because the main-window row hides the main window, which
    // the first row needs visible.
    const Row rows[] = { { "a secondary window", true }, { "the main window", false } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh secondary window per row; it is destroyed at the end of each iteration.
        BaseMWC secondary;
        secondary.setCentralWidget(new QToolButton);
        secondary.resize(200, 150);
        secondary.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&secondary));
        QWidget &front = row.secondaryInFront ? static_cast<QWidget &>(secondary) : main;
        front.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
        QWidget *control = static_cast<QMainWindow &>(front).centralWidget();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_W, Qt::ControlModifier);
        test::drainEvents();
        // Only the window in front closes: the secondary when it is in front, otherwise the main
        // window, while the other stays visible.
        EXPECT_EQ(secondary.isVisible(), !row.secondaryInFront);
        EXPECT_EQ(main.isVisible(), row.secondaryInFront);
    }
}
