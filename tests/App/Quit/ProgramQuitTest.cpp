// The program's own quit, sign-out and SIGTERM, in the order the program runs them (the
// application delegate, then ProgramMain's teardown), not a drained fixture: each row leaves a
// write queued behind a screen's worker that waits on the database (as it does behind a sync
// applying a document), then the program ends or signs out, and the write is stored.

#include "App/AppDelegate.h"
#include "App/ChatWiring.h"
#include "App/ProgramMain.h"
#include "App/ScreenHooks.h"
#include "App/CoreWiring.h"
#include "App/SignOutCheck.h"
#include "App/VelmoraApplication.h"
#include "App/StartUp.h"
#include "Controls/Alerts.h"
#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MessageBoxAlertPresenter.h"
#include "Controls/WaitNotice.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/PendingWipe.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/DataSources/DragText.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/TagRem.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/UnsavedAtQuit.h"
#include "Core/Records/WorkerThread.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/FakeBayeuxServer.h"
#include "LocalServer/FakeReply.h"
#include "LocalServer/FakeSyncServer.h"
#include "ViewControllers/Account/AccountDeletion.h"
#include "ViewControllers/Account/AccountViewMWC.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Authorize/SignInMVC.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Calendar/SDCalendarViewCell.h"
#include "ViewControllers/Editors/EditProjectMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/MainRouting.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"
#include "ViewControllers/Navigator/NavigatorMVC.h"
#include "ViewControllers/Navigator/NavigatorModel.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TreeController.h"

#include "Core/Records/LogCapture.h"
#include "support/DeadlineRelease.h"
#include "support/EventLoop.h"
#include "support/FakeVoiceRecorder.h"
#include "support/FullDisk.h"
#include "support/Gate.h"
#include "support/HeldQueue.h"
#include "support/OtherProgram.h"
#include "support/ProgramRun.h"
#include "support/QuestionPictures.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/ServerRecordSamples.h"
#include "support/TypedWhileRead.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QJsonObject>
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QUuid>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QSessionManager>
#include <QSocketNotifier>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace velmora {
namespace {

using K = SETTINGS_KEY;
using namespace std::chrono_literals;

const QString kLogin = QStringLiteral("demo@velmora.example");
const QString kPassword = QStringLiteral("pw-123456");

// How the program ends (or hands over) in a run.
enum class Way
{
    Quit,     // Ctrl+Q
    SignOut,  // the main menu's sign-out: the main window goes, the local data stays
    Terminate // SIGTERM
};

class ProgramQuitTest : public test::ProgramRun
{
public:
    void SetUp() override
    {
        // The chats record with a recorder that needs no microphone, into a folder of the test.
        recordings = dir.filePath(QStringLiteral("Documents"));
        ChatWiring::setRecordingForTesting({ [this]() -> std::unique_ptr<VoiceRecorder> {
                                                auto made
                                                    = std::make_unique<test::FakeVoiceRecorder>();
                                                made->durationMs = 3000;
                                                recorder = made.get();
                                                return made;
                                            },
            recordings });
        signedInEarlier(kLogin, kPassword, "QUIT_TEST_LOG");
    }

    void TearDown() override
    {
        held.reset();
        if (delegate)
            end();
        ChatWiring::setRecordingForTesting({});
        ProgramRun::TearDown();
    }

    // What these tests check of a signal's quit does not depend on how long it waits: its
    // writes get the time a person's quit gives them (a test of that bound sets it back).
    void beforeTheLaunch(AppDelegate &launched) override
    {
        launched.setUnattendedQuitBound(AppDelegate::kQuitBound);
    }

    // The program's end (ProgramRun::end), and no window of the program outlived it.
    // `deadline`: what is left of the quit's bound unless given (a test that waited on after the
    // quit, where the program would have ended, gives its teardown a bound of its own).
    void end(std::optional<QDeadlineTimer> given = std::nullopt)
    {
        ProgramRun::end(given);
        // One left behind keeps its screens' workers going on the database and the settings,
        // which are gone now.
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<BaseMWC *>(window), nullptr)
                << window->metaObject()->className() << " outlived the program's end";
    }

    // The program's event loop deletes the main window a sign-out replaced at its next turn,
    // while a sync may still hold the database (the test's own loop, delivering no event,
    // would leave that to the test's end). The window's screens' workers keep what they were
    // given, and the window does not wait for them: the hold is let go from another thread
    // once the window has gone, or after a deadline that only catches a window waiting for a
    // worker that waits for the hold.
    void letTheOldWindowGoWhileTheSyncHolds(const QPointer<QWidget> &window)
    {
        ASSERT_FALSE(window.isNull());
        test::DeadlineRelease releaser(30s, [this] { held->release(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool deadlinePassed = releaser.done();
        EXPECT_TRUE(window.isNull()) << "the old main window went at once";
        EXPECT_FALSE(deadlinePassed) << "the old main window waited for its screens' workers";
    }

    MainMVC &content() const { return *mainWindow()->mainMVC(); }

    // The small window that says what the program waits for, when one is on screen.
    static WaitNotice *shownNotice()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *notice = qobject_cast<WaitNotice *>(window); notice && notice->isVisible())
                return notice;
        return nullptr;
    }

    // Runs the event loop until `done` holds, `act` done first, with `person` before the
    // program's own message boxes (the recording presenter unset meanwhile); whether `done` came
    // within `timeoutMs`.
    template <typename Person>
    bool withThePersonAtTheBoxes(Person &person, const std::function<void()> &act,
        const std::function<bool()> &done, int timeoutMs)
    {
        Alerts::setPresenter(nullptr);
        person.start();
        if (act)
            act();
        const bool reached = test::waitUntil(done, timeoutMs);
        person.stop();
        Alerts::setPresenter(&alerts);
        return reached;
    }

    // Ctrl+Q with `person` at the program's own message boxes; whether the quit ended the event
    // loop (`finished`, on the delegate's quitFinished) within `timeoutMs`.
    template <typename Person>
    bool quitWithThePersonAtTheBoxes(Person &person, const QSignalSpy &finished, int timeoutMs)
    {
        return withThePersonAtTheBoxes(
            person, [this] { QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier); },
            [&finished] { return finished.size() == 1; }, timeoutMs);
    }

    template <typename T>
    T *pane(QWidget *view) const
    {
        return qobject_cast<T *>(view);
    }

    // Ends the program (or signs out) the given way, with the database held as a sync holds
    // it while applying a document: the writes wait behind it, and it lets go once the quit
    // has cancelled the run (for a sign-out: once the main window has gone). Returns once the
    // quit has ended the event loop (for a sign-out: once every write has run).
    void endTheWay(Way way)
    {
        QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
        const QPointer<QWidget> oldWindow = mainWindow();
        switch (way) {
        case Way::Quit:
            QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
            break;
        case Way::SignOut: {
            auto *signOut = mainWindow()->findChild<QAction *>(QStringLiteral("signOutAction"));
            ASSERT_NE(signOut, nullptr);
            signOut->trigger();
            break;
        }
        case Way::Terminate:
            ASSERT_EQ(::raise(SIGTERM), 0);
            break;
        }
        if (way == Way::SignOut) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }));
            letTheOldWindowGoWhileTheSyncHolds(oldWindow);
            ASSERT_FALSE(HasFatalFailure());
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
            // A run applying a document lets the database go once it is cancelled; a quit that
            // waited for the writes first would wait for the whole document, and past its bound
            // what is queued would be lost.
            ASSERT_TRUE(test::waitUntil([] { return ServerAPI::shared().isStoppedForQuit(); }))
                << "the quit waits for the writes before it cancels the sync run";
        }
        if (held && way != Way::SignOut) {
            // The writes wait behind the database: the quit waits for them.
            test::drainEvents();
            EXPECT_TRUE(finished.isEmpty()) << "the quit ended while writes were still queued";
        }
        // The sync's document is abandoned: the queue goes to the writes.
        held.reset();
        if (way == Way::SignOut) {
            ASSERT_TRUE(test::waitUntil([] {
                return WriteDrain::shared().pending() == 0 && WorkerThread::retiredRunning() == 0;
            }, 30000));
            return;
        }
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
        EXPECT_EQ(exitCode, 0);
    }

    std::optional<test::HeldQueue> held;
    QString chosenTask; // the task a row works on
    QString recordings; // where the chats record
    QPointer<test::FakeVoiceRecorder> recorder; // the last one a chat made
};

// One row: a screen brought up while the database is free, then, with it held, a write made to
// wait behind the screen's busy worker; after the program's end, whether it was stored.
struct Row
{
    const char *name;
    std::function<void(ProgramQuitTest &)> prepare;
    std::function<void(ProgramQuitTest &)> actBehindABusyWorker;
    std::function<void(ProgramQuitTest &)> checkStored;
};

class ProgramQuitRows : public ProgramQuitTest,
                        public ::testing::WithParamInterface<std::tuple<std::size_t, Way>>
{
public:
    // The screens' parts the rows reach.
    TaskMVC *taskPanel() const { return pane<TaskMVC>(content().taskPanelView()); }
    CardMVC *cardPanel() const { return pane<CardMVC>(content().cardPanelView()); }
    BoardsMVC *board() const { return pane<BoardsMVC>(content().boardView()); }

    QString taskName(const QString &uid) const
    {
        return value(QStringLiteral("select name from Tasks where uid = ?"), { uid }).toString();
    }

    // The tasks of the fixture's project that the account owns, in the list's order.
    QStringList ownProjectTasks() const
    {
        return DatabaseSetup::dbQueue()
            ->sync([&](Database &db) {
                return db.fetchStrings(QStringLiteral(
                    "select uid from Tasks where projectUid = ? and customerEmail = ? and "
                    "(parentUid is null or parentUid = '') and status <> 1 order by uid"),
                    { seeded.project, kLogin });
            })
            .valueOr({});
    }

    // The n-th of them, selected in its project's list as the person clicks it: the task panel
    // shows it.
    QString selectProjectTask(int n)
    {
        const QStringList own = ownProjectTasks();
        EXPECT_GT(own.size(), n);
        if (own.size() <= n)
            return {};
        const QString uid = own.at(n);
        openRow(seeded.project);
        EXPECT_TRUE(test::waitUntil([&] {
            TaskListMVC *list = TaskListMVC::current();
            return list && list->logic().idle()
                && list->logic().model().uidsInDisplayOrder().contains(uid);
        }, 30000));
        MainMVC::routing()->selectTask(uid);
        EXPECT_TRUE(test::waitUntil([&] {
            return taskPanel() && taskPanel()->isVisible() && taskPanel()->logic().task()
                && taskPanel()->logic().loads() > 0 && taskPanel()->logic().idle()
                && taskPanel()->titleView()->toPlainText() == taskName(uid);
        }, 30000));
        // Opening an unread task marks it read: that write and its echo are done before the
        // person types.
        EXPECT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
        test::drainEvents();
        return uid;
    }

    NavigatorMVC *navigator() const { return pane<NavigatorMVC>(content().navigatorView()); }

    // The account window, opened by the main menu's account item (the program's own window
    // for it), its row read.
    AccountViewMWC *openAccountWindow()
    {
        SDMenuHelper::Hooks hooks = SDMenuHelper::hooks();
        hooks.makeAccount = []() -> BaseMWC * { return new AccountViewMWC; };
        SDMenuHelper::setHooks(hooks);
        delegate->menuHelper().accountDidClicked();
        AccountViewMWC *window = nullptr;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                for (BaseMWC *controller : SDMenuHelper::controllers())
                    if (auto *account = qobject_cast<AccountViewMWC *>(controller))
                        window = account;
                return window && window->loaded() && window->currentUser();
            },
            30000));
        return window;
    }

    QString accountName() const
    {
        return value(QStringLiteral("select title from users where uid = 'current_user'")).toString();
    }

    // Clicks the account window's pencil and types `name` over the name, without Return.
    static void typeAccountName(AccountViewMWC *window, const QString &name)
    {
        auto *pencil = window->findChild<QPushButton *>(QStringLiteral("editTitle"));
        ASSERT_NE(pencil, nullptr);
        QTest::mouseClick(pencil, Qt::LeftButton);
        ASSERT_FALSE(window->userTitle()->isReadOnly());
        window->userTitle()->selectAll();
        QTest::keyClicks(window->userTitle(), name);
    }

    QPointer<AccountViewMWC> accountWindow;

    QString projectNamed(const char *name) const
    {
        return value(
            QStringLiteral("select uid from Projects where name = ?"), { QString::fromUtf8(name) })
            .toString();
    }

    // The editor of a new project, opened from the navigator's add button as the person opens
    // it, its form loaded.
    EditProjectMVC *openNewProjectEditor()
    {
        navigator()->openNewEditor(NavigatorLogic::EditorRequest::Kind::Project);
        EditProjectMVC *editor = nullptr;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                editor = mainWindow()->findChild<EditProjectMVC *>();
                return editor && editor->isLoaded();
            },
            30000));
        return editor;
    }

    // The calendar's day button for `day`, its month shown.
    SDDayButton *calendarDay(const QDate &day)
    {
        SDCalendarView &calendar = navigator()->calendarCell()->calendarView();
        calendar.displayedDate = QDate(day.year(), day.month(), 1);
        calendar.updateData();
        for (SDDayButton *button : calendar.dayButtons())
            if (button->date() == day)
                return button;
        return nullptr;
    }

    // A drag of `taskUid` entering `day`'s button and dropped there, as the window system
    // delivers it; whether the drop was taken.
    bool dropOnCalendarDay(const QString &taskUid, const QDate &day)
    {
        SDDayButton *cell = calendarDay(day);
        if (!cell)
            return false;
        QMimeData data;
        data.setText(DragText::fromUids({ taskUid }));
        const QPoint at = cell->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cell, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }

    // The own projects `dragged` and `target` both listed in the navigator.
    bool navigatorListsProjects(const QString &dragged, const QString &target) const
    {
        NavigatorLogic &logic = navigator()->logic();
        return logic.itemRow(NavSectionKind::Projects, dragged)
            && logic.itemRow(NavSectionKind::Projects, target);
    }

    // Drags the project row `dragged` with the mouse onto the middle of `target`'s row, as the
    // navigator's own drag runs: the drop nests it there.
    void dragProjectOnto(const QString &dragged, const QString &target)
    {
        NavigatorMVC *nav = navigator();
        NavigatorTableView *table = nav->tableView();
        const std::optional<int> from = nav->logic().itemRow(NavSectionKind::Projects, dragged);
        const std::optional<int> onto = nav->logic().itemRow(NavSectionKind::Projects, target);
        ASSERT_TRUE(from && onto);
        table->scrollTo(nav->model()->index(*from, 0));
        const QRect fromRect = table->visualRect(nav->model()->index(*from, 0));
        const QRect toRect = table->visualRect(nav->model()->index(*onto, 0));
        bool dropped = false;
        table->dragRunner = [&](QDrag &drag) {
            const QPoint at = toRect.center();
            QDragEnterEvent enter(
                at, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &enter);
            QDragMoveEvent move(
                at, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &move);
            QDropEvent drop(
                QPointF(at), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &drop);
            dropped = enter.isAccepted() && drop.isAccepted();
            return dropped ? Qt::MoveAction : Qt::IgnoreAction;
        };
        QCursor::setPos(table->viewport()->mapToGlobal(fromRect.center()));
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, fromRect.center());
        QTest::mouseMove(table->viewport(), fromRect.center() + QPoint(0, 4));
        QTest::mouseMove(table->viewport(),
            fromRect.center() + QPoint(0, QApplication::startDragDistance() + 12));
        QTest::mouseRelease(
            table->viewport(), Qt::LeftButton, {}, fromRect.center() + QPoint(0, 20));
        table->dragRunner = nullptr;
        EXPECT_TRUE(dropped) << "the project was dropped";
    }

    QPointer<EditProjectMVC> projectEditor;
    QDate dropDay;
    QString movedProject;
    QString targetProject;
};

