// The program's own quit, sign-out and SIGTERM, in the order the program runs them (the
// application delegate, then ProgramMain's teardown), not a drained fixture: each row leaves a
// write queued behind a screen's worker that waits on the database (as it does behind a sync
// applying a document), then the program ends or signs out, and the write is stored.

#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/ProgramMain.h"
#include "App/VelmoraApplication.h"
#include "App/StartUp.h"
#include "App/SystemAppEnvironment.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MessageBoxAlertPresenter.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/PendingWipe.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/WorkerThread.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Constants.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/FakeBayeuxServer.h"
#include "LocalServer/FakeReply.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Account/AccountDeletion.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/MainRouting.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TreeController.h"

#include "support/DeadlineRelease.h"
#include "support/EventLoop.h"
#include "support/FullDisk.h"
#include "support/HeldQueue.h"
#include "support/OtherProgram.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QUuid>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSessionManager>
#include <QSocketNotifier>

#include <gtest/gtest.h>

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

class ProgramQuitTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.store().addAccount(kLogin, kPassword);
        const QString url = server.baseUrl().toString();
        options.dataFolderPath = dir.filePath(QStringLiteral("data"));
        options.settingsFilePath = dir.filePath(QStringLiteral("config/settings.dat"));
        options.secrets = &secrets;
        options.console = qEnvironmentVariableIsSet("QUIT_TEST_LOG");
        options.arguments = QStringList { QStringLiteral("velmora"),
            QStringLiteral("--sync-url=") + url, QStringLiteral("--account-host=") + url };

        // An earlier run left a signed-in account with its data.
        ASSERT_EQ(StartUp::run(options), 0);
        SDUserDefaults::shared().setValue(kLogin, K::Login);
        SDUserDefaults::shared().setValue(kPassword, K::Password);
        FixtureAccount::Options fixture;
        fixture.login = kLogin;
        const Result<FixtureAccount::Seeded> made
            = FixtureAccount::seed(*DatabaseSetup::dbQueue(), fixture);
        ASSERT_TRUE(made.ok()) << made.error().detail.toStdString();
        seeded = made.value();
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        TasksCache::shared().removeTasksInCache();
    }

    void TearDown() override
    {
        held.reset();
        if (delegate)
            end();
        static_cast<void>(KeptEdits::shared().edits()); // made on the GUI thread, kept
        KeptEdits::shared().setDelays(2000ms, 60000ms);
        DatabaseSetup::closeDatabase();
        static_cast<void>(Log::configure(QString(), false));
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
        ASSERT_TRUE(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
    }

    // The program's launch: the delegate over the system environment, the main window up, the
    // launch's full sync done and the task cache loaded.
    void launch()
    {
        MainWindowWiring::install();
        environment = std::make_unique<SystemAppEnvironment>(options);
        delegate = std::make_unique<AppDelegate>(*environment, nullptr);
        delegate->setExitHandler([this](int code) { exitCode = code; });
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        ASSERT_TRUE(test::waitUntil([&] { return mainWindow() && MainMVC::routing(); }, 30000));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !ServerAPI::shared().syncInProgress()
                    && TasksCache::shared().getUnsafeTaskData(seeded.taskWithChat);
            },
            60000));
        mainWindow()->show();
        QApplication::setActiveWindow(mainWindow());
    }

    // What follows the event loop in the program: the delegate and its windows go, then
    // ProgramMain's teardown, with what is left of the quit's bound.
    void end()
    {
        const QDeadlineTimer deadline = delegate->quitDeadline();
        delegate.reset();
        // Every write and job ended within the bound: the program releases its services (it
        // would otherwise end at once, without releasing them under a write still running).
        EXPECT_TRUE(ProgramMain::tearDown(deadline)) << "a write still ran as the program ended";
        environment.reset();
        // No window of the program outlived its end: one left behind keeps its screens'
        // workers going on the database and the settings, which are gone now.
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

    MainMWC *mainWindow() const
    {
        return delegate ? qobject_cast<MainMWC *>(delegate->rootWindowController()) : nullptr;
    }

    MainMVC &content() const { return *mainWindow()->mainMVC(); }

    template <typename T>
    T *pane(QWidget *view) const
    {
        return qobject_cast<T *>(view);
    }

    QVariant value(const QString &sql, const QVariantList &binds = {}) const
    {
        return DatabaseSetup::dbQueue()->sync(
            [&](Database &db) { return db.fetchValue(sql, binds).valueOr(QVariant()); });
    }

    // Types `text` into a field as the person does.
    static void type(QWidget *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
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

    test::TempDir dir;
    test::FakeSyncServer server { test::FakeSyncServer::Mode::Stateful };
    MemorySecretStore secrets;
    StartUp::Options options;
    FixtureAccount::Seeded seeded;
    test::RecordingAlertPresenter alerts;
    std::unique_ptr<SystemAppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<test::HeldQueue> held;
    std::optional<int> exitCode;
    QString chosenTask; // the task a row works on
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
    TaskListMVC *taskList() const { return pane<TaskListMVC>(content().taskListView()); }

    QString taskName(const QString &uid) const
    {
        return value(QStringLiteral("select name from Tasks where uid = ?"), { uid }).toString();
    }
    int count(const QString &sql, const QVariantList &binds) const
    {
        return value(sql, binds).toInt();
    }

    void openRow(const QString &uid)
    {
        bool opened = false;
        MainMVC::routing()->openRow(uid, [&opened] { opened = true; });
        ASSERT_TRUE(test::waitUntil([&] { return opened; }, 30000));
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
    for (const QString &what : named)
        EXPECT_TRUE(question.messageText.contains(what)) << question.messageText.toStdString();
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
    end();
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

} // namespace
} // namespace velmora

// Stands in for the receiver of Qt's session management client (the xcb platform plugin's
// QSmSocketReceiver): a message on its socket that ends with a quit event is the session's
// "Die", which the program recognises by the receiver's class name. At global scope, as Qt's.
class QSmSocketReceiver : public QObject
{
    Q_OBJECT
public:
    explicit QSmSocketReceiver(int fd)
        : notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(notifier, &QSocketNotifier::activated, this, [fd] {
            char byte = 0;
            static_cast<void>(::read(fd, &byte, 1));
            // What Qt's client does for "Die".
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
        // A message box fixes its own size when shown: it sits in a frame big enough for
        // either language.
        auto frame = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        std::unique_ptr<QMessageBox> box
            = MessageBoxAlertPresenter::makeBox(AppDelegate::quitQuestion(refused));
        box->setWindowFlags(Qt::Widget);
        shown = box.release();
        layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignTop);
        return frame;
    };
    QSize size;
    for (const char *language : { "en", "ru" }) {
        test::withLanguage(QString::fromLatin1(language), [&] {
            const std::unique_ptr<QWidget> frame = makeQuestion();
            size = size.expandedTo(shown->sizeHint());
        });
    }
    static_cast<void>(test::writeScreenshots(QStringLiteral("app"), QStringLiteral("quit"),
        QStringLiteral("kept-edits"), size, makeQuestion));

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

} // namespace
} // namespace velmora

#include "ProgramQuitTest.moc"