std::vector<Row> rows()
{
    return {
        { "chat message",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.chosenTask = r.selectProjectTask(0);
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                ChatView *chat = r.taskPanel()->findChild<ChatView *>();
                ASSERT_NE(chat, nullptr);
                // The first waits on the database; the second is queued behind it.
                for (const char *text : { "Sent while the sync applies", "Sent as the program ends" }) {
                    ProgramQuitTest::type(chat->input(), QString::fromUtf8(text));
                    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
                    EXPECT_TRUE(chat->input()->toPlainText().isEmpty()) << "the input was cleared";
                }
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                for (const char *text : { "Sent while the sync applies", "Sent as the program ends" }) {
                    SCOPED_TRACE(text);
                    EXPECT_EQ(r.count(QStringLiteral("select count(*) from TaskMessages where msg = ?"),
                                  { QString::fromUtf8(text) }),
                        1);
                }
            } },
        { "card title",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.openRow(r.seeded.board);
                MainMVC::routing()->showCard(r.seeded.cardWithChat);
                ASSERT_TRUE(test::waitUntil([&] {
                    CardMVC *panel = r.cardPanel();
                    return panel && panel->controller().isLoaded() && panel->controller().card()
                        && panel->controller().card()->uid() == r.seeded.cardWithChat;
                }, 30000));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                CardMVC *panel = r.cardPanel();
                // The title, committed, waits on the database; the comment typed after it is
                // committed by the quit itself, behind it.
                panel->titleView()->selectAll();
                ProgramQuitTest::type(panel->titleView(), QStringLiteral("Card named before the end"));
                QTest::keyClick(panel->titleView(), Qt::Key_Return);
                panel->commentView()->selectAll();
                ProgramQuitTest::type(panel->commentView(), QStringLiteral("Card comment typed at the end"));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_EQ(r.value(QStringLiteral("select name from Cards where uid = ?"),
                              { r.seeded.cardWithChat })
                              .toString(),
                    QStringLiteral("Card named before the end"));
                EXPECT_EQ(r.value(QStringLiteral("select comment from Cards where uid = ?"),
                              { r.seeded.cardWithChat })
                              .toString(),
                    QStringLiteral("Card comment typed at the end"));
            } },
        { "task title",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.chosenTask = r.selectProjectTask(0);
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                TaskMVC *panel = r.taskPanel();
                // Typed and left as it is: the quit itself ends the typing, and its write waits
                // behind the database like the panel's others.
                panel->titleView()->selectAll();
                ProgramQuitTest::type(panel->titleView(), QStringLiteral("Task title typed at the end"));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_EQ(r.taskName(r.chosenTask), QStringLiteral("Task title typed at the end"));
            } },
        { "new task",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.openRow(r.seeded.project);
                ASSERT_TRUE(test::waitUntil([&] {
                    return r.taskList() && r.taskList()->isVisible()
                        && r.taskList()->middleInlineCellView()->isVisible();
                }, 30000));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                MSDWrappingTextField *field = r.taskList()->middleInlineCellView()->textField();
                for (const char *name : { "New task while the sync applies", "New task as the program ends" }) {
                    ProgramQuitTest::type(field, QString::fromUtf8(name));
                    QTest::keyClick(field, Qt::Key_Return);
                }
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                for (const char *name : { "New task while the sync applies", "New task as the program ends" }) {
                    SCOPED_TRACE(name);
                    EXPECT_EQ(r.count(QStringLiteral("select count(*) from Tasks where name = ?"),
                                  { QString::fromUtf8(name) }),
                        1);
                }
            } },
        { "board card",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.openRow(r.seeded.board);
                ASSERT_TRUE(test::waitUntil([&] {
                    return r.board() && r.board()->logic().boardUid() == r.seeded.board
                        && !r.board()->logic().loading() && r.board()->logic().idle();
                }, 30000));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                BoardLogic &logic = r.board()->logic();
                const QString stage = r.seeded.stages.first();
                // The first card, named, waits on the database; the second, whose name is being
                // typed, is stored by the quit itself, behind it.
                ASSERT_TRUE(logic.addCard(stage));
                logic.commitCardTitle(*logic.cardTitleEditing(), QStringLiteral("Card added before the end"));
                ASSERT_TRUE(logic.addCard(stage));
                logic.typeCardTitle(*logic.cardTitleEditing(), QStringLiteral("Card typed at the end"));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                for (const char *name : { "Card added before the end", "Card typed at the end" }) {
                    SCOPED_TRACE(name);
                    EXPECT_EQ(r.count(QStringLiteral("select count(*) from Cards where name = ? and stage = ?"),
                                  { QString::fromUtf8(name), r.seeded.stages.first() }),
                        1);
                }
            } },
        { "project saved",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.projectEditor = r.openNewProjectEditor();
                ASSERT_FALSE(r.projectEditor.isNull());
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                ProgramQuitTest::type(
                    r.projectEditor->tf_name(), QStringLiteral("Project saved at the end"));
                QTest::mouseClick(r.projectEditor->b_save(), Qt::LeftButton);
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_EQ(r.count(QStringLiteral("select count(*) from Projects where name = ?"),
                              { QStringLiteral("Project saved at the end") }),
                    1);
            } },
        { "calendar drop",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.chosenTask = r.ownProjectTasks().value(0);
                ASSERT_FALSE(r.chosenTask.isEmpty());
                r.dropDay = QDate::currentDate().addDays(2);
                ASSERT_NE(r.calendarDay(r.dropDay), nullptr);
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_TRUE(r.dropOnCalendarDay(r.chosenTask, r.dropDay));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_TRUE(r.value(QStringLiteral("select termBegin from Tasks where uid = ?"),
                                 { r.chosenTask })
                                .toString()
                                .startsWith(r.dropDay.toString(QStringLiteral("yyyy-MM-dd"))));
            } },
        { "navigator move",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.movedProject = r.projectNamed("Personal");
                r.targetProject = r.projectNamed("Hiring");
                ASSERT_TRUE(test::waitUntil(
                    [&] { return r.navigatorListsProjects(r.movedProject, r.targetProject); },
                    30000));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.dragProjectOnto(r.movedProject, r.targetProject);
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_EQ(r.value(QStringLiteral("select parentUid from Projects where uid = ?"),
                               { r.movedProject })
                              .toString(),
                    r.targetProject);
            } },
        { "card chat message",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.openRow(r.seeded.board);
                MainMVC::routing()->showCard(r.seeded.cardWithChat);
                ASSERT_TRUE(test::waitUntil(
                    [&] {
                        CardMVC *panel = r.cardPanel();
                        ChatView *chat = panel ? panel->findChild<ChatView *>() : nullptr;
                        return chat && panel->controller().isLoaded()
                            && chat->controller().isLoaded()
                            && chat->controller().ownerUid() == r.seeded.cardWithChat;
                    },
                    30000));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                ChatView *chat = r.cardPanel()->findChild<ChatView *>();
                for (const char *text :
                    { "Card message while the sync applies", "Card message as the program ends" }) {
                    ProgramQuitTest::type(chat->input(), QString::fromUtf8(text));
                    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
                }
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                for (const char *text :
                    { "Card message while the sync applies", "Card message as the program ends" }) {
                    SCOPED_TRACE(text);
                    EXPECT_EQ(
                        r.count(
                            QStringLiteral(
                                "select count(*) from CardMessages where msg = ? and cardUid = ?"),
                            { QString::fromUtf8(text), r.seeded.cardWithChat }),
                        1);
                }
            } },
        { "account name",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.accountWindow = r.openAccountWindow();
                ASSERT_FALSE(r.accountWindow.isNull());
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                // Typed and left as it is, in a window of its own: the quit (or the sign-out)
                // ends the typing while the window exists, and the write waits behind the
                // database like the others.
                ProgramQuitRows::typeAccountName(r.accountWindow, QStringLiteral("Name typed at the end"));
            },
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_EQ(r.accountName(), QStringLiteral("Name typed at the end"));
            } },
        { "kept edit",
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                r.chosenTask = r.selectProjectTask(0);
                // Refused on a full disk: kept, not retried on its own during the test.
                KeptEdits::shared().setDelays(3600s, 3600s);
                ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
                TaskMVC *panel = r.taskPanel();
                panel->titleView()->selectAll();
                ProgramQuitTest::type(panel->titleView(),
                    QStringLiteral("Kept on a full disk ") + QString(5000, QLatin1Char('k')));
                QTest::keyClick(panel->titleView(), Qt::Key_Return);
                ASSERT_TRUE(test::waitUntil([] { return !KeptEdits::shared().isEmpty(); }, 30000));
                ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
            },
            [](ProgramQuitTest &) {},
            [](ProgramQuitTest &t) {
                auto &r = static_cast<ProgramQuitRows &>(t);
                EXPECT_TRUE(r.taskName(r.chosenTask).startsWith(QStringLiteral("Kept on a full disk")));
            } },
    };
}

TEST_P(ProgramQuitRows, AWriteQueuedBehindABusyWorkerIsStored)
{
    const Row row = rows().at(std::get<0>(GetParam()));
    const Way way = std::get<1>(GetParam());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    row.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    held.emplace(*DatabaseSetup::dbQueue());
    row.actBehindABusyWorker(*this);
    ASSERT_FALSE(HasFatalFailure());
    test::drainEvents();
    endTheWay(way);
    ASSERT_FALSE(HasFatalFailure());
    if (way != Way::SignOut)
        end();
    row.checkStored(*this);
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nothing to ask: every edit was stored";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ProgramQuitRows,
    ::testing::Combine(::testing::Range<std::size_t>(0, rows().size()),
        ::testing::Values(Way::Quit, Way::SignOut, Way::Terminate)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        std::string name = rows().at(std::get<0>(info.param)).name;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        switch (std::get<1>(info.param)) {
        case Way::Quit:
            return name + "_Quit";
        case Way::SignOut:
            return name + "_SignOut";
        case Way::Terminate:
            return name + "_Sigterm";
        }
        return name;
    });

// A disk that stays full: Quit says which edits are not stored and lets the person try again or
// quit without them; SIGTERM tries once more and names them in the log. Nothing typed goes to the
// log.
class StillRefused : public ProgramQuitRows
{
protected:
    // Launches, and keeps a task title the full disk refuses; returns how the edit is named.
    QString keepATitleOnAFullDisk()
    {
        launch();
        if (HasFatalFailure())
            return {};
        observer = Log::addObserver([this](const Log::Entry &e) {
            if (e.message.startsWith(QStringLiteral("not stored (")))
                logged << e.message;
        });
        KeptEdits::shared().setDelays(3600s, 3600s);
        chosenTask = selectProjectTask(0);
        TaskMVC *panel = taskPanel();
        if (!panel)
            return {};
        EXPECT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
        panel->titleView()->selectAll();
        type(panel->titleView(), QStringLiteral("Never stored ") + QString(5000, QLatin1Char('n')));
        QTest::keyClick(panel->titleView(), Qt::Key_Return);
        EXPECT_TRUE(test::waitUntil([] { return !KeptEdits::shared().isEmpty(); }, 30000));
        if (KeptEdits::shared().isEmpty())
            return {};
        key = KeptEdits::shared().edits().front().key;
        return KeptEdits::shared().edits().front().what;
    }

    void TearDown() override
    {
        Log::removeObserver(observer);
        if (DatabaseSetup::dbQueue()) {
            EXPECT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
        }
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        ProgramQuitRows::TearDown();
    }

    void checkLog()
    {
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.front().contains(key)) << logged.front().toStdString();
        EXPECT_FALSE(logged.front().contains(QStringLiteral("Never stored")))
            << "what was typed stays out of the log";
    }

    int observer = -1;
    QStringList logged;
    QString key;
};

TEST_F(StillRefused, QuitAsksAndMayTryAgainOrQuitWithoutThem)
{
    const QString named = keepATitleOnAFullDisk();
    ASSERT_FALSE(named.isEmpty());
    alerts.answers = { 0, 1 }; // try again, then quit without them
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    ASSERT_EQ(alerts.requests.size(), 2) << "asked again after the second try";
    for (const auto &question : alerts.requests) {
        EXPECT_TRUE(question.messageText.contains(named)) << question.messageText.toStdString();
        EXPECT_EQ(question.buttons,
            (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLoc::STR_QUIT_WITHOUT_THEM() }));
        EXPECT_EQ(question.escapeButton, 0) << "Escape tries again: nothing goes without a choice";
    }
    checkLog();
}

// A write still under way when the question comes and refused while it is open was only
// counted in it: "Quit without them" shows the question again with it named, before anything
// is given up.
TEST_F(StillRefused, AnEditRefusedWhileTheQuestionIsOpenIsNamedBeforeItIsGivenUp)
{
    const QString named = keepATitleOnAFullDisk();
    ASSERT_FALSE(named.isEmpty());
    const QString later = KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), QStringLiteral("Refused meanwhile"));
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() != 1)
            return;
        KeptEdits::Edit edit;
        edit.kind = QStringLiteral("task");
        edit.uid = QStringLiteral("refused-meanwhile");
        edit.field = QStringLiteral("name");
        edit.text = QStringLiteral("Refused meanwhile");
        edit.what = later;
        edit.write = [](const KeptEdits::Wanted &) {
            EditOutcome outcome;
            outcome.kind = EditOutcome::Kind::Failed;
            outcome.mayClear = true;
            return outcome;
        };
        EditOutcome full;
        full.kind = EditOutcome::Kind::Failed;
        full.mayClear = true;
        KeptEdits::shared().keep(std::move(edit), full);
    };
    alerts.answers = { 1, 1 }; // quit without them, twice
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    ASSERT_EQ(alerts.requests.size(), 2) << "asked again once the other edit was refused";
    EXPECT_FALSE(alerts.requests.at(0).messageText.contains(later));
    EXPECT_TRUE(alerts.requests.at(1).messageText.contains(named)) << alerts.requests.at(1).messageText.toStdString();
    EXPECT_TRUE(alerts.requests.at(1).messageText.contains(later)) << alerts.requests.at(1).messageText.toStdString();
}

TEST_F(StillRefused, SigtermTriesOnceMoreAndNamesThemInTheLog)
{
    ASSERT_FALSE(keepATitleOnAFullDisk().isEmpty());
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
    checkLog();
}


// Stands in the task cache's place while the sync run applies a change document, and holds that
// apply at its first record, as a large document holds the database queue for seconds, until
// the test opens it.
class ApplyGate : public ChangeApplyObserver
{
public:
    explicit ApplyGate(ChangeApplyObserver *inner)
        : m_inner(inner)
    { }

    void recordWritten(const SDRecord::Meta &meta, qint64 rowId, const QString &uid,
        const QVariantMap &columns) override
    {
        holdTheRunOnce();
        if (m_inner)
            m_inner->recordWritten(meta, rowId, uid, columns);
    }
    void recordRemoved(const SDRecord::Meta &meta, const QString &uid) override
    {
        if (m_inner)
            m_inner->recordRemoved(meta, uid);
    }
    void detectAction(const SDRecord::Meta &meta, const QString &uid, Action action,
        UpdateFlags flags, const std::optional<QString> &boardUid) override
    {
        if (m_inner)
            m_inner->detectAction(meta, uid, action, flags, boardUid);
    }
    void documentCommitted() override
    {
        if (m_inner)
            m_inner->documentCommitted();
    }
    void documentRolledBack() override
    {
        if (m_inner)
            m_inner->documentRolledBack();
    }

    bool holding() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    void holdTheRunOnce()
    {
        // Only the sync run's own documents (a real-time one is no run to cancel).
        if (QThread::currentThread()->objectName() != QStringLiteral("Sync queue"))
            return;
        std::unique_lock lock(m_mutex);
        if (m_open || m_holding)
            return;
        m_holding = true;
        m_changed.wait(lock, [this] { return m_open; });
    }

    ChangeApplyObserver *m_inner;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_open = false;
};

// A sync applying a large document holds the database queue when the person quits: the quit
// cancels the run, the document is abandoned at its next record and rolled back, the title
// typed meanwhile is stored, and the quit ends well within its bound.
class SyncHeldInItsApply : public ProgramQuitRows
{
protected:
    void TearDown() override
    {
        // The run is let go before the program's end; the gate outlives it (a member).
        if (gate)
            gate->open();
        Log::removeObserver(observer);
        ProgramQuitRows::TearDown();
    }

    std::optional<ApplyGate> gate;
    int observer = -1;
    QStringList logged;
};

TEST_F(SyncHeldInItsApply, QuittingAbandonsItsDocumentAndStoresTheEditsWithinTheBound)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    chosenTask = selectProjectTask(0);
    ASSERT_FALSE(chosenTask.isEmpty());
    observer = Log::addObserver([this](const Log::Entry &e) {
        if (e.message.startsWith(QStringLiteral("change document abandoned"))
            || e.message.startsWith(QStringLiteral("quitting with")))
            logged << e.message;
    });

    // Another device added tasks, copies of one the account has: the next run brings them in
    // one document.
    const std::optional<QJsonObject> model
        = server.store().record(kLogin, QStringLiteral("tasks"), chosenTask);
    ASSERT_TRUE(model.has_value());
    for (int i = 0; i < 40; ++i) {
        QJsonObject task = *model;
        task.insert(QStringLiteral("UID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        task.insert(QStringLiteral("usn"), QStringLiteral("0"));
        task.insert(QStringLiteral("Name"), QStringLiteral("From another device %1").arg(i));
        ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), task).isEmpty());
    }
    // Not announced on the real-time channel: the run brings them.
    static_cast<void>(server.store().takeRealTimeNotices(server.realTime().listeningSessions()));
    SDJSONParser2::Environment environment = SDJSONParser2::installedEnvironment();
    gate.emplace(environment.taskCache);
    environment.taskCache = &*gate;
    SDJSONParser2::setSharedEnvironment(environment);
    ServerAPI::shared().startSync(false);
    ASSERT_TRUE(test::waitUntil([&] { return gate->holding(); }, 30000));

    // The person types a title while the run holds the queue, and quits.
    TaskMVC *panel = taskPanel();
    panel->titleView()->selectAll();
    type(panel->titleView(), QStringLiteral("Typed while a sync applies"));
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
    EXPECT_GT(WriteDrain::shared().pending(), 0) << "the title waits behind the document";
    gate->open();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
    EXPECT_FALSE(delegate->quitDeadline().hasExpired()) << "ended within the quit's bound";
    end();

    EXPECT_EQ(logged, QStringList { QStringLiteral(
                          "change document abandoned as its run stopped; nothing of it was stored") });
    EXPECT_EQ(taskName(chosenTask), QStringLiteral("Typed while a sync applies"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name like ?"),
                  { QStringLiteral("From another device %") }),
        0)
        << "nothing of the abandoned document was stored";
}

// The user menu's sign-out wipes the account once its window has gone: a project saved, a task
// dropped on a calendar day and a project moved in the navigator just before it, all waiting
// behind a sync that holds the database, are stored before the wipe and go with it. The sign-out
// stops the sync first and settles them while the window stands, as the quit does. None lands
// in what the next account starts with, where it would be sent up as that account's own.
class WipingSignOut : public ProgramQuitRows
{
protected:
    // The sign-out's wipe is done: no step of it left, every write run, its mark gone; with
    // `runEnded`, the sync run has ended too.
    static bool wipeDone(bool runEnded = false)
    {
        return WipeQueue::shared().steps() == 0 && WriteDrain::shared().pending() == 0
            && !PendingWipe(DataFolder::shared().pendingWipePath()).isMarked()
            && (!runEnded || !ServerAPI::shared().syncInProgress());
    }

    // Waits for wipeDone, then lets the screens' workers end and what they posted run; whether
    // the wipe was done within `timeoutMs`.
    [[nodiscard]] bool wipeSettled(int timeoutMs, bool runEnded = false)
    {
        if (!test::waitUntil([runEnded] { return wipeDone(runEnded); }, timeoutMs))
            return false;
        WorkerPools::shared().waitForDone();
        test::drainEvents();
        return true;
    }

    void signOutFromTheUserMenu()
    {
        QAction *item = nullptr;
        for (QAction *action : mainWindow()->userMenu()->actions())
            if (action->text() == SDLocalization::text("STR_LOG_OUT"))
                item = action;
        ASSERT_NE(item, nullptr);
        alerts.answers = { 0 }; // yes, sign out
        item->trigger();
    }
};

TEST_F(WipingSignOut, NothingAskedForBeforeItLandsInTheNextAccount)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    const QString task = ownProjectTasks().value(0);
    ASSERT_FALSE(task.isEmpty());
    const QDate day = QDate::currentDate().addDays(2);
    ASSERT_NE(calendarDay(day), nullptr);
    const QString moved = projectNamed("Personal");
    const QString target = projectNamed("Hiring");
    ASSERT_TRUE(test::waitUntil([&] { return navigatorListsProjects(moved, target); }, 30000));
    EditProjectMVC *editor = openNewProjectEditor();
    ASSERT_NE(editor, nullptr);

    // Every commit from here on, in order, by the tables it changed.
    QObject probe;
    std::mutex mutex;
    std::vector<QStringList> commits;
    QObject::connect(
        DatabaseSetup::dbQueue(), &DbQueue::tablesChanged, &probe,
        [&](const QStringList &tables) {
            std::lock_guard lock(mutex);
            commits.push_back(tables);
        },
        Qt::DirectConnection);

    held.emplace(*DatabaseSetup::dbQueue());
    type(editor->tf_name(), QStringLiteral("Project saved before the sign-out"));
    QTest::mouseClick(editor->b_save(), Qt::LeftButton);
    EXPECT_TRUE(dropOnCalendarDay(task, day));
    dragProjectOnto(moved, target);
    ASSERT_FALSE(HasFatalFailure());
    test::drainEvents();

    const QPointer<QWidget> oldWindow = mainWindow();
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The sign-out stops the run first (it forgets the session): a run applying a document lets
    // the database go then.
    ASSERT_TRUE(test::waitUntil([] { return !ServerAPI::shared().getSessionUid(); }));
    test::drainEvents();
    // The sign-out waits where every write is counted; the three are.
    EXPECT_GE(WriteDrain::shared().pending(), 3) << "the sign-out does not wait for them";
    EXPECT_EQ(delegate->rootWindowController(), oldWindow.data())
        << "handed over before the screens' writes were settled";
    held.reset();
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 30000));
    EXPECT_EQ(alerts.requests.size(), 1) << "nothing to ask about: every write was stored";

    // The writes, then the wipe.
    const auto isWipe = [](const QStringList &tables) {
        return tables.contains(QStringLiteral("users"))
            && tables.contains(QStringLiteral("projects"))
            && tables.contains(QStringLiteral("tasks"));
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return WriteDrain::shared().pending() == 0
                && std::any_of(commits.begin(), commits.end(), isWipe);
        },
        30000));
    WorkerPools::shared().waitForDone();
    test::drainEvents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Projects"), {}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0);
    std::lock_guard lock(mutex);
    const auto wipe = std::find_if(commits.begin(), commits.end(), isWipe);
    for (auto after = wipe + 1; after < commits.end(); ++after)
        EXPECT_FALSE(
            after->contains(QStringLiteral("projects")) || after->contains(QStringLiteral("tasks")))
            << "written after the wipe: " << after->join(QLatin1Char(' ')).toStdString();
    // Each of the three was stored before it.
    const auto touching = [&](const QString &table) {
        return std::count_if(
            commits.begin(), wipe, [&](const QStringList &t) { return t.contains(table); });
    };
    EXPECT_GE(touching(QStringLiteral("projects")), 2) << "the saved project and the moved one";
    EXPECT_GE(touching(QStringLiteral("tasks")), 1) << "the dropped task";
}

// The user menu's sign-out waits for a task typed while a sync holds the database, and the
// person presses Ctrl+Q meanwhile: the key still quits the held window, the sign-out gives way to
// the quit, and the quit waits for the write itself. Both held the main window, and the sign-out
// letting go gives it no input back while the quit still waits: keys typed into the task list then
// go nowhere, and the window takes none to the quit's end, which stores the task.
// Where the person presses the quit's key while the sign-out waits: on the held window itself, or
// in the small window that says why it is held (the window manager keeps the focus there while
// the window it stands for is held).
struct QuitKeyRow
{
    const char *name;
    bool inTheNotice;
};

constexpr QuitKeyRow kQuitKeyRows[] = {
    { "in_the_window", false },
    { "in_the_notice", true },
};

class QuitDuringASignOutsWait : public WipingSignOut
{
protected:
    const QuitKeyRow &row() const { return kQuitKeyRows[std::get<0>(GetParam())]; }
};

TEST_P(QuitDuringASignOutsWait, KeepsTheWindowFromInputToTheQuitsEnd)
{
    test::LogCapture log;
    launch();
    ASSERT_FALSE(HasFatalFailure());
    openTheProjectList();
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<MainMWC> window = mainWindow();
    MSDWrappingTextField *field = taskList()->middleInlineCellView()->textField();
    const QString before = QStringLiteral("Typed before the sign-out");
    const QString during = QStringLiteral("Typed while the quit waits");
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QObject probe;
    std::optional<bool> enabledAtTheEnd;
    QObject::connect(
        delegate.get(), &AppDelegate::quitFinished, &probe,
        [&] { enabledAtTheEnd = window && window->isEnabled(); }, Qt::DirectConnection);

    held.emplace(*DatabaseSetup::dbQueue());
    typeATask(before);
    test::drainEvents();
    signOutFromTheUserMenu(); // "Yes": it waits for the task's write
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return window && !window->isEnabled(); }, 30000));
    QWidget *pressedIn = window;
    if (row().inTheNotice) {
        ASSERT_TRUE(test::waitUntil([&] { return shownNotice() != nullptr; }, 30000));
        pressedIn = shownNotice();
    }
    QTest::keyClick(pressedIn, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }, 30000))
        << "Ctrl+Q did not quit " << row().name;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !log.messages(Log::Level::Info)
                        .filter(QStringLiteral("gives way to the quit"))
                        .isEmpty();
        },
        60000));
    test::drainEvents();
    EXPECT_FALSE(window->isEnabled()) << "the sign-out gave the window its input back";
    type(field, during);
    EXPECT_EQ(field->text().toStdString(), std::string())
        << "the task list took keys while the quit waited";
    QTest::keyClick(field, Qt::Key_Return);

    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    // The test held the database until the sign-out's bound had passed, close to the quit's own:
    // the teardown gets a bound of its own for the screens' workers to end.
    end(QDeadlineTimer(AppDelegate::kQuitBound));
    ASSERT_TRUE(enabledAtTheEnd.has_value());
    EXPECT_FALSE(*enabledAtTheEnd) << "the window took input before the quit ended";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name = ?"), { before }), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name = ?"), { during }), 0);
}

INSTANTIATE_TEST_SUITE_P(Where, QuitDuringASignOutsWait,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kQuitKeyRows)),
        ::testing::Values(Way::SignOut)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        return std::string(kQuitKeyRows[std::get<0>(info.param)].name);
    });

// A write of the signed-out account held past the wipe's patience (a database locked by another
// program, a held queue: here a write handed to a worker that waits at a gate, its drain ticket
// held): the wipe waits on for it however long it takes, and a sign-in asked meanwhile comes
// after the wipe. The write lands, then the wipe; nothing of the old account is left, nor sent
// up as the next account's own, and the next account's data stays.
struct HeldWriteRow
{
    const char *name;
    bool signInMeanwhile; // another account signs in while the wipe waits
};

class WipeAfterHeldWrite : public WipingSignOut
{
protected:
    void SetUp() override
    {
        WipingSignOut::SetUp();
        server.store().addAccount(kOtherLogin, kOtherPassword);
        // The other account's own task, on the server.
        QJsonObject task = test::serverTask(kOtherTask, 1, QStringLiteral("0"));
        task.insert(QStringLiteral("EmailCustomer"), kOtherLogin);
        ASSERT_TRUE(server.store().putRecord(kOtherLogin, QStringLiteral("tasks"), task).isEmpty());
        // The bound passes at once: the write is held past it from the start.
        WipeQueue::shared().setPatience(20ms);
    }

    void TearDown() override
    {
        gate.open();
        WipeQueue::shared().setPatience(WipeQueue::kPatience);
        WipingSignOut::TearDown();
        AuthorizeServices::setShared({});
    }

    // Signs in as the other account through the sign-in page, as the person does.
    void signInAsTheOtherAccount()
    {
        auto *window = qobject_cast<AuthorizeMWC *>(delegate->rootWindowController());
        ASSERT_NE(window, nullptr);
        window->setType(AuthorizeMWC_TYPE::SignIn);
        auto *page = qobject_cast<SignInMVC *>(window->rootViewController());
        ASSERT_NE(page, nullptr);
        page->tf_login()->setText(kOtherLogin);
        QTest::keyClick(page->tf_login(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return page->mode() == SignInMVC::Mode::SignIn; }, 30000));
        page->stf_password()->setText(kOtherPassword);
        QTest::keyClick(page->stf_password(), Qt::Key_Return);
    }

    const QString kOtherLogin = QStringLiteral("next@velmora.example");
    const QString kOtherPassword = QStringLiteral("pw-654321");
    const QString kOtherTask = QStringLiteral("T-NEXT-ACCOUNT");
    const QString kHeldProject = QStringLiteral("P-HELD-PAST-THE-BOUND");
    test::Gate gate;

    void landsThenTheWipe(const HeldWriteRow &row);
};

void WipeAfterHeldWrite::landsThenTheWipe(const HeldWriteRow &row)
{
    SCOPED_TRACE(row.name);
    ProgramMain::installSignInServices();
    launch();
    ASSERT_FALSE(HasFatalFailure());

    // Every commit from here on, in order, by the tables it changed.
    QObject probe;
    std::mutex mutex;
    std::vector<QStringList> commits;
    QObject::connect(
        DatabaseSetup::dbQueue(), &DbQueue::tablesChanged, &probe,
        [&](const QStringList &tables) {
            std::lock_guard lock(mutex);
            commits.push_back(tables);
        },
        Qt::DirectConnection);
    // A project of the account, marked for upload, its write held until the gate opens.
    DbQueue *queue = DatabaseSetup::dbQueue();
    writeOnWorker([this, queue] {
        gate.pass();
        static_cast<void>(queue->sync([this](Database &db) {
            return db.execute(QStringLiteral("insert into Projects (uid, name, creatorEmail) "
                                             "values (?, 'Saved just before the sign-out', ?)"),
                { kHeldProject, kLogin });
        }));
    });

    QSignalSpy stillWaiting(&WipeQueue::shared(), &WipeQueue::stillWaiting);
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The write is still pending when the sign-out's bound passes: named (counted), and the
    // person signs out without waiting for it.
    alerts.answers = { 1 };
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(alerts.requests.at(1).messageText,
        SDLocalization::text("STR_SIGN_OUT_PENDING_EDITS").replace(QStringLiteral("%@"),
            SDLoc::STR_QUIT_CHANGES_COUNT().replace(QStringLiteral("%@"), QStringLiteral("1"))));
    EXPECT_EQ(alerts.requests.at(1).buttons,
        (QStringList { SDLoc::STR_QUIT_WAIT(), SDLocalization::text("STR_SIGN_OUT_WITHOUT_THEM"),
            SDLoc::STR_STAY_SIGNED_IN() }));
    ASSERT_TRUE(test::waitUntil([&] { return stillWaiting.size() >= 2; }, 30000))
        << "the wipe waits on past its bound";
    EXPECT_TRUE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_GT(count(QStringLiteral("select count(*) from Tasks"), {}), 0) << "not wiped yet";

    int sessionsBefore = 0;
    if (row.signInMeanwhile) {
        sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
        signInAsTheOtherAccount();
        ASSERT_FALSE(HasFatalFailure());
        // The wipe goes on waiting, and the sign-in with it.
        const int waited = int(stillWaiting.size());
        ASSERT_TRUE(test::waitUntil([&] { return stillWaiting.size() > waited + 1; }, 30000));
        EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore)
            << "the sign-in's run began before the wipe";
    }

    gate.open();
    if (row.signInMeanwhile) {
        // The sign-in's run has brought the next account's task and sent what it had.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !ServerAPI::shared().syncInProgress()
                    && SDUserDefaults::shared().stringValue(K::Login) == kOtherLogin
                    && count(QStringLiteral("select count(*) from Tasks where uid = ?"),
                           { kOtherTask })
                    == 1;
            },
            60000))
            << "the next account's data";
    }
    ASSERT_TRUE(wipeSettled(60000));

    // The held write landed, then the wipe.
    {
        std::lock_guard lock(mutex);
        const auto isWipe = [](const QStringList &tables) {
            return tables.contains(QStringLiteral("users"))
                && tables.contains(QStringLiteral("projects"))
                && tables.contains(QStringLiteral("tasks"));
        };
        const auto wipe = std::find_if(commits.begin(), commits.end(), isWipe);
        ASSERT_NE(wipe, commits.end());
        QStringList order;
        for (const QStringList &tables : commits)
            order << tables.join(QLatin1Char(' '));
        // Nothing else writes projects after the launch.
        EXPECT_TRUE(std::any_of(commits.begin(), wipe,
            [](const QStringList &t) { return t.contains(QStringLiteral("projects")); }))
            << "the held write landed before the wipe: " << order.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from Projects where uid = ?"), { kHeldProject }),
        0)
        << "a row of the signed-out account outlived the wipe";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid in (?, ?)"),
                  { seeded.taskWithChat, seeded.assignedToMe }),
        0);
    if (row.signInMeanwhile) {
        EXPECT_EQ(SDUserDefaults::shared().stringValue(K::Login), std::optional<QString>(kOtherLogin));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { kOtherTask }), 1)
            << "the next account's data survived";
        EXPECT_FALSE(server.store().record(kOtherLogin, QStringLiteral("projects"), kHeldProject))
            << "sent up as the next account's own";
    } else {
        EXPECT_EQ(count(QStringLiteral("select count(*) from Projects"), {}), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0);
    }
}

// Each row needs a program of its own: one test per row.
TEST_F(WipeAfterHeldWrite, NothingFollows)
{
    landsThenTheWipe({ "nothing follows the sign-out", false });
}

TEST_F(WipeAfterHeldWrite, AnotherAccountSignsInMeanwhile)
{
    landsThenTheWipe({ "another account signs in while the wipe waits", true });
}

// The database refuses the sign-out's wipe (another program holds it) and another account signs
// in meanwhile: the refused wipe stays decided and is tried again, the sign-in page says what it
// waits for, and the next account's run starts only once the wipe is done. Nothing of the first
// account is shown by the next one or sent up as its own.
class WipeRefused : public WipeAfterHeldWrite
{
protected:
    void TearDown() override
    {
        if (other)
            static_cast<void>(other->release());
        other.reset();
        WipeAfterHeldWrite::TearDown();
    }

    std::optional<test::OtherProgram> other;
};

TEST_F(WipeRefused, TheNextAccountStartsOnlyOnceTheWipeIsDoneAndGetsNothingOfTheFirst)
{
    ProgramMain::installSignInServices();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    // A project of the first account not sent yet: a run of the next one must not send it.
    ASSERT_TRUE(DatabaseSetup::dbQueue()
                    ->sync([this](Database &db) {
                        return db.execute(QStringLiteral("insert into Projects (uid, name, "
                                                         "creatorEmail) values (?, 'Not sent yet', ?)"),
                            { kHeldProject, kLogin });
                    })
                    .ok());
    const QStringList firstAccount
        = { kHeldProject, seeded.project, seeded.taskWithChat, seeded.assignedToMe };

    test::LogCapture log;
    const auto refusals = [&log] {
        return log.messages(Log::Level::Error).filter(QStringLiteral("local data not wiped")).size();
    };
    other.emplace(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other->hold());
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The project cannot be sent while the database is held (the run cannot store the server's
    // changes before its upload): the person signs out without it.
    alerts.answers = { 1 };
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(alerts.requests.at(1).messageText,
        SDLocalization::text("STR_SIGN_OUT_UNSENT").replace(QStringLiteral("%@"), QStringLiteral("1")));
    ASSERT_TRUE(test::waitUntil([&] { return refusals() >= 1; }, 60000)) << "the wipe was refused";
    EXPECT_TRUE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_GT(count(QStringLiteral("select count(*) from Tasks"), {}), 0) << "not wiped yet";

    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));
    const int uploadsBefore = server.requestCount(QStringLiteral("PutAll"));
    signInAsTheOtherAccount();
    ASSERT_FALSE(HasFatalFailure());
    auto *window = qobject_cast<AuthorizeMWC *>(delegate->rootWindowController());
    ASSERT_NE(window, nullptr);
    const QLabel *note = window->findChild<QLabel *>(QStringLiteral("l_removingOldData"));
    EXPECT_TRUE(note && !note->isHidden()) << "the sign-in page does not say what it waits for";
    if (note) {
        EXPECT_EQ(note->text(), SDLocalization::text("STR_OLD_ACCOUNT_DATA_REMOVING"));
    }

    // The wipe is refused again, tried by the sign-out's own decision; the sign-in waits.
    const qsizetype refused = refusals();
    ASSERT_TRUE(test::waitUntil([&] { return refusals() > refused; }, 60000));
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore)
        << "the next account's run began before the wipe";

    ASSERT_TRUE(other->release());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !ServerAPI::shared().syncInProgress() && WipeQueue::shared().steps() == 0
                && SDUserDefaults::shared().stringValue(K::Login) == kOtherLogin
                && count(QStringLiteral("select count(*) from Tasks where uid = ?"), { kOtherTask })
                == 1;
        },
        120000))
        << "the next account signed in once the wipe was done";
    // What the next account's lists show: its own task, none of the first account's.
    ASSERT_TRUE(test::waitUntil(
        [&] { return TasksCache::shared().getUnsafeTaskData(kOtherTask) != nullptr; }, 60000))
        << "the next account's task list";
    ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    WorkerPools::shared().waitForDone();
    test::drainEvents();

    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    for (const QString &uid : firstAccount) {
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid })
                + count(QStringLiteral("select count(*) from Projects where uid = ?"), { uid }),
            0)
            << "a row of the first account in the next one's data";
        EXPECT_FALSE(TasksCache::shared().getUnsafeTaskData(uid)) << "shown by the next account";
        const QList<test::FakeHttpRequest> uploads = server.requests(QStringLiteral("PutAll"));
        for (qsizetype i = uploadsBefore; i < uploads.size(); ++i)
            EXPECT_FALSE(uploads.at(i).body.contains(uid.toUtf8())) << "sent as the next account's own";
    }
    EXPECT_FALSE(server.store().record(kOtherLogin, QStringLiteral("projects"), kHeldProject));
}

// A new task the database refuses while another program holds it waits in the kept edits as the
// person signs out from the user menu. The sign-out names it, as the quit does, before the wipe
// would drop it: "Try again" (the lock has ended) stores it before the wipe; "Sign out without
// them" stores and sends nothing of it, and the log names what was given up.
// The person's side of a question that should follow its cause, on the program's own message
// box: it runs inside the box's loop, which the test's own body does not reach until the box has
// gone. As the question first comes, its text is noted and the other program lets go of the
// database (from another thread, as the other program would: the GUI thread is in the box).
// From then on `answer` (may be empty) sees the box at each turn and may choose a button
// (true); a box still open 30 s after the lock ended is answered with `giveUp` and noted: only a
// hang gets there.
class PersonAtTheQuestion
{
public:
    PersonAtTheQuestion(std::function<bool()> release, QString giveUp,
        std::function<bool(QMessageBox *)> answer = {})
        : m_release(std::move(release))
        , m_giveUp(std::move(giveUp))
        , m_answer(std::move(answer))
    {
        m_turns.setInterval(10);
        QObject::connect(&m_turns, &QTimer::timeout, &m_turns, [this] { turn(); });
    }

    static void choose(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text) {
                button->click();
                return;
            }
    }

    void start() { m_turns.start(); }
    void stop() { m_turns.stop(); }

    // The other program lets go only once this holds (none: as the question first comes).
    std::function<bool()> releaseWhen;
    QString first;          // the question as it came
    bool released = false;  // the other program let go while it was up
    bool answered = false;  // `answer` chose a button
    bool stillOpen = false; // open long after the lock ended

private:
    void turn()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || answered || stillOpen)
            return;
        if (!released) {
            if (releaseWhen && !releaseWhen())
                return;
            first = box->text();
            bool let = false;
            std::thread([&] { let = m_release(); }).join();
            ASSERT_TRUE(let);
            released = true;
            m_hang = QDeadlineTimer(30000);
            return;
        }
        if (m_answer && m_answer(box)) {
            answered = true;
            return;
        }
        if (m_hang.hasExpired()) {
            stillOpen = true;
            choose(box, m_giveUp);
        }
    }

    std::function<bool()> m_release;
    QString m_giveUp;
    std::function<bool(QMessageBox *)> m_answer;
    QTimer m_turns;
    QDeadlineTimer m_hang;
};

// The person before the program's own message boxes (the alerts' presenter unset), step by step,
// from a timer that runs inside each box's loop: each step waits for a question whose text begins
// with its `text`, does `first` (another program lets go, from another thread as it would), then
// answers with the button named `button`, or Escape when that is empty. A question no step
// expects is noted and answered `otherwise` (only a fault gets there). Each turn also notes
// whether a window of the program is on screen while `watched` holds, and what the small
// window that says what is waited for said.
class ScriptedPerson
{
public:
    struct Step
    {
        QString text;
        QString button;
        std::function<bool()> first = {};
    };

    ScriptedPerson(std::vector<Step> steps, QString otherwise)
        : m_steps(std::move(steps))
        , m_otherwise(std::move(otherwise))
    {
        m_turns.setInterval(10);
        QObject::connect(&m_turns, &QTimer::timeout, &m_turns, [this] { turn(); });
    }

    // The start of a question's text, up to where its names are filled in.
    static QString opening(const QString &text) { return text.section(QStringLiteral("%@"), 0, 0); }

    void start() { m_turns.start(); }
    void stop() { m_turns.stop(); }
    bool done() const { return m_next == m_steps.size(); }

    std::function<bool()> watched;
    QStringList seen;        // the questions as they came
    QStringList unexpected;  // those no step expected
    QStringList notices;     // what the small window said, each once
    int turnsWithNoWindow = 0;
    bool firstFailed = false;

private:
    void turn()
    {
        bool shown = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            shown = true;
            if (auto *notice = qobject_cast<WaitNotice *>(window);
                notice && !notices.contains(notice->text()))
                notices << notice->text();
        }
        if (watched && watched() && !shown)
            ++turnsWithNoWindow;
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_answered.data())
            return;
        m_answered = box;
        seen << box->text();
        if (m_next < m_steps.size() && box->text().startsWith(m_steps.at(m_next).text)) {
            const Step &step = m_steps.at(m_next++);
            if (step.first) {
                bool ok = false;
                std::thread([&] { ok = step.first(); }).join();
                firstFailed = firstFailed || !ok;
            }
            if (answer(box, step.button))
                return;
        }
        unexpected << box->text();
        if (!answer(box, m_otherwise))
            answer(box, QString());
    }

    static bool answer(QMessageBox *box, const QString &button)
    {
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        }
        for (QAbstractButton *shown : box->buttons())
            if (shown->text() == button) {
                shown->click();
                return true;
            }
        return false;
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QString m_otherwise;
    QPointer<QMessageBox> m_answered;
    QTimer m_turns;
};

struct KeptAtSignOutRow
{
    const char *name;
    int answer; // 0 "Try again", the lock ended first; 1 "Sign out without them"
};

class SignOutWithAKeptTask : public WipingSignOut
{
protected:
    void TearDown() override
    {
        alerts.whenAsked = nullptr;
        Alerts::setPresenter(&alerts);
        watching.cancel();
        if (other)
            static_cast<void>(other->release());
        other.reset();
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        WipingSignOut::TearDown();
    }

    // Launches and keeps a new task typed in the list's new-task row while another program
    // holds the database; `rows` follows whether its row is there. `beforeTheLock` (may be
    // empty) runs once the list is up, before the other program takes the database.
    void keepANewTask(const std::function<void()> &beforeTheLock = {});
    void signsOut(const KeptAtSignOutRow &row);

    std::optional<test::OtherProgram> other;
    const QString name = QStringLiteral("Added while another program holds it");
    KeptEdits::Shown kept;
    QObject watcher;
    ObservationHandle watching;
    QList<int> rows;
};

void SignOutWithAKeptTask::keepANewTask(const std::function<void()> &beforeTheLock)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    openTheProjectList();
    ASSERT_FALSE(HasFatalFailure());
    test::drainEvents();
    if (beforeTheLock) {
        beforeTheLock();
        ASSERT_FALSE(HasFatalFailure());
    }

    other.emplace(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other->hold());
    typeATask(name);
    ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));
    kept = KeptEdits::shared().edits().front();
    EXPECT_EQ(kept.what, KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), name));
    // Whether the task's row is there, each time a commit changes that.
    Result<ObservationHandle> watch = DatabaseSetup::dbQueue()->observe(
        QStringLiteral("select count(*) from Tasks where uid = ?"), { kept.uid }, &watcher,
        [this](const Rows &found) { rows << (found.empty() ? -1 : found.front().value(0).toInt()); });
    ASSERT_TRUE(watch.ok());
    watching = std::move(watch.value());
    ASSERT_TRUE(test::waitUntil([&] { return !rows.isEmpty(); }, 30000));
}

void SignOutWithAKeptTask::signsOut(const KeptAtSignOutRow &row)
{
    SCOPED_TRACE(row.name);
    test::LogCapture log;
    keepANewTask();
    ASSERT_FALSE(HasFatalFailure());

    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        // The other program lets go before "Try again" (from another thread, as it would: the
        // GUI thread is in the question's loop).
        if (alerts.requests.size() == 2 && row.answer == 0)
            std::thread([this] { ASSERT_TRUE(other->release()); }).join();
    };
    signOutFromTheUserMenu(); // "Yes"
    ASSERT_FALSE(HasFatalFailure());
    alerts.answers = { row.answer };
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    const bool asked = test::waitUntil([&] { return alerts.requests.size() >= 2; }, 60000);
    QStringList questions;
    for (const AlertPresenter::Request &request : alerts.requests)
        questions << request.messageText;
    ASSERT_TRUE(asked && alerts.requests.size() == 2)
        << "the kept task was not named: " << questions.join(QLatin1Char('|')).toStdString();
    const AlertPresenter::Request &question = alerts.requests.at(1);
    EXPECT_EQ(question.messageText,
        SDLocalization::text("STR_SIGN_OUT_KEPT_EDITS").replace(QStringLiteral("%@"), kept.what));
    EXPECT_EQ(question.informativeText, QString());
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLocalization::text("STR_SIGN_OUT_WITHOUT_THEM"),
            SDLoc::STR_STAY_SIGNED_IN() }));
    EXPECT_EQ(question.escapeButton, 2) << "Escape stays signed in";

    // The wipe, refused while the lock lasts, follows once it has ended. The lock ends only
    // once the wipe has met it: the wipe waits for the account's writes, so the kept task's last
    // try (at the sign-out) has ended by then, refused or told it is no longer wanted: given up
    // is given up.
    if (row.answer == 1) {
        ASSERT_TRUE(test::waitUntil(
            [&log] {
                return !log.messages(Log::Level::Error)
                            .filter(QStringLiteral("local data not wiped"))
                            .isEmpty();
            },
            60000));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { kept.uid }), 0)
            << "given up, yet stored";
        ASSERT_TRUE(other->release());
    }
    ASSERT_TRUE(wipeSettled(120000));

    // Stored, then gone with the wipe; or never stored.
    EXPECT_EQ(rows, row.answer == 0 ? (QList<int> { 0, 1, 0 }) : (QList<int> { 0 }));
    const QStringList givenUp = log.messages(Log::Level::Error).filter(kept.key);
    EXPECT_EQ(givenUp.size(), row.answer == 1 ? 1 : 0) << givenUp.join(QLatin1Char('|')).toStdString();
    for (const QString &line : givenUp)
        EXPECT_FALSE(line.contains(name)) << "what was typed stays out of the log";
    EXPECT_TRUE(KeptEdits::shared().edits().empty());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name = ?"), { name }), 0);
    if (row.answer == 1) {
        EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"), kept.uid));
    }
}

// Each row needs a program of its own: one test per row.
TEST_F(SignOutWithAKeptTask, TryAgainStoresItBeforeTheWipe)
{
    signsOut({ "try again once the lock has ended", 0 });
}

TEST_F(SignOutWithAKeptTask, SignOutWithoutItGivesItUpNamed)
{
    signsOut({ "sign out without it", 1 });
}

// The sign-out's question follows its cause while it is open, on screen as the person sees it:
// the other program lets go of the database while it is up, the kept task is stored (the
// sign-out's own try was waiting for that lock), and the question closes itself; the sign-out
// goes on, with nothing given up and nothing asked again.
TEST_F(SignOutWithAKeptTask, TheQuestionClosesItselfWhenTheLockEnds)
{
    test::LogCapture log;
    keepANewTask();
    ASSERT_FALSE(HasFatalFailure());

    PersonAtTheQuestion seen(
        [this] { return other->release(); }, SDLocalization::text("STR_SIGN_OUT_WITHOUT_THEM"));
    signOutFromTheUserMenu(); // "Yes", on the recording presenter
    ASSERT_FALSE(HasFatalFailure());
    // The sign-out's own question comes from the event loop, on the program's message box.
    ASSERT_TRUE(withThePersonAtTheBoxes(
        seen, {}, [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); },
        90000));
    ASSERT_TRUE(wipeSettled(120000));

    ASSERT_TRUE(seen.released) << "asked while the lock was held";
    EXPECT_EQ(seen.first,
        SDLocalization::text("STR_SIGN_OUT_KEPT_EDITS").replace(QStringLiteral("%@"), kept.what));
    EXPECT_FALSE(seen.stillOpen) << "the question stayed as it was after the lock ended";
    // Stored before the wipe, then gone with it; nothing given up.
    EXPECT_EQ(rows, (QList<int> { 0, 1, 0 }));
    EXPECT_TRUE(log.messages(Log::Level::Error).filter(kept.key).isEmpty());
    EXPECT_TRUE(KeptEdits::shared().edits().empty());
}

// The person signs out from the user menu with a kept task (another program holds the database)
// and a task the server has not been sent yet (it cannot be reached), and stays at one of the
// sign-out's questions: with "Stay signed in", or Escape, at the question about the kept task, or
// at the question about what is not sent after "Sign out without them" at the first. Nothing has
// gone: the same window takes input again, the task is still kept (and stored once the other
// program lets go), the unsent task is still here, and no wipe is decided.
struct StayAtSignOutRow
{
    const char *name;
    bool atTheUnsentQuestion;
    bool escape;
};

const StayAtSignOutRow kStayAtSignOutRows[] = {
    { "stay_at_the_kept_edits_question", false, false },
    { "escape_at_the_kept_edits_question", false, true },
    { "without_them_then_stay_at_the_unsent_question", true, false },
    { "without_them_then_escape_at_the_unsent_question", true, true },
};

class StayAtSignOut : public SignOutWithAKeptTask
{
protected:
    void TearDown() override
    {
        static_cast<void>(server.acceptConnections());
        SignOutWithAKeptTask::TearDown();
    }
};

TEST_P(StayAtSignOut, KeepsEverythingAsItWas)
{
    const StayAtSignOutRow &row = kStayAtSignOutRows[std::get<0>(GetParam())];
    const QString unsentName = QStringLiteral("Typed while the server was away");
    keepANewTask([&] {
        server.refuseConnections();
        typeATask(unsentName);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return count(QStringLiteral("select count(*) from Tasks where name = ?"),
                           { unsentName })
                    == 1;
            },
            30000));
        ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    });
    ASSERT_FALSE(HasFatalFailure());
    const int unsent = unsentNow();
    ASSERT_GE(unsent, 1);
    test::LogCapture log;

    const QString stay = row.escape ? QString() : SDLoc::STR_STAY_SIGNED_IN();
    std::vector<ScriptedPerson::Step> steps;
    const QString keptQuestion = ScriptedPerson::opening(SDLoc::STR_SIGN_OUT_KEPT_EDITS());
    if (row.atTheUnsentQuestion) {
        steps.push_back({ keptQuestion, SDLoc::STR_SIGN_OUT_WITHOUT_THEM() });
        steps.push_back({ ScriptedPerson::opening(SDLoc::STR_SIGN_OUT_UNSENT()), stay });
    } else {
        steps.push_back({ keptQuestion, stay });
    }
    ScriptedPerson person(std::move(steps), SDLoc::STR_SIGN_OUT_WITHOUT_THEM());
    const QPointer<MainMWC> window = mainWindow();
    signOutFromTheUserMenu(); // "Yes", on the recording presenter
    ASSERT_FALSE(HasFatalFailure());
    // The sign-out's own questions come from the event loop, on the program's message boxes.
    ASSERT_TRUE(withThePersonAtTheBoxes(
        person, {},
        [&] {
            return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController())
                || (person.done() && window && window->isEnabled());
        },
        120000));
    test::drainEvents();

    EXPECT_TRUE(person.done()) << person.seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(person.unexpected.isEmpty()) << person.unexpected.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(delegate->rootWindowController(), window.data()) << "still signed in";
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    const std::vector<KeptEdits::Shown> keptNow = KeptEdits::shared().edits();
    EXPECT_TRUE(std::any_of(keptNow.begin(), keptNow.end(),
        [&](const KeptEdits::Shown &edit) { return edit.key == kept.key; }))
        << "the kept task was given up";
    EXPECT_TRUE(log.messages(Log::Level::Error).filter(kept.key).isEmpty());

    // The other program lets go; once the sign-out's own try of the kept task has met the lock,
    // it is tried again (the kept edits' own "Try again") and stored.
    ASSERT_TRUE(other->release());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name = ?"), { unsentName }), 1);
    ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().idle(); }, 60000));
    KeptEdits::shared().retryNow();
    EXPECT_TRUE(test::waitUntil(
        [&] { return count(QStringLiteral("select count(*) from Tasks where name = ?"), { name }) == 1; },
        60000));
    EXPECT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().empty(); }, 30000));
}

INSTANTIATE_TEST_SUITE_P(Rows, StayAtSignOut,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kStayAtSignOutRows)),
        ::testing::Values(Way::SignOut)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        return std::string(kStayAtSignOutRows[std::get<0>(info.param)].name);
    });

// A change stored here but not sent to the server yet (a new task typed while the server could
// not be reached) as the person signs out from the user menu: the wipe would take it with the
// account's data, unseen by the server. One sync run sends it first; when it cannot, the person
// is asked: "Stay signed in" wipes nothing and leaves the program as it was (a later sign-out
// with the server back sends it), "Sign out without them" wipes it, and the log says how many
// changes went.
struct UnsentAtSignOutRow
{
    const char *name;
    bool reachable; // the server answers again as the person signs out
    int answer;     // to the question about what is not sent: 0 stay, 1 sign out without them
    // They cannot be counted (here a table the count reads cannot be read, as when the database
    // refuses even a read) until the person answers: asked about as such, never wiped unasked.
    bool uncountable = false;
};

const UnsentAtSignOutRow kUnsentAtSignOutRows[] = {
    { "sent_before_the_wipe", true, -1 },
    { "unreachable_stay_signed_in", false, 0 },
    { "unreachable_sign_out_without_them", false, 1 },
    { "uncounted_stay_signed_in", false, 0, true },
    { "uncounted_sign_out_without_them", false, 1, true },
};

class UnsentAtSignOut : public WipingSignOut
{
protected:
    void TearDown() override
    {
        static_cast<void>(server.acceptConnections());
        if (uncountable)
            static_cast<void>(countable());
        WipingSignOut::TearDown();
    }

    // A table the count of what is not sent reads cannot be read, and again can.
    [[nodiscard]] bool makeUncountable()
    {
        uncountable = execAside(QStringLiteral("alter table %1 rename to unreadable")
                                    .arg(TagRem::meta().databaseTableName()));
        return uncountable;
    }
    [[nodiscard]] bool countable()
    {
        uncountable = !execAside(QStringLiteral("alter table unreadable rename to %1")
                                     .arg(TagRem::meta().databaseTableName()));
        return !uncountable;
    }

    bool uncountable = false;

    // The program launched and synced, then a new task typed in a project's list while the
    // server cannot be reached: stored here only. `uid` is the task's.
    void storeATaskWhileTheServerIsAway(QString &uid)
    {
        launch();
        ASSERT_FALSE(HasFatalFailure());
        QStringList uids;
        storeTasksWhileTheServerIsAway({ QStringLiteral("Typed while the server was away") }, uids);
        uid = uids.value(0);
    }

    // The same, then the server back: it takes the next run's first message and holds its answer
    // back.
    void storeATaskThenHoldTheNextRun(QString &uid)
    {
        storeATaskWhileTheServerIsAway(uid);
        ASSERT_FALSE(HasFatalFailure());
        server.enqueue(QStringLiteral("VerifyUser"), test::FakeReply::store().heldBack());
        ASSERT_TRUE(server.acceptConnections());
    }

    // The user menu's sign-out, until it asks (after its confirmation) about what the server has
    // not been sent: `question`.
    void signOutUntilAskedAboutTheUnsent(AlertPresenter::Request &question)
    {
        signOutFromTheUserMenu();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() >= 2; }, 60000))
            << "not asked about what the server has not been sent";
        question = alerts.requests.at(1);
    }

    void signOutAndWaitForTheWipe()
    {
        signOutFromTheUserMenu();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(test::waitUntil(
            [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); },
            60000));
        ASSERT_TRUE(wipeSettled(60000));
    }
};

TEST_P(UnsentAtSignOut, IsSentBeforeTheWipeOrAskedAbout)
{
    const UnsentAtSignOutRow &row = kUnsentAtSignOutRows[std::get<0>(GetParam())];
    QString uid;
    storeATaskWhileTheServerIsAway(uid);
    ASSERT_FALSE(HasFatalFailure());
    const int unsent = unsentNow();
    ASSERT_GE(unsent, 1);

    test::LogCapture log;
    // The window says why it takes no input while the run sends.
    QObject toastWatch;
    QStringList toasts;
    NotificationCenter::shared().addObserver(QString(NotificationName::showToastNotification),
        &toastWatch, [&toasts](const Notification &toast) {
            toasts << toast.userInfo.value(QString(kShowToastTitleKey)).toString();
        });
    const auto toldSending = [&toasts] {
        return toasts.contains(SDLocalization::text("STR_SIGN_OUT_SENDING"));
    };
    if (row.reachable) {
        ASSERT_TRUE(server.acceptConnections());
        signOutAndWaitForTheWipe();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(alerts.requests.size(), 1) << "everything was sent: nothing to ask";
        EXPECT_TRUE(toldSending());
        EXPECT_TRUE(server.store().record(kLogin, QStringLiteral("tasks"), uid))
            << "the task was wiped before it was sent";
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0);
        return;
    }

    const QPointer<MainMWC> window = mainWindow();
    if (row.uncountable) {
        ASSERT_TRUE(makeUncountable());
    }
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() != 2)
            return;
        // Readable again by the answer, as when another program lets go.
        if (row.uncountable) {
            ASSERT_TRUE(countable());
        }
        alerts.answers = { row.answer };
    };
    AlertPresenter::Request question;
    signOutUntilAskedAboutTheUnsent(question);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(question.messageText,
        row.uncountable ? SDLocalization::text("STR_SIGN_OUT_UNSENT_UNCOUNTED")
                        : SDLocalization::text("STR_SIGN_OUT_UNSENT")
                              .replace(QStringLiteral("%@"), QString::number(unsent)));
    EXPECT_EQ(question.buttons,
        (QStringList { SDLocalization::text("STR_STAY_SIGNED_IN"),
            SDLocalization::text("STR_SIGN_OUT_WITHOUT_THEM") }));
    EXPECT_EQ(question.escapeButton, 0) << "Escape stays signed in";
    EXPECT_EQ(toldSending(), !row.uncountable) << "only what is counted is sent first";
    alerts.whenAsked = nullptr;

    if (row.answer == 1) {
        ASSERT_TRUE(wipeSettled(60000));
        EXPECT_TRUE(qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()));
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0);
        EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"), uid));
        EXPECT_EQ(log.messages(Log::Level::Warning)
                      .filter(QStringLiteral("signed out without the changes not sent to the server (%1)")
                              .arg(row.uncountable ? QStringLiteral("not counted")
                                                   : QString::number(unsent)))
                      .size(),
            1);
        return;
    }

    // Stayed: nothing wiped, the window as it was and taking input.
    ASSERT_TRUE(test::waitUntil([&] { return window && window->isEnabled(); }, 30000));
    test::drainEvents();
    EXPECT_EQ(delegate->rootWindowController(), window.data());
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid }), 1);
    EXPECT_EQ(unsentNow(), unsent);
    // The server back, a later sign-out sends it before its wipe.
    ASSERT_TRUE(server.acceptConnections());
    signOutAndWaitForTheWipe();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alerts.requests.size(), 3) << "asked once, then the sign-out's own confirmation";
    EXPECT_TRUE(server.store().record(kLogin, QStringLiteral("tasks"), uid));
}

// The server answers the run that sends with a refusal, at once: the sign-out asks about what is
// left, and nothing says it still sends while the question is up, neither the main window's toast
// nor the small window.
TEST_F(UnsentAtSignOut, NothingSaysItSendsOnceTheRunHasEnded)
{
    QString uid;
    storeATaskWhileTheServerIsAway(uid);
    ASSERT_FALSE(HasFatalFailure());
    server.setDefaultReply(QStringLiteral("PutAll"), test::FakeReply::errorCode(9));
    ASSERT_TRUE(server.acceptConnections());
    const QPointer<MainMWC> window = mainWindow();
    bool toastSaidSending = true;
    bool noticeSaidSending = true;
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() != 2)
            return;
        alerts.answers = { 0 }; // stay signed in
        // The question's own loop turns while it is up.
        test::drainEvents();
        toastSaidSending = window && window->toastContainer()->isVisible()
            && window->toastLabel()->text() == SDLoc::STR_SIGN_OUT_SENDING();
        noticeSaidSending = shownNotice() && shownNotice()->text() == SDLoc::STR_SIGN_OUT_SENDING();
    };
    AlertPresenter::Request question;
    signOutUntilAskedAboutTheUnsent(question);
    ASSERT_FALSE(HasFatalFailure());
    alerts.whenAsked = nullptr;
    server.clearDefaultReply(QStringLiteral("PutAll"));
    EXPECT_EQ(question.messageText,
        SDLocalization::text("STR_SIGN_OUT_UNSENT")
            .replace(QStringLiteral("%@"), QStringLiteral("1")));
    EXPECT_FALSE(toastSaidSending) << "the toast still said it sends";
    EXPECT_FALSE(noticeSaidSending) << "the small window still said it sends";
    ASSERT_TRUE(test::waitUntil([&] { return window && window->isEnabled(); }, 30000));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid }), 1);
}

// A server that takes the run's message and does not answer: the sign-out waits for the run
// within its bound only, then asks; the run, cancelled, ends once its answer comes.
TEST_F(UnsentAtSignOut, ARunThatOutlastsItsBoundIsAskedAbout)
{
    QString uid;
    // The next run's first message is taken and held back.
    storeATaskThenHoldTheNextRun(uid);
    ASSERT_FALSE(HasFatalFailure());
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() == 2)
            alerts.answers = { 1 };
    };
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() >= 2; }, 90000))
        << "not asked once the run outlasted its bound";
    EXPECT_EQ(server.heldCount(), 1) << "asked while the run's message was still unanswered";
    EXPECT_EQ(alerts.requests.at(1).messageText,
        SDLocalization::text("STR_SIGN_OUT_UNSENT").replace(QStringLiteral("%@"), QStringLiteral("1")));
    alerts.whenAsked = nullptr;
    server.releaseHeld();
    ASSERT_TRUE(wipeSettled(90000, true));
    EXPECT_TRUE(qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0);
    EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"), uid))
        << "the cancelled run sent nothing after the person's answer";
}

// While the run sends, the window takes no input and a small window says why, for as long as the
// run goes (here a server that takes its first message and holds its answer back); it goes once
// the run has sent everything, and the sign-out goes on.
TEST_F(UnsentAtSignOut, ASmallWindowSaysItSendsForAsLongAsTheRunGoes)
{
    QString uid;
    storeATaskThenHoldTheNextRun(uid);
    ASSERT_FALSE(HasFatalFailure());
    const auto notice = []() -> WaitNotice * {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<WaitNotice *>(window); found && found->isVisible())
                return found;
        return nullptr;
    };
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<MainMWC> window = mainWindow();
    // Told while the message is held back, or (where nothing says so) asked at the run's bound.
    ASSERT_TRUE(test::waitUntil([&] { return notice() || alerts.requests.size() >= 2; }, 90000));
    ASSERT_NE(notice(), nullptr) << "nothing said the sign-out was sending";
    EXPECT_EQ(notice()->text(), SDLoc::STR_SIGN_OUT_SENDING());
    EXPECT_TRUE(window && window->isVisible() && !window->isEnabled())
        << "the window stays on screen, taking no input";
    EXPECT_EQ(server.heldCount(), 1);
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 90000));
    ASSERT_TRUE(test::waitUntil([] { return wipeDone(true); }, 90000));
    test::drainEvents();
    EXPECT_EQ(notice(), nullptr) << "the small window outlived the run";
    EXPECT_EQ(alerts.requests.size(), 1) << "everything was sent: nothing to ask";
    EXPECT_TRUE(qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()));
    EXPECT_TRUE(server.store().record(kLogin, QStringLiteral("tasks"), uid));
}

// Before it sends, the user menu's sign-out counts what the server has not been sent; the count
// waits for the database (held here, as a sync applying a document holds it). The window takes no
// input meanwhile, and a small window says what is waited for; it goes once the count is done.
TEST_F(WipingSignOut, ASmallWindowSaysItCountsWhileTheCountWaitsForTheDatabase)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<MainMWC> window = mainWindow();
    held.emplace(*DatabaseSetup::dbQueue());
    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [] { return shownNotice() && shownNotice()->text() == SDLoc::STR_UNSENT_COUNTING(); },
        60000))
        << "the count waited with nothing said";
    ASSERT_NE(shownNotice()->windowHandle(), nullptr);
    EXPECT_EQ(shownNotice()->windowHandle()->transientParent(), window->windowHandle())
        << "a click on the held window would hide what says why";
    EXPECT_EQ(delegate->rootWindowController(), window.data());
    EXPECT_TRUE(window && window->isVisible() && !window->isEnabled())
        << "the window stays on screen, taking no input";
    held.reset();
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    ASSERT_TRUE(wipeSettled(60000));
    EXPECT_EQ(shownNotice(), nullptr) << "the small window outlived the count";
    EXPECT_EQ(alerts.requests.size(), 1) << "nothing was left to send: nothing to ask";
}

// The run that sends meets the account's password refused (changed on another computer while the
// program was away from the server): the credentials go, and only a sign-in could send the task.
// The sign-out asks, over its own window, and ends decided either way: "Sign out without them"
// decides the wipe (marked first) and wipes; "Sign in again" keeps the account's data and shows
// the sign-in window.
class PasswordRefusedAtSignOut : public UnsentAtSignOut
{
};

TEST_P(PasswordRefusedAtSignOut, EndsWipedOrWithTheDataKeptForTheSignIn)
{
    const bool withoutThem = std::get<0>(GetParam()) == 1;
    // The sync engine reaches the windows as the program wires it: a refused password asks for
    // the sign-in window.
    ScreenHooks::addTo(options.sync);
    QString uid;
    storeATaskWhileTheServerIsAway(uid);
    ASSERT_FALSE(HasFatalFailure());
    const int unsent = unsentNow();
    ASSERT_GE(unsent, 1);
    // Changed on another computer: the server no longer knows this program's session either.
    server.store().addAccount(kLogin, QStringLiteral("changed-on-another-computer"));
    for (const QString &session : server.store().sessions(kLogin))
        server.store().revokeSession(session);
    ASSERT_TRUE(server.acceptConnections());
    test::LogCapture log;

    const QPointer<MainMWC> window = mainWindow();
    bool windowStoodAtTheQuestion = false;
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        if (alerts.requests.size() != 2)
            return;
        windowStoodAtTheQuestion = window && delegate->rootWindowController() == window.data();
        alerts.answers = { withoutThem ? 1 : 0 };
    };
    AlertPresenter::Request question;
    signOutUntilAskedAboutTheUnsent(question);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(question.messageText,
        SDLoc::STR_SIGN_OUT_UNSENT_SIGN_IN().replace(QStringLiteral("%@"), QString::number(unsent)));
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_SIGN_IN_AGAIN(), SDLoc::STR_SIGN_OUT_WITHOUT_THEM() }));
    EXPECT_EQ(question.escapeButton, 0) << "Escape keeps the data";
    EXPECT_TRUE(windowStoodAtTheQuestion) << "asked over a window the sign-out no longer had";
    alerts.whenAsked = nullptr;

    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    ASSERT_TRUE(wipeSettled(60000, true));
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    EXPECT_FALSE(SDUserDefaults::shared().login().has_value()) << "the refused password's account is signed out";
    const QStringList decided
        = log.messages(Log::Level::Info).filter(QStringLiteral("the local data is to be wiped"));
    if (withoutThem) {
        EXPECT_EQ(decided.size(), 1) << "the wipe was not decided (marked) first";
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks"), {}), 0) << "nothing wiped";
        EXPECT_EQ(log.messages(Log::Level::Warning)
                      .filter(QStringLiteral("signed out without the changes not sent to the server (%1)")
                              .arg(unsent))
                      .size(),
            1);
    } else {
        EXPECT_TRUE(decided.isEmpty());
        EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where uid = ?"), { uid }), 1);
        EXPECT_EQ(unsentNow(), unsent) << "kept for the account's next sign-in to send";
    }
    EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"), uid));
}

INSTANTIATE_TEST_SUITE_P(Answers, PasswordRefusedAtSignOut,
    ::testing::Combine(::testing::Values<std::size_t>(0, 1), ::testing::Values(Way::SignOut)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        return std::string(std::get<0>(info.param) == 0 ? "SignInAgain" : "SignOutWithoutThem");
    });

INSTANTIATE_TEST_SUITE_P(Rows, UnsentAtSignOut,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kUnsentAtSignOutRows)),
        ::testing::Values(Way::SignOut)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        return std::string(kUnsentAtSignOutRows[std::get<0>(info.param)].name);
    });

// An attachment download of the account is in flight when it signs out: it ends at once, told
// false, and its reply, let go after the wipe, leaves no file in the data folder and no row.
TEST_F(WipingSignOut, ADownloadInFlightEndsFalseAndLeavesNothingAfterTheWipe)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<TaskFile> links = TaskFile::fetchAll(*DatabaseSetup::dbQueue(),
        QStringLiteral("select * from TaskFiles where taskUid = ? and fileName = ?"),
        { seeded.taskWithChat, QStringLiteral("Delivery terms.txt") });
    ASSERT_EQ(links.size(), 1u);
    const TaskFile link = links.front();
    const QString fileRow = QStringLiteral("select count(*) from files where uid = ?");
    ASSERT_EQ(count(fileRow, { link.fileUid() }), 0) << "never fetched";
    const std::optional<QString> folder = DataFolder::shared().attachmentFolder(link.fileUid());
    ASSERT_TRUE(folder);

    test::FakeReply bytes
        = test::FakeReply::raw("Delivery within ten days.", "application/octet-stream");
    bytes.withHeader("file_usn_entity", "1").withHeader("email_creator", kLogin.toUtf8());
    server.enqueue(QStringLiteral("downloadfile"), bytes.heldBack());
    std::vector<bool> told;
    SDTaskFileDownloads::shared().downloadFile(
        link, nullptr, [&told](bool stored) { told.push_back(stored); });
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 30000));

    signOutFromTheUserMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 30000));
    ASSERT_TRUE(test::waitUntil([] { return wipeDone(); }, 60000));
    EXPECT_EQ(told, std::vector<bool> { false }) << "the download was not cancelled";

    // The reply comes after the wipe.
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 0 && !told.empty(); }, 30000));
    test::drainEvents();
    ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    WorkerPools::shared().waitForDone();
    test::drainEvents();
    EXPECT_EQ(told, std::vector<bool> { false });
    EXPECT_EQ(count(fileRow, { link.fileUid() }), 0);
    EXPECT_FALSE(QFileInfo::exists(*folder)) << "the attachment's folder came back";
}

// Keys typed into a task's description while the task is still being read (the database is held,
// as a sync applying a document holds it), then the main menu's sign-out, which waits for nothing:
// the main window goes before the read ends. What was typed is given back with a sign that names
// the description, not dropped with the window; nothing of it lands in any task.
TEST_F(ProgramQuitRows, KeysHeldForADescriptionBeingReadAreGivenBackAtTheMainMenusSignOut)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    selectProjectTask(0);
    ASSERT_FALSE(HasFatalFailure());
    const QString opened = ownProjectTasks().value(1);
    ASSERT_FALSE(opened.isEmpty());
    const QString comment
        = value(QStringLiteral("select ifnull(comment, '') from Tasks where uid = ?"), { opened })
              .toString();
    const QString name = taskName(opened);
    const QString typed = QStringLiteral("Call the shop about the toner");

    held.emplace(*DatabaseSetup::dbQueue());
    MainMVC::routing()->selectTask(opened);
    TaskMVC *panel = taskPanel();
    // The title shows the task at once (the cache has it); its description waits for the read.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return panel->titleView()->toPlainText() == name && panel->commentView()->isReadOnly();
        },
        30000));
    test::drainEvents();
    ASSERT_FALSE(panel->logic().task() && panel->logic().task()->uid() == opened)
        << "read although the database is held";
    MSDCustomTextView *box = panel->commentView();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(test::waitUntil([&] { return box->hasFocus(); }));
    test::typeWhileRead(box, typed);
    ASSERT_FALSE(HasFatalFailure());

    endTheWay(Way::SignOut);
    ASSERT_FALSE(HasFatalFailure());
    test::drainEvents();
    ASSERT_EQ(alerts.requests.size(), 1) << "the typed text went with the window, unsaid";
    EXPECT_EQ(alerts.requests.front().messageText,
        SDLocalization::text("STR_HELD_TYPING_NOT_READ")
            .replace(
                QStringLiteral("%@"), KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), name)));
    EXPECT_EQ(alerts.requests.front().informativeText, typed) << "given back as typed";
    EXPECT_EQ(
        value(QStringLiteral("select ifnull(comment, '') from Tasks where uid = ?"), { opened })
            .toString(),
        comment);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where comment like ?"),
                  { QLatin1Char('%') + typed + QLatin1Char('%') }),
        0);
}

// A paste of copies waits for their attachments to download; the person quits meanwhile. The
// quit waits for the download and the paste with it, and ends once the copy is stored.
TEST_F(ProgramQuitRows, APasteWaitingForADownloadIsStoredBeforeTheQuitEnds)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    // A task of the list with an attachment whose bytes were never fetched.
    const QString source = ownProjectTasks().value(0);
    ASSERT_FALSE(source.isEmpty());
    const std::vector<TaskFile> links = TaskFile::fetchAll(*DatabaseSetup::dbQueue(),
        QStringLiteral("select * from TaskFiles where taskUid = ? and fileName = ?"),
        { seeded.taskWithChat, QStringLiteral("Delivery terms.txt") });
    ASSERT_EQ(links.size(), 1u);
    TaskFile link = links.front();
    link.setId(std::nullopt);
    link.setUid(RecordIdentity::newUid());
    link.setTaskUid(source);
    ASSERT_TRUE(link.insertToDB(*DatabaseSetup::dbQueue()));
    const QString name = taskName(source);
    chosenTask = selectProjectTask(int(ownProjectTasks().indexOf(source)));
    ASSERT_EQ(chosenTask, source);

    test::FakeReply bytes
        = test::FakeReply::raw("Delivery within ten days.", "application/octet-stream");
    bytes.withHeader("file_usn_entity", "1").withHeader("email_creator", kLogin.toUtf8());
    server.enqueue(QStringLiteral("downloadfile"), bytes.heldBack());
    SDTaskListView *outline = taskList()->outlineView();
    outline->setFocus();
    QTest::keyClick(outline, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(outline, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 30000))
        << "the paste fetches the attachment first";

    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
    test::drainEvents();
    EXPECT_TRUE(finished.isEmpty()) << "the quit ended while the paste waited for its attachment";
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
    EXPECT_EQ(exitCode, 0);
    end();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks where name = ?"), { name }), 2)
        << "the copy is stored";
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from TaskFiles tf join Tasks t on t.uid = tf.taskUid "
                             "where t.name = ? and t.uid <> ? and tf.fileName = ?"),
            { name, source, QStringLiteral("Delivery terms.txt") }),
        1)
        << "with its attachment";
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A voice message being recorded when the program ends or signs out, in the task's chat and in
// the card's: where a person is there, the question comes while the chat is still on screen,
// and the program goes on only once it is answered; Save keeps the message in the chat. A
// signal asks nobody: the recording is discarded, its file with it. (The parameter's first half
// names the chat: 0 the task's, 1 the card's.)
class VoiceMessageAtTheEnd : public ProgramQuitRows
{
};

TEST_P(VoiceMessageAtTheEnd, IsAskedAboutWhereSomeoneAnswersAndDiscardedWhereNobodyDoes)
{
    const bool task = std::get<0>(GetParam()) == 0;
    const Way way = std::get<1>(GetParam());
    launch();
    ASSERT_FALSE(HasFatalFailure());
    QString owner;
    if (task) {
        owner = selectProjectTask(0);
    } else {
        owner = seeded.cardWithChat;
        openRow(seeded.board);
        MainMVC::routing()->showCard(owner);
    }
    ChatView *chat = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QWidget *panel = task ? content().taskPanelView() : content().cardPanelView();
            chat = panel ? panel->findChild<ChatView *>() : nullptr;
            return chat && chat->isVisible() && chat->controller().isLoaded()
                && chat->controller().ownerUid() == owner;
        },
        30000));
    const QString voices = task
        ? QStringLiteral(
            "select count(*) from TaskFiles where taskUid = ? and fileName like '%.flac'")
        : QStringLiteral(
            "select count(*) from CardFiles where cardUid = ? and fileName like '%.flac'");
    const int before = count(voices, { owner });

    QTest::mouseClick(chat->sendButton(), Qt::LeftButton); // an empty input records
    ASSERT_TRUE(chat->controller().isRecording());
    ASSERT_FALSE(recorder.isNull());
    const QString path = recorder->path;

    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    const QPointer<QWidget> window = mainWindow();
    const QPointer<ChatView> shownChat = chat;
    // What the question finds when it comes, and whether the program went on while it waited.
    std::optional<bool> chatShownAtQuestion;
    bool wentOnWhileAsked = false;
    alerts.answers = { 0 }; // Save
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        chatShownAtQuestion = shownChat && shownChat->isVisible();
        test::drainEvents();
        wentOnWhileAsked = !finished.isEmpty() || !shownChat || !shownChat->isVisible()
            || qobject_cast<AuthorizeMWC *>(delegate->rootWindowController());
    };
    switch (way) {
    case Way::Quit:
        QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
        EXPECT_EQ(exitCode, 0);
        end();
        break;
    case Way::SignOut: {
        auto *signOut = mainWindow()->findChild<QAction *>(QStringLiteral("signOutAction"));
        ASSERT_NE(signOut, nullptr);
        signOut->trigger();
        ASSERT_TRUE(test::waitUntil(
            [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }));
        // The old window goes at the loop's next turn, its recorder perhaps still writing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return WriteDrain::shared().pending() == 0
                    && count(voices, { owner }) == before + 1;
            },
            30000));
        break;
    }
    case Way::Terminate:
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
        end();
        break;
    }
    alerts.whenAsked = nullptr;
    if (way == Way::Terminate) {
        EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
        EXPECT_EQ(count(voices, { owner }), before);
    } else {
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(
            alerts.requests.front().messageText, SDLocalization::text("STR_CHAT_VOICE_STOPPED"));
        EXPECT_EQ(chatShownAtQuestion, std::optional<bool>(true)) << "asked over the chat";
        EXPECT_FALSE(wentOnWhileAsked) << "the program went on before the answer";
        EXPECT_EQ(count(voices, { owner }), before + 1) << "Save keeps the message in the chat";
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(recordings).entryList(QDir::Files).isEmpty()) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, VoiceMessageAtTheEnd,
    ::testing::Combine(::testing::Values<std::size_t>(0, 1),
        ::testing::Values(Way::Quit, Way::SignOut, Way::Terminate)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        const std::string chat = std::get<0>(info.param) == 0 ? "task_chat" : "card_chat";
        switch (std::get<1>(info.param)) {
        case Way::Quit:
            return chat + "_Quit";
        case Way::SignOut:
            return chat + "_SignOut";
        case Way::Terminate:
            return chat + "_Sigterm";
        }
        return chat;
    });

// Another program holds the database (a shell's "begin exclusive" left open) while the person
// renames a task and adds one: both are refused and kept. Ctrl+Q asks about them at once, while
// the quit's own try still waits on the lock, naming both; the answer is honoured.
class HeldByAnotherProgram : public ProgramQuitRows
{
protected:
    void TearDown() override
    {
        if (other)
            static_cast<void>(other->release());
        other.reset();
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        ProgramQuitRows::TearDown();
    }

    // Launches, locks the database from another connection and keeps a rename and a new task.
    void keepARenameAndANewTask()
    {
        launch();
        ASSERT_FALSE(HasFatalFailure());
        KeptEdits::shared().setDelays(3600s, 3600s);
        chosenTask = selectProjectTask(0);
        ASSERT_FALSE(chosenTask.isEmpty());
        other.emplace(DatabaseSetup::dbQueue()->path());
        ASSERT_TRUE(other->hold());

        TaskMVC *panel = taskPanel();
        panel->titleView()->selectAll();
        type(panel->titleView(), QStringLiteral("Renamed while another program holds it"));
        QTest::keyClick(panel->titleView(), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));

        MSDWrappingTextField *field = taskList()->middleInlineCellView()->textField();
        type(field, QStringLiteral("Added while another program holds it"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 2; }, 60000));
        // The kept edits have the new task: the row is empty, and the quit hands nothing over.
        test::drainEvents();
        EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
        for (const KeptEdits::Shown &edit : KeptEdits::shared().edits())
            named << edit.what;
    }

    // Ctrl+Q; the question is answered `answer`, `meanwhile` done first. Returns once the quit
    // has ended the event loop and the program has gone.
    void quitAnswering(int answer, std::function<void()> meanwhile = {})
    {
        alerts.answers = { answer };
        alerts.whenAsked = [this, meanwhile](const AlertPresenter::Request &) {
            writesWhenAsked = WriteDrain::shared().pending();
            if (meanwhile)
                meanwhile();
        };
        QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
        QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
        EXPECT_EQ(exitCode, 0);
        end();
    }

    int tasksNamed(const QString &name) const
    {
        return count(QStringLiteral("select count(*) from Tasks where name = ?"), { name });
    }

    std::optional<test::OtherProgram> other;
    QStringList named;
    int writesWhenAsked = -1;
};

TEST_F(HeldByAnotherProgram, QuitAsksAtOnceAndQuitWithoutThemEndsCleanly)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    const QString stored = taskName(chosenTask);
    quitAnswering(1);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(alerts.requests.size(), 1);
    const AlertPresenter::Request &question = alerts.requests.front();
    // Each edit named once, and nothing more: the quit's own try of them is no further change,
    // nor are the reads the screens run behind them (slow under load). Which comes first depends
    // on whether a screen's own write at the quit took a kept edit's place.
    ASSERT_EQ(named.size(), 2);
    const auto asked = [](const QStringList &names) {
        return SDLoc::STR_QUIT_KEPT_EDITS()
            .replace(QStringLiteral("%@"), names.join(QStringLiteral("; ")))
            .toStdString();
    };
    EXPECT_THAT(question.messageText.toStdString(),
        ::testing::AnyOf(asked(named), asked({ named.at(1), named.at(0) })));
    EXPECT_EQ(question.informativeText.toStdString(), std::string())
        << "no change counted on top of the named ones";
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLoc::STR_QUIT_WITHOUT_THEM() }));
    EXPECT_GT(writesWhenAsked, 0) << "asked while the quit's own try still waited on the lock";

    ASSERT_TRUE(other->release());
    EXPECT_EQ(taskName(chosenTask), stored) << "the person quit without the rename";
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 0);
}

TEST_F(HeldByAnotherProgram, TryAgainAfterTheLockEndsStoresBoth)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    // Released from another thread, as the other program would: the GUI thread is in the
    // question's own loop.
    quitAnswering(0, [this] {
        bool released = false;
        std::thread([&] { released = other->release(); }).join();
        ASSERT_TRUE(released);
    });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_EQ(alerts.requests.size(), 1) << "nothing more to ask once both were stored";
    EXPECT_EQ(taskName(chosenTask), QStringLiteral("Renamed while another program holds it"));
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 1);
}

// "Quit without them" while a change the question named is still under way (a new task typed as
// the program quits, its write waiting behind a sync that holds the database): the quit waits for
// it within its bound, and the small window that says what the quit saves lists nothing the
// person went without.
TEST_F(HeldByAnotherProgram, WhatThePersonQuitWithoutIsNotListedAsBeingSaved)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(other->release());
    held.emplace(*DatabaseSetup::dbQueue());
    const QString typed = QStringLiteral("Typed as the program quits");
    // Left without Return: the quit ends the typing, and its write waits behind the sync.
    type(taskList()->middleInlineCellView()->textField(), typed);

    alerts.answers = { 1 }; // quit without them
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    // Said again at once after the answer, the question having gone.
    ASSERT_TRUE(
        test::waitUntil([&] { return alerts.requests.size() == 1 && shownNotice(); }, 60000));
    const QString asked = alerts.requests.front().messageText;
    EXPECT_TRUE(asked.contains(typed))
        << "the typed task was not among the named: " << asked.toStdString();
    EXPECT_EQ(shownNotice()->text(), SDLoc::STR_QUIT_SAVING());
    EXPECT_EQ(shownNotice()->names(), QString()) << "listed as being saved";
    EXPECT_TRUE(finished.isEmpty()) << "the quit did not wait for the write under way";

    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    end();
}

// A name typed in the account window and left without Return as the program ends, with another
// program holding the database: the quit ends the typing while the window exists, the write is
// refused and kept, and Quit's question names it (the answer honoured); SIGTERM asks nobody and
// the next launch names it.
struct AccountNameRow
{
    const char *name;
    Way way;
    int answer; // Quit: 0 "Try again" once the lock has ended, 1 "Quit without them"
};

const AccountNameRow kAccountNameRows[] = {
    { "quit without it", Way::Quit, 1 },
    { "tried again after the lock", Way::Quit, 0 },
    { "sigterm", Way::Terminate, -1 },
};

class AccountNameAtTheEnd : public HeldByAnotherProgram
{
};

TEST_P(AccountNameAtTheEnd, IsWrittenByTheQuitAndNamedWhenRefused)
{
    const AccountNameRow &row = kAccountNameRows[std::get<0>(GetParam())];
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    AccountViewMWC *account = openAccountWindow();
    ASSERT_NE(account, nullptr);
    const QString stored = accountName();
    const QString typed = QStringLiteral("Renamed as the program ends");
    const QString what = KeptEdits::describe(SDLoc::STR_KEPT_ACCOUNT_NAME(), typed);
    typeAccountName(account, typed);
    ASSERT_FALSE(HasFatalFailure());
    other.emplace(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other->hold());

    if (row.way == Way::Quit) {
        quitAnswering(row.answer, [this, &row] {
            if (row.answer != 0)
                return;
            bool released = false;
            std::thread([&] { released = other->release(); }).join();
            ASSERT_TRUE(released);
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(alerts.requests.size(), 1) << "the quit asks about the name";
        EXPECT_EQ(alerts.requests.front().messageText,
            SDLoc::STR_QUIT_KEPT_EDITS().replace(QStringLiteral("%@"), what));
        if (row.answer == 1) {
            ASSERT_TRUE(other->release());
        }
        EXPECT_EQ(accountName(), row.answer == 0 ? typed : stored);
        return;
    }

    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    end();
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
    ASSERT_TRUE(other->release());
    EXPECT_EQ(accountName(), stored);
    DatabaseSetup::closeDatabase();
    // The next launch tells it.
    ASSERT_EQ(StartUp::run(options), 0);
    const QString told = StartUp::takeLaunchNotice();
    EXPECT_TRUE(told.contains(what)) << told.toStdString();
    StartUp::shutDown();
}

INSTANTIATE_TEST_SUITE_P(EachEnd, AccountNameAtTheEnd,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kAccountNameRows)),
        ::testing::Values(Way::Quit)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        std::string name = kAccountNameRows[std::get<0>(info.param)].name;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// The question follows its cause while it is open, on screen as the person sees it: the other
// program lets go of the database, and the edits it named are stored (the quit's own try was
// waiting for that lock). All of them: it closes itself and the quit goes on, nothing given up.
// Some: it names only the rest, and "Quit without them" gives up only those. (The parameter's
// first half: 0 all are stored, 1 one stays refused.)
class QuestionFollowsItsCause : public HeldByAnotherProgram
{
};

TEST_P(QuestionFollowsItsCause, WhenTheLockEndsWhileItIsOpen)
{
    const bool oneStaysRefused = std::get<0>(GetParam()) == 1;
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    QString stillRefused;
    if (oneStaysRefused) {
        // Refused for a cause that outlasts the lock (a disk that stays full, say).
        KeptEdits::Edit edit;
        edit.kind = QStringLiteral("task");
        edit.uid = QStringLiteral("still-refused");
        edit.field = QStringLiteral("name");
        edit.text = QStringLiteral("Still refused");
        edit.what = KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), edit.text);
        stillRefused = edit.what;
        edit.write = [](const KeptEdits::Wanted &) {
            EditOutcome outcome;
            outcome.kind = EditOutcome::Kind::Failed;
            outcome.mayClear = true;
            return outcome;
        };
        EditOutcome refused;
        refused.kind = EditOutcome::Kind::Failed;
        refused.mayClear = true;
        KeptEdits::shared().keep(std::move(edit), refused);
    }
    const QString onlyTheRest
        = SDLoc::STR_QUIT_KEPT_EDITS().replace(QStringLiteral("%@"), stillRefused);

    // "Quit without them" once it names only the rest.
    PersonAtTheQuestion seen([this] { return other->release(); }, SDLoc::STR_QUIT_WITHOUT_THEM(),
        [&](QMessageBox *box) {
            if (!oneStaysRefused || box->text() != onlyTheRest)
                return false;
            PersonAtTheQuestion::choose(box, SDLoc::STR_QUIT_WITHOUT_THEM());
            return true;
        });
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_TRUE(quitWithThePersonAtTheBoxes(seen, finished, 90000));
    EXPECT_EQ(exitCode, 0);
    end();

    ASSERT_TRUE(seen.released) << "asked while the lock was held";
    for (const QString &name : named)
        EXPECT_TRUE(seen.first.contains(name)) << seen.first.toStdString();
    EXPECT_TRUE(stillRefused.isEmpty() || seen.first.contains(stillRefused));
    EXPECT_FALSE(seen.stillOpen) << "the question stayed as it was after the lock ended";
    if (oneStaysRefused)
        EXPECT_TRUE(seen.answered) << "it names only what is still refused";
    else
        EXPECT_FALSE(seen.answered) << "closed by itself, nobody answered";
    EXPECT_EQ(taskName(chosenTask), QStringLiteral("Renamed while another program holds it"));
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 1);
}

INSTANTIATE_TEST_SUITE_P(AllOrSome, QuestionFollowsItsCause,
    ::testing::Combine(::testing::Values<std::size_t>(0, 1), ::testing::Values(Way::Quit)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        return std::string(std::get<0>(info.param) == 0 ? "AllStored" : "OneStaysRefused");
    });

// The question waits for kept edits whose next try is a minute away: the quit's own try of them
// has met the lock and been refused again. The other program lets go only then: the lock's end is
// seen within moments, the edits are stored and the question closes itself long before that try
// (a question still open 30 s later is answered "Quit without them"; it once stayed until the
// keeper's back-off came round).
TEST_F(HeldByAnotherProgram, TheQuestionClosesWhenTheLockEndsBetweenTries)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(60s, 60s);
    PersonAtTheQuestion seen([this] { return other->release(); }, SDLoc::STR_QUIT_WITHOUT_THEM());
    seen.releaseWhen = [] {
        const KeptEdits &keeper = KeptEdits::shared();
        const std::vector<KeptEdits::Shown> edits = keeper.edits();
        return keeper.idle() && edits.size() == 2
            && std::all_of(edits.begin(), edits.end(),
                [](const KeptEdits::Shown &edit) { return edit.attempts >= 2; });
    };
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_TRUE(quitWithThePersonAtTheBoxes(seen, finished, 120000));
    EXPECT_EQ(exitCode, 0);
    end();

    ASSERT_TRUE(seen.released) << "the quit's own try never ended, or no question came";
    for (const QString &name : named)
        EXPECT_TRUE(seen.first.contains(name)) << seen.first.toStdString();
    EXPECT_FALSE(seen.stillOpen) << "the question waited for the keeper's next try";
    EXPECT_EQ(taskName(chosenTask), QStringLiteral("Renamed while another program holds it"));
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 1);
}

// Ctrl+Q while another program holds the database, "Try again" while it still does, then again
// once it has let go: the windows the person worked in stay on screen, taking no input, for the
// whole quit, and while the quit waits with no question up a small window says what it stores.
// Nothing is on screen only once the quit has ended.
TEST_F(HeldByAnotherProgram, AWindowIsOnScreenForTheWholeQuit)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    const QString question = ScriptedPerson::opening(SDLoc::STR_QUIT_KEPT_EDITS());
    ScriptedPerson person(
        { { question, SDLoc::STR_KEPT_TRY_AGAIN() },
            { question, SDLoc::STR_KEPT_TRY_AGAIN(), [this] { return other->release(); } } },
        SDLoc::STR_QUIT_WITHOUT_THEM());
    person.watched = [&] { return delegate->isQuitting() && finished.isEmpty(); };
    ASSERT_TRUE(quitWithThePersonAtTheBoxes(person, finished, 120000));
    EXPECT_EQ(exitCode, 0);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->metaObject()->className() << " outlived the quit";
    end();

    EXPECT_TRUE(person.done()) << person.seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(person.unexpected.isEmpty()) << person.unexpected.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(person.firstFailed);
    EXPECT_EQ(person.turnsWithNoWindow, 0) << "the quit left the person looking at nothing";
    EXPECT_TRUE(person.notices.contains(SDLoc::STR_QUIT_SAVING()))
        << person.notices.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(taskName(chosenTask), QStringLiteral("Renamed while another program holds it"));
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 1);
}

// A title typed on a full disk is kept; Ctrl+Q asks about it. Room is made on the disk while the
// question is up: the edit is tried again on its own (the keeper's back-off would wait an hour
// here), stored, and the question closes itself; nobody chose "Try again".
class FullDiskAtTheQuit : public ProgramQuitRows
{
protected:
    void TearDown() override
    {
        if (DbQueue *queue = DatabaseSetup::dbQueue())
            static_cast<void>(test::makeRoom(*queue));
        CoreWiring::setFreeBytesForTesting({});
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        ProgramQuitRows::TearDown();
    }

    // The free bytes of the data folder's disk, as the program reads them.
    std::atomic<qint64> room { 4096 };
};

TEST_F(FullDiskAtTheQuit, RoomMadeWhileTheQuestionIsUpStoresTheEditAndClosesIt)
{
    CoreWiring::setFreeBytesForTesting([this]() -> std::optional<qint64> { return room.load(); });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    chosenTask = selectProjectTask(0);
    ASSERT_FALSE(chosenTask.isEmpty());
    ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
    // Longer than the room a filled page has left.
    const QString renamed = QStringLiteral("Renamed on a full disk ") + QString(300, QLatin1Char('x'));
    TaskMVC *panel = taskPanel();
    panel->titleView()->selectAll();
    type(panel->titleView(), renamed);
    QTest::keyClick(panel->titleView(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 60000));
    EXPECT_EQ(KeptEdits::shared().edits().front().reason,
        DatabaseFailure::reason(DatabaseFailure::Cause::DiskFull));

    // Room made as the question first comes (from another thread: the GUI thread is in the
    // question's loop); a question still open 30 s later is answered "Quit without them".
    PersonAtTheQuestion seen(
        [this] {
            room += 512 * 1024 * 1024;
            return test::makeRoom(*DatabaseSetup::dbQueue());
        },
        SDLoc::STR_QUIT_WITHOUT_THEM());
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_TRUE(quitWithThePersonAtTheBoxes(seen, finished, 90000));
    EXPECT_EQ(exitCode, 0);
    end();

    ASSERT_TRUE(seen.released) << "asked while the disk was full";
    EXPECT_TRUE(seen.first.startsWith(ScriptedPerson::opening(SDLoc::STR_QUIT_KEPT_EDITS())))
        << seen.first.toStdString();
    EXPECT_FALSE(seen.stillOpen) << "the question stayed after room was made";
    EXPECT_EQ(taskName(chosenTask), renamed);
}

// SIGTERM asks nobody and ends within the program's own bound whatever the database does (here
// it stays held by the other program to the end): what is not stored is noted for the next
// launch before anything is waited for, the bound counts from the signal and is never
// lengthened, and the next launch names both edits.
TEST_F(HeldByAnotherProgram, SigtermEndsWithinItsBoundAndTheNextLaunchNamesThem)
{
    keepARenameAndANewTask();
    ASSERT_FALSE(HasFatalFailure());
    const QString stored = taskName(chosenTask);
    delegate->setUnattendedQuitBound(AppDelegate::kUnattendedQuitBound);
    const QString notePath = DataFolder::shared().unsavedAtQuitPath();
    ASSERT_FALSE(QFile::exists(notePath));

    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
    const qint64 seenQuitting = QDeadlineTimer::current().deadlineNSecs();
    const QDeadlineTimer bound = delegate->quitDeadline();
    EXPECT_LE(bound.deadlineNSecs(),
        seenQuitting
            + std::chrono::nanoseconds(AppDelegate::kUnattendedQuitBound).count())
        << "the whole end is bound from the signal on";
    // Read from a copy: reading the note takes it.
    const QString copy = dir.filePath(QStringLiteral("note-as-the-quit-began"));
    ASSERT_TRUE(QFile::copy(notePath, copy)) << "noted before the quit waits for anything";
    const QString noted = UnsavedAtQuit::take(copy);
    for (const QString &name : named)
        EXPECT_TRUE(noted.contains(name)) << noted.toStdString();

    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
    EXPECT_EQ(delegate->quitDeadline().deadlineNSecs(), bound.deadlineNSecs())
        << "the bound was lengthened";
    // The program's teardown ends too while the other program still holds the database: the
    // writes gave up waiting for it. (A bound of its own here: only a hang reaches it.)
    end(QDeadlineTimer(AppDelegate::kQuitBound));
    ASSERT_TRUE(other->release());
    EXPECT_EQ(taskName(chosenTask), stored);
    EXPECT_EQ(tasksNamed(QStringLiteral("Added while another program holds it")), 0);
    DatabaseSetup::closeDatabase();

    ASSERT_EQ(StartUp::run(options), 0);
    const QString told = StartUp::takeLaunchNotice();
    for (const QString &name : named)
        EXPECT_TRUE(told.contains(name)) << told.toStdString();
    StartUp::shutDown();
}

// A chat message the database refuses once the person can no longer see its box (another task
// or card shown by then, or the program already quitting) is kept with the other kept edits: the
// quit's question names it, exactly once; "Try again" stores it in its own chat, "Quit without
// them" leaves it out; a signal asks nobody, and the next launch names it. In the task's chat and
// in the card's. (The parameter's first half picks the row below; Quit asks, SIGTERM does not.)
struct KeptChatRow
{
    const char *name;
    bool card;
    bool turnedAway; // false: sent just before the quit, refused while it runs
    int answer; // 0 "Try again" (room made first), 1 "Quit without them"
};

const KeptChatRow kKeptChatRows[] = {
    { "task chat turned away, tried again", false, true, 0 },
    { "card chat turned away, quit without it", true, true, 1 },
    { "task chat as the program quits, quit without it", false, false, 1 },
    { "card chat as the program quits, tried again", true, false, 0 },
};

class KeptChatMessage : public ProgramQuitRows
{
protected:
    void TearDown() override
    {
        if (DatabaseSetup::dbQueue()) {
            EXPECT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
        }
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        ProgramQuitRows::TearDown();
    }

    // The chat of the row's first owner, shown and loaded; `second` the owner it turns to.
    ChatView *openChat(const KeptChatRow &row, QString &first, QString &second)
    {
        if (row.card) {
            first = seeded.cardWithChat;
            second = seeded.unsortedCard;
            openRow(seeded.board);
            MainMVC::routing()->showCard(first);
        } else {
            first = selectProjectTask(0);
            second = ownProjectTasks().value(1);
        }
        ChatView *chat = nullptr;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QWidget *panel = row.card ? content().cardPanelView() : content().taskPanelView();
                chat = panel ? panel->findChild<ChatView *>() : nullptr;
                return chat && chat->isVisible() && chat->controller().isLoaded()
                    && chat->controller().ownerUid() == first;
            },
            30000));
        return chat;
    }

    int messagesWith(bool card, const QString &owner, const QString &text) const
    {
        return count(card ? QStringLiteral(
                                "select count(*) from CardMessages where cardUid = ? and msg = ?")
                          : QStringLiteral(
                                "select count(*) from TaskMessages where taskUid = ? and msg = ?"),
            { owner, text });
    }
};

TEST_P(KeptChatMessage, IsNamedByTheQuitAndTheAnswerHonoured)
{
    const KeptChatRow &row = kKeptChatRows[std::get<0>(GetParam())];
    const bool asked = std::get<1>(GetParam()) == Way::Quit;
    SCOPED_TRACE(row.name);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    QString first;
    QString second;
    ChatView *chat = openChat(row, first, second);
    ASSERT_NE(chat, nullptr);
    ASSERT_FALSE(second.isEmpty());
    ASSERT_NE(first, second);
    ASSERT_TRUE(WriteDrain::shared().pending() == 0
        || test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    test::drainEvents();

    // Many pages of text: the full disk refuses it, whatever room a row freed meanwhile.
    const QString text = QStringLiteral("Kept for its own chat ") + QString(60000, QLatin1Char('c'));
    const QString what = KeptEdits::describe(SDLoc::STR_KEPT_CHAT_MESSAGE(), text);
    ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    alerts.whenAsked = [&](const AlertPresenter::Request &) {
        // Room made by the person before "Try again" (the GUI thread is in the question's loop).
        if (row.answer == 0 && !alerts.answers.empty())
            std::thread([] { ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue())); }).join();
    };
    const auto quit = [&] {
        if (asked)
            QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        else
            ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
    };
    // Pasted rather than typed: a key press per character of many pages takes minutes.
    chat->input()->setFocus();
    chat->input()->setPlainText(text);
    held.emplace(*DatabaseSetup::dbQueue());
    QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(chat->input()->toPlainText().isEmpty());
    if (row.turnedAway) {
        // Another task or card shown before the database answers.
        chat->showOwner(second);
        held.reset();
        ASSERT_TRUE(test::waitUntil([] { return KeptEdits::shared().edits().size() == 1; }, 30000));
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(alerts.requests.front().messageText,
            SDLocalization::text("STR_CHAT_SEND_FAILED_KEPT"));
        EXPECT_TRUE(chat->input()->toPlainText().isEmpty()) << "never in another chat's box";
        alerts.requests.clear();
        alerts.answers = { row.answer };
        quit();
        ASSERT_FALSE(HasFatalFailure());
    } else {
        alerts.answers = { row.answer };
        quit();
        ASSERT_FALSE(HasFatalFailure());
        // Refused while the quit waits for it: kept, the person not told on the side.
        held.reset();
    }
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    alerts.whenAsked = nullptr;
    end();

    QStringList questions;
    for (const AlertPresenter::Request &request : alerts.requests)
        questions << request.messageText.left(120) + QLatin1Char('|') + request.informativeText;
    if (asked) {
        ASSERT_EQ(alerts.requests.size(), 1)
            << "asked once, about the message only: " << questions.join(QLatin1Char('\n')).toStdString();
        const AlertPresenter::Request &question = alerts.requests.front();
        EXPECT_EQ(question.messageText,
            SDLoc::STR_QUIT_KEPT_EDITS().replace(QStringLiteral("%@"), what));
        EXPECT_EQ(question.informativeText, QString());
        EXPECT_EQ(question.buttons,
            (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLoc::STR_QUIT_WITHOUT_THEM() }));
        EXPECT_EQ(messagesWith(row.card, first, text), row.answer == 0 ? 1 : 0);
        EXPECT_EQ(messagesWith(row.card, second, text), 0) << "never in another chat";
        return;
    }
    EXPECT_TRUE(alerts.requests.isEmpty())
        << "nobody is there to answer: " << questions.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messagesWith(row.card, first, text), 0);
    ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
    DatabaseSetup::closeDatabase();
    // The next launch tells it.
    ASSERT_EQ(StartUp::run(options), 0);
    const QString told = StartUp::takeLaunchNotice();
    EXPECT_TRUE(told.contains(what)) << told.toStdString();
    StartUp::shutDown();
}

INSTANTIATE_TEST_SUITE_P(BothChats, KeptChatMessage,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kKeptChatRows)),
        ::testing::Values(Way::Quit, Way::Terminate)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        std::string name = kKeptChatRows[std::get<0>(info.param)].name;
        for (char &c : name)
            if (c == ' ' || c == ',')
                c = '_';
        return name + (std::get<1>(info.param) == Way::Quit ? "_Quit" : "_Sigterm");
    });

// A change typed as the program quits waits behind the database, and the full disk refuses it
// then: a new task typed in the task list (Return just before the quit), or a card's title typed
// and left as it is (the quit's flush hands it on). It is kept, and named by the quit's question
// (Quit) or told at the next launch (SIGTERM), never dropped by a quit that ended before its
// screen kept it. (The parameter's first half picks the row below.)
struct RefusedAtQuitRow
{
    const char *name;
    // Shows the screen and returns the field typed in.
    std::function<QWidget *(ProgramQuitRows &)> open;
    // The text typed: `text`, then `padding` more letters (a long title fills a page of its own,
    // which a row's own page may still have had room for).
    const char *text;
    int padding;
    // The key of how the quit's question names it.
    const char *what;
    bool pressReturn;
    // How many records hold the text.
    std::function<int(ProgramQuitRows &, const QString &text)> stored;
};

const RefusedAtQuitRow kRefusedAtQuitRows[] = {
    { "a new task in the list",
        [](ProgramQuitRows &r) -> QWidget * {
            r.openRow(r.seeded.project);
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    return r.taskList() && r.taskList()->isVisible()
                        && r.taskList()->middleInlineCellView()->isVisible();
                },
                30000));
            return r.taskList()->middleInlineCellView()->textField();
        },
        "Refused as the program quits", 0, "STR_KEPT_NEW_TASK", true,
        [](ProgramQuitRows &r, const QString &text) {
            return r.count(QStringLiteral("select count(*) from Tasks where name = ?"), { text });
        } },
    { "a card title left as typed",
        [](ProgramQuitRows &r) -> QWidget * {
            r.openRow(r.seeded.board);
            MainMVC::routing()->showCard(r.seeded.unsortedCard);
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    CardMVC *panel = r.cardPanel();
                    return panel && panel->isVisible() && panel->controller().isLoaded()
                        && panel->controller().card()
                        && panel->controller().card()->uid() == r.seeded.unsortedCard;
                },
                30000));
            MSDCustomTextView *title = r.cardPanel()->titleView();
            title->setFocus();
            title->selectAll();
            return title;
        },
        "Card title refused as the program quits ", 5000, "STR_KEPT_TASK_TITLE", false,
        [](ProgramQuitRows &r, const QString &text) {
            return r.count(QStringLiteral("select count(*) from Cards where name = ?"), { text });
        } },
};

class RefusedAsTheProgramQuits : public KeptChatMessage
{
};

TEST_P(RefusedAsTheProgramQuits, IsNamed)
{
    const RefusedAtQuitRow &row = kRefusedAtQuitRows[std::get<0>(GetParam())];
    const bool asked = std::get<1>(GetParam()) == Way::Quit;
    SCOPED_TRACE(row.name);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    QWidget *field = row.open(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(test::waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
    test::drainEvents();
    const QString name = QString::fromLatin1(row.text) + QString(row.padding, QLatin1Char('r'));
    const QString what = KeptEdits::describe(SDLocalization::text(row.what), name);
    ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));

    type(field, QString::fromLatin1(row.text));
    if (row.padding > 0) {
        // Pasted: a key press per letter of a page takes seconds.
        QApplication::clipboard()->setText(QString(row.padding, QLatin1Char('r')));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    held.emplace(*DatabaseSetup::dbQueue());
    if (row.pressReturn)
        QTest::keyClick(field, Qt::Key_Return);
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    alerts.answers = { 1 }; // quit without it
    if (asked)
        QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    else
        ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return delegate->isQuitting(); }));
    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    end();
    EXPECT_EQ(row.stored(*this, name), 0);
    if (asked) {
        ASSERT_EQ(alerts.requests.size(), 1) << "the refused change is named";
        EXPECT_EQ(alerts.requests.front().messageText.toStdString(),
            SDLoc::STR_QUIT_KEPT_EDITS().replace(QStringLiteral("%@"), what).toStdString());
        EXPECT_EQ(alerts.requests.front().informativeText, QString());
        return;
    }
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
    ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
    DatabaseSetup::closeDatabase();
    ASSERT_EQ(StartUp::run(options), 0);
    const QString told = StartUp::takeLaunchNotice();
    EXPECT_TRUE(told.contains(what)) << told.toStdString();
    StartUp::shutDown();
}

INSTANTIATE_TEST_SUITE_P(QuitOrSigterm, RefusedAsTheProgramQuits,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kRefusedAtQuitRows)),
        ::testing::Values(Way::Quit, Way::Terminate)),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, Way>> &info) {
        std::string name = kRefusedAtQuitRows[std::get<0>(info.param)].name;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name + (std::get<1>(info.param) == Way::Quit ? "_Quit" : "_Sigterm");
    });

// A sign-out (or a deletion the server confirmed) is decided at once: a sync run holds a
// request when it happens, so the wipe waits for that run's end, and the program ends before
// it. The next launch starts signed out, with the account's data gone.
enum class Decision
{
    SignOut,  // the user menu's sign-out
    Deletion, // the account deletion, answered by the server
};

class DecidedOnce : public ProgramQuitTest,
                    public ::testing::WithParamInterface<std::tuple<Decision, Way>>
{
protected:
    void TearDown() override
    {
        server.releaseHeld();
        ProgramQuitTest::TearDown();
        AuthorizeServices::setShared({});
        WipeQueue::shared().setRetryDelays(WipeQueue::kRetryFirst, WipeQueue::kRetryLongest);
    }

    // The next sync run's first request waits at the server until the test lets it go.
    void holdTheNextRun()
    {
        const QStringList actions
            = { QStringLiteral("ProcessAll"), QStringLiteral("PutAll"), QStringLiteral("VerifyUser") };
        for (const QString &action : actions) {
            test::FakeReply held = test::FakeReply::store();
            held.heldBack();
            server.setDefaultReply(action, held);
        }
        ServerAPI::shared().startSync(false);
        ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 30000));
        for (const QString &action : actions)
            server.clearDefaultReply(action);
    }

    void decide(Decision decision)
    {
        switch (decision) {
        case Decision::SignOut: {
            QAction *signOut = nullptr;
            for (QAction *item : mainWindow()->userMenu()->actions())
                if (item->text() == SDLocalization::text("STR_LOG_OUT"))
                    signOut = item;
            ASSERT_NE(signOut, nullptr);
            alerts.answers = { 0 }; // yes, sign out
            signOut->trigger();
            ASSERT_TRUE(test::waitUntil(
                [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }));
            break;
        }
        case Decision::Deletion:
            server.enqueue(QStringLiteral("deleteaccount.ashx"),
                test::FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } }));
            ASSERT_TRUE(AccountDeletion::shared().start());
            ASSERT_TRUE(test::waitUntil([] { return !AccountDeletion::shared().running(); }, 30000));
            break;
        }
    }
};

TEST_P(DecidedOnce, TheNextLaunchStartsSignedOutWithTheDataGone)
{
    const auto [decision, way] = GetParam();
    ProgramMain::installSignInServices();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(value(QStringLiteral("select count(*) from Tasks")).toInt(), 0);
    holdTheNextRun();
    ASSERT_FALSE(HasFatalFailure());
    decide(decision);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked())
        << "decided before the window hands over";
    EXPECT_EQ(SDUserDefaults::shared().stringValue(K::Password), std::nullopt)
        << "the password went with the decision";

    // The program ends while the run's message is still in flight: its end (and the wipe
    // chained on it) never comes.
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    if (way == Way::Quit) {
        // The window the person is in: the sign-in window after a sign-out.
        QApplication::setActiveWindow(delegate->rootWindowController());
        QTest::keyClick(delegate->rootWindowController(), Qt::Key_Q, Qt::ControlModifier);
    } else {
        ASSERT_EQ(::raise(SIGTERM), 0);
    }
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 30000));
    EXPECT_TRUE(alerts.requests.size() <= 1) << "nothing asked at the quit";
    // The server drops the run's connection as the process would go: its thread ends.
    server.dropConnections();
    end();
    DatabaseSetup::closeDatabase();
    TasksCache::shared().removeTasksInCache();

    // The next launch.
    ASSERT_EQ(StartUp::run(options), 0);
    EXPECT_EQ(SDUserDefaults::shared().stringValue(K::Login), std::nullopt);
    EXPECT_EQ(SDUserDefaults::shared().stringValue(K::Password), std::nullopt);
    EXPECT_EQ(SDUserDefaults::shared().stringValue(K::uidSession), std::nullopt);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Projects")).toInt(), 0);
    EXPECT_FALSE(PendingWipe(DataFolder::shared().pendingWipePath()).isMarked());
    StartUp::shutDown();
}

INSTANTIATE_TEST_SUITE_P(QuitOrSigterm, DecidedOnce,
    ::testing::Combine(::testing::Values(Decision::SignOut, Decision::Deletion),
        ::testing::Values(Way::Quit, Way::Terminate)),
    [](const ::testing::TestParamInfo<std::tuple<Decision, Way>> &info) {
        std::string name = std::get<0>(info.param) == Decision::SignOut ? "SignOut" : "Deletion";
        return name + (std::get<1>(info.param) == Way::Quit ? "_Quit" : "_Sigterm");
    });

// An account deletion whose answer has not come when the quit's bound passes is named in the
// quit's question, not dropped without a word.
TEST_F(DecidedOnce, ADeletionUnansweredAtTheBoundIsNamed)
{
    ProgramMain::installSignInServices();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    test::FakeReply answer
        = test::FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } });
    answer.heldBack();
    server.enqueue(QStringLiteral("deleteaccount.ashx"), answer);
    ASSERT_TRUE(AccountDeletion::shared().start());
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }, 30000));

    alerts.answers = { 1 }; // quit without it
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(alerts.requests.size(), 1);
    const AlertPresenter::Request &question = alerts.requests.front();
    EXPECT_TRUE(question.messageText.contains(SDLoc::STR_ACCOUNT_DELETION_UNDER_WAY()))
        << question.messageText.toStdString();
    EXPECT_EQ(question.buttons, (QStringList { SDLoc::STR_QUIT_WAIT(), SDLoc::STR_QUIT_WITHOUT_THEM() }));

    // The test's process goes on: the answer comes (the wipe it decides runs to its end), and
    // the program's end follows as usual.
    server.releaseHeld();
    ASSERT_TRUE(test::waitUntil([] {
        return WriteDrain::shared().pending() == 0
            && !PendingWipe(DataFolder::shared().pendingWipePath()).isMarked();
    }, 60000));
    // The quit's bound was spent waiting for that answer, which the program would not have
    // waited for: its teardown gets a bound of its own.
    end(QDeadlineTimer(AppDelegate::kQuitBound));
}

// The account's deletion is answered while another program holds the database: the wipe it
// decides is refused, and tried again until it is done. The main window stays meanwhile, taking
// no input, and a small window over it says why; once the other program lets go the wipe is
// done, the sign-in window shows and the small window goes.
TEST_F(DecidedOnce, ADeletionWhoseWipeIsRefusedSaysSoUntilItIsDone)
{
    ProgramMain::installSignInServices();
    launch();
    ASSERT_FALSE(HasFatalFailure());
    WipeQueue::shared().setRetryDelays(20ms, 200ms);
    const QPointer<MainMWC> window = mainWindow();
    test::OtherProgram other(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other.hold());
    server.enqueue(QStringLiteral("deleteaccount.ashx"),
        test::FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } }));
    QSignalSpy refused(&WipeQueue::shared(), &WipeQueue::workRefused);
    ASSERT_TRUE(AccountDeletion::shared().start());

    // Said as the refusal is told.
    ASSERT_TRUE(test::waitUntil([&] { return refused.size() >= 1; }, 60000))
        << "the wipe was not refused";
    ASSERT_NE(shownNotice(), nullptr) << "the refused wipe left the window with nothing said";
    EXPECT_EQ(shownNotice()->text(), SDLoc::STR_ACCOUNT_DELETED_NOT_WIPED());
    EXPECT_EQ(delegate->rootWindowController(), window.data());
    EXPECT_TRUE(window && !window->isEnabled()) << "the deleted account's window takes input";
    EXPECT_GT(count(QStringLiteral("select count(*) from Tasks")), 0);

    ASSERT_TRUE(other.release());
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<AuthorizeMWC *>(delegate->rootWindowController()); }, 60000));
    test::drainEvents();
    EXPECT_EQ(shownNotice(), nullptr) << "the small window outlived the wipe";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Tasks")), 0);
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// The desktop session manager's save request (a checkpoint, or before a logout another program
// may still cancel): what is typed and what the database refused before is stored before the
// answer, and the program runs on.
class SessionSave : public ProgramQuitRows
{
protected:
    void TearDown() override
    {
        if (DatabaseSetup::dbQueue()) {
            EXPECT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
        }
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        ProgramQuitRows::TearDown();
    }

    // Qt's own session manager object (a child of the application): the request is its signal.
    static QSessionManager *sessionManager()
    {
        return qApp->findChild<QSessionManager *>();
    }
};

TEST_F(SessionSave, TheWritesLandBeforeTheAnswerAndTheProgramRunsOn)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(sessionManager(), nullptr);
    chosenTask = selectProjectTask(0);
    ASSERT_FALSE(chosenTask.isEmpty());
    TaskMVC *panel = taskPanel();

    struct Case
    {
        const char *name;
        QString title;
        bool keptFirst; // refused on a full disk first, room made before the request
    };
    const Case cases[] = {
        { "typed, before a logout", QStringLiteral("Typed as the session saves"), false },
        { "kept, at a checkpoint", QStringLiteral("Kept until the session saves"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keptFirst) {
            KeptEdits::shared().setDelays(3600s, 3600s);
            ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
            panel->titleView()->selectAll();
            type(panel->titleView(), c.title + QLatin1Char(' ') + QString(5000, QLatin1Char('k')));
            QTest::keyClick(panel->titleView(), Qt::Key_Return);
            ASSERT_TRUE(test::waitUntil([] { return !KeptEdits::shared().isEmpty(); }, 30000));
            ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
        } else {
            // Typed and left as it is, while a sync holds the database: the write waits.
            panel->titleView()->selectAll();
            type(panel->titleView(), c.title);
        }
        std::optional<test::HeldQueue> hold;
        std::thread letGo;
        if (!c.keptFirst) {
            hold.emplace(*DatabaseSetup::dbQueue());
            // Let go once the save has queued the write (from another thread: the GUI thread
            // is in the save's own wait then).
            letGo = std::thread([&hold] {
                const QDeadlineTimer deadline(30000);
                while (WriteDrain::shared().pending() == 0 && !deadline.hasExpired())
                    std::this_thread::yield();
                hold->release();
            });
        }
        Q_EMIT qApp->commitDataRequest(*sessionManager());
        if (letGo.joinable())
            letGo.join();
        // Read at once, with no event delivered since the answer.
        EXPECT_TRUE(taskName(chosenTask).startsWith(c.title)) << "stored before the answer";
        EXPECT_FALSE(delegate->isQuitting()) << "the save does not quit";
        EXPECT_TRUE(mainWindow() && mainWindow()->isVisible()) << "the window stays";
        EXPECT_TRUE(KeptEdits::shared().isEmpty());
        EXPECT_TRUE(alerts.requests.isEmpty());
        test::drainEvents();
    }
}

// A save request is no end: a voice message being recorded goes on (however long it is so far)
// and nothing is asked; the session's end or a quit asks about it later.
TEST_F(SessionSave, ARecordingGoesOnAndNothingIsAsked)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(sessionManager(), nullptr);
    const QString owner = selectProjectTask(0);
    ChatView *chat = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QWidget *panel = content().taskPanelView();
            chat = panel ? panel->findChild<ChatView *>() : nullptr;
            return chat && chat->isVisible() && chat->controller().isLoaded()
                && chat->controller().ownerUid() == owner;
        },
        30000));
    const QString voices = QStringLiteral(
        "select count(*) from TaskFiles where taskUid = ? and fileName like '%.flac'");
    const int before = count(voices, { owner });

    struct Case
    {
        const char *name;
        qint64 recordedMs;
    };
    const Case cases[] = {
        { "long enough to keep", 3000 },
        { "shorter than a voice message", 500 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(chat->sendButton(), Qt::LeftButton); // an empty input records
        ASSERT_TRUE(chat->controller().isRecording());
        ASSERT_FALSE(recorder.isNull());
        const QPointer<test::FakeVoiceRecorder> recording = recorder;
        recording->durationMs = c.recordedMs;

        Q_EMIT qApp->commitDataRequest(*sessionManager());
        test::drainEvents();
        EXPECT_TRUE(chat->controller().isRecording()) << "the save stopped the recording";
        EXPECT_TRUE(recording && recording->stops == 0);
        EXPECT_TRUE(alerts.requests.isEmpty()) << "a save asks nothing";
        EXPECT_EQ(count(voices, { owner }), before);

        // The person ends it as the voice bar lets them: nothing stays behind.
        chat->controller().discardRecording();
        ASSERT_TRUE(test::waitUntil(
            [&] { return QDir(recordings).entryList(QDir::Files).isEmpty(); }, 30000));
        alerts.requests.clear();
    }
}

} // namespace
} // namespace velmora

// Stands in for the receiver of Qt's session management client (the xcb platform plugin's
// QSmSocketReceiver): a message on its socket is handled inside the socket's event, which the
// program recognises by the receiver's class name. At global scope, as Qt's. The message, unless
// given: the session's "Die", which Qt's client answers with a quit event sent at once.
class QSmSocketReceiver : public QObject
{
    Q_OBJECT
public:
    explicit QSmSocketReceiver(int fd, std::function<void()> message = {})
        : notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(notifier, &QSocketNotifier::activated, this, [fd, message] {
            char byte = 0;
            static_cast<void>(::read(fd, &byte, 1));
            if (message) {
                message();
                return;
            }
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
        });
    }
    QSocketNotifier *notifier;
};

namespace velmora {
namespace {

// The session's end: nobody is there to answer, so nothing is asked; an edit the database still
// refuses is told at the next launch instead of being dropped with a line in the log.
class SessionEnd : public SessionSave
{
};

TEST_F(SessionEnd, QuitsWithoutAskingAndTellsTheNextLaunch)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    KeptEdits::shared().setDelays(3600s, 3600s);
    chosenTask = selectProjectTask(0);
    ASSERT_FALSE(chosenTask.isEmpty());
    ASSERT_TRUE(test::fillTheDisk(*DatabaseSetup::dbQueue()));
    TaskMVC *panel = taskPanel();
    panel->titleView()->selectAll();
    type(panel->titleView(), QStringLiteral("Refused as the session ends ") + QString(5000, QLatin1Char('s')));
    QTest::keyClick(panel->titleView(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([] { return !KeptEdits::shared().isEmpty(); }, 30000));
    const QString what = KeptEdits::shared().edits().front().what;

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    QSmSocketReceiver receiver(pipe[0]);
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_EQ(::write(pipe[1], "d", 1), 1);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_TRUE(alerts.requests.isEmpty()) << "nobody is there to answer";
    end();
    ASSERT_TRUE(test::makeRoom(*DatabaseSetup::dbQueue()));
    DatabaseSetup::closeDatabase();

    // The next launch tells it.
    ASSERT_EQ(StartUp::run(options), 0);
    const QString told = StartUp::takeLaunchNotice();
    EXPECT_TRUE(told.contains(what)) << told.toStdString();
    EXPECT_TRUE(StartUp::takeLaunchNotice().isEmpty()) << "told once";
    StartUp::shutDown();
}

// Ctrl+Q pressed while the program answers the session manager's save request (its wait for the
// writes runs inside that request's message) is the person's quit, not the session's end: the
// edit the database still refuses is asked about, and the answer is honoured.
TEST_F(SessionSave, CtrlQDuringTheSaveIsAQuitThatAsks)
{
    launch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(sessionManager(), nullptr);
    KeptEdits::shared().setDelays(3600s, 3600s);
    chosenTask = selectProjectTask(0);
    ASSERT_FALSE(chosenTask.isEmpty());
    test::OtherProgram other(DatabaseSetup::dbQueue()->path());
    ASSERT_TRUE(other.hold());
    TaskMVC *panel = taskPanel();
    panel->titleView()->selectAll();
    type(panel->titleView(), QStringLiteral("Refused as the session saves"));
    QTest::keyClick(panel->titleView(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([] { return !KeptEdits::shared().isEmpty(); }, 60000));
    const QString what = KeptEdits::shared().edits().front().what;

    // The save request's message: the save tries the kept edit again, which waits on the lock,
    // and the person presses Ctrl+Q meanwhile.
    bool savedWhileWriting = false;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    QSmSocketReceiver receiver(pipe[0], [&] {
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                savedWhileWriting = WriteDrain::shared().pending() > 0;
                QTest::keyClick(mainWindow(), Qt::Key_Q, Qt::ControlModifier);
            },
            Qt::QueuedConnection);
        Q_EMIT qApp->commitDataRequest(*sessionManager());
    });
    alerts.answers = { 1 }; // quit without it
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);
    ASSERT_EQ(::write(pipe[1], "s", 1), 1);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 60000));
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_TRUE(savedWhileWriting) << "Ctrl+Q came while the save waited for the writes";
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(alerts.requests.size(), 1) << "the quit asked about the refused edit";
    const AlertPresenter::Request &question = alerts.requests.front();
    EXPECT_TRUE(question.messageText.contains(what)) << question.messageText.toStdString();
    EXPECT_EQ(question.buttons,
        (QStringList { SDLoc::STR_KEPT_TRY_AGAIN(), SDLoc::STR_QUIT_WITHOUT_THEM() }));
    end();
    ASSERT_TRUE(other.release());
    EXPECT_NE(taskName(chosenTask), QStringLiteral("Refused as the session saves"))
        << "the person quit without it";
}

// The quit question in both languages: the first five edits named, the rest counted, and
// Escape (or closing it) trying again, so that nothing is given up without a choice.
TEST(QuitQuestion, NamesTheEditsAndEscapeTriesAgain)
{
    const QStringList titles = { QStringLiteral("Quarterly report"), QStringLiteral("Call the supplier"),
        QStringLiteral("Book the room"), QStringLiteral("Order the chairs"),
        QStringLiteral("Send the invoice"), QStringLiteral("Plan the offsite"),
        QStringLiteral("Renew the lease") };
    QMessageBox *shown = nullptr;
    const auto makeQuestion = [&]() -> std::unique_ptr<QWidget> {
        std::vector<KeptEdits::Shown> refused;
        for (const QString &title : titles) {
            KeptEdits::Shown edit;
            edit.what = SDLoc::STR_KEPT_TASK_TITLE().replace(QStringLiteral("%@"), title);
            refused.push_back(edit);
        }
        return test::questionInAFrame(AppDelegate::quitQuestion(refused), shown);
    };
    static_cast<void>(test::writeQuestionPictures(QStringLiteral("app"), QStringLiteral("quit"),
        QStringLiteral("kept-edits"), makeQuestion, shown));

    const std::unique_ptr<QWidget> frame = makeQuestion();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles.at(i).toStdString());
        EXPECT_EQ(shown->text().contains(titles.at(i)), i < 5);
    }
    EXPECT_EQ(shown->informativeText(), SDLoc::STR_KEPT_MORE().replace(QStringLiteral("%@"), QStringLiteral("2")));
    ASSERT_NE(shown->escapeButton(), nullptr);
    EXPECT_EQ(shown->escapeButton()->text(), SDLoc::STR_KEPT_TRY_AGAIN());
    EXPECT_EQ(shown->defaultButton()->text(), SDLoc::STR_KEPT_TRY_AGAIN());
}

// The user menu's sign-out asks about the kept edits with a way to stay signed in: "Try again"
// is the default, Escape stays.
TEST(SignOutQuestion, OffersToStayAndEscapeStays)
{
    std::vector<KeptEdits::Shown> refused(1);
    refused.front().what
        = SDLoc::STR_KEPT_NEW_TASK().replace(QStringLiteral("%@"), QStringLiteral("Call the supplier"));
    QMessageBox *shown = nullptr;
    const auto makeQuestion = [&]() -> std::unique_ptr<QWidget> {
        return test::questionInAFrame(
            UnsavedChangesQuestion::request(SignOutCheck::texts(true), refused, {}), shown);
    };
    static_cast<void>(test::writeQuestionPictures(QStringLiteral("app"), QStringLiteral("sign-out"),
        QStringLiteral("kept-edits-stay"), makeQuestion, shown));

    const std::unique_ptr<QWidget> frame = makeQuestion();
    QStringList buttons;
    for (QAbstractButton *button : shown->buttons())
        buttons << button->text();
    EXPECT_THAT(buttons,
        ::testing::UnorderedElementsAre(SDLoc::STR_KEPT_TRY_AGAIN(),
            SDLoc::STR_SIGN_OUT_WITHOUT_THEM(), SDLoc::STR_STAY_SIGNED_IN()));
    ASSERT_NE(shown->escapeButton(), nullptr);
    EXPECT_EQ(shown->escapeButton()->text(), SDLoc::STR_STAY_SIGNED_IN());
    EXPECT_EQ(shown->defaultButton()->text(), SDLoc::STR_KEPT_TRY_AGAIN());
    EXPECT_EQ(SignOutCheck::texts().stay, QString()) << "only a sign-out that can stay offers it";
}

// The small window a waiting quit or sign-out shows: what it waits for, and the changes named.
TEST(WaitNoticeLook, SaysWhatTheQuitStores)
{
    // In the language of each picture.
    const auto named = [] {
        return UnsavedAtQuit::list({ SDLoc::STR_KEPT_TASK_TITLE().replace(
                                       QStringLiteral("%@"), QStringLiteral("Quarterly report")) },
            0)
            .named;
    };
    const QString names = named();
    const auto make = [&]() -> std::unique_ptr<QWidget> {
        auto notice = std::make_unique<WaitNotice>();
        notice->say(SDLoc::STR_QUIT_SAVING(), named(), nullptr, true);
        return notice;
    };
    QSize size;
    for (const char *language : { "en", "ru" })
        test::withLanguage(QString::fromLatin1(language), [&] {
            const std::unique_ptr<QWidget> notice = make();
            size = size.expandedTo(notice->sizeHint());
        });
    static_cast<void>(test::writeScreenshots(
        QStringLiteral("app"), QStringLiteral("quit"), QStringLiteral("waiting"), size, make));

    WaitNotice notice;
    notice.say(SDLoc::STR_QUIT_SAVING(), names, nullptr);
    EXPECT_FALSE(notice.isVisible()) << "a wait that ends at once shows nothing";
    ASSERT_TRUE(test::waitUntil([&] { return notice.isVisible(); }, 30000));
    EXPECT_EQ(notice.text(), SDLoc::STR_QUIT_SAVING());
    EXPECT_EQ(notice.names(), names);
    notice.stop();
    EXPECT_FALSE(notice.isVisible());
}

// The small windows that say what a sign-out's count and a deleted account's refused wipe wait
// for, and the quit's once the person chose to go without what it named: pictures in both
// languages, each as tall as its texts need.
TEST(WaitNoticeLook, PicturesOfTheCountTheRefusedWipeAndTheQuitWithoutThem)
{
    struct Row
    {
        const char *screen;
        const char *state;
        std::function<QString()> text;
    };
    const Row rows[] = {
        { "sign-out", "counting", [] { return SDLoc::STR_UNSENT_COUNTING(); } },
        { "account-deletion", "not-wiped", [] { return SDLoc::STR_ACCOUNT_DELETED_NOT_WIPED(); } },
        { "quit", "waiting-without-them", [] { return SDLoc::STR_QUIT_SAVING(); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        const auto make = [&]() -> std::unique_ptr<QWidget> {
            auto notice = std::make_unique<WaitNotice>();
            notice->say(row.text(), QString(), nullptr, true);
            return notice;
        };
        QSize size;
        for (const char *language : { "en", "ru" })
            test::withLanguage(QString::fromLatin1(language), [&] {
                const std::unique_ptr<QWidget> notice = make();
                size = size.expandedTo(notice->sizeHint());
                EXPECT_FALSE(row.text().startsWith(QStringLiteral("STR_"))) << language;
            });
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("app"),
            QString::fromLatin1(row.screen), QString::fromLatin1(row.state), size, make);
        EXPECT_FALSE(shots.en.isNull());
        EXPECT_FALSE(shots.ru.isNull());
    }
}

} // namespace
} // namespace velmora

#include "ProgramQuitTest.moc"
