/*
 * Drives the whole program inside the test process. signedInEarlier runs one start-up to seed the
 * fixture account, then closes it so only disk state remains; launch builds the environment and
 * delegate and waits for the window and the first sync; end, or TearDown when a test leaves the
 * delegate alive, takes the program down and puts process-wide settings back. Reads and writes go
 * through the program's own database queue, and the typing and row-opening helpers poll with
 * waitUntil under fixed bounds. The expected order is signedInEarlier, launch, the test's steps,
 * then end.
 */
#include "support/ProgramRun.h"

#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/ProgramMain.h"
#include "App/SystemAppEnvironment.h"
#include "Controls/MSDWrappingTextField.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDPutAllBody.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Constants.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/MainRouting.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListMVC.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QTest>

#include <thread>

using namespace std::chrono_literals;

namespace velmora::test {

ProgramRun::ProgramRun() = default;

ProgramRun::~ProgramRun() = default;

void ProgramRun::signedInEarlier(
    const QString &login, const QString &password, const char *logVariable)
{
    // The server must listen before its URL is read, because both the sync and account-host
    // arguments below are built from baseUrl.
    ASSERT_TRUE(server.listen());
    server.store().addAccount(login, password);
    const QString url = server.baseUrl().toString();
    options.dataFolderPath = dir.filePath(QStringLiteral("data"));
    options.settingsFilePath = dir.filePath(QStringLiteral("config/settings.dat"));
    options.secrets = &secrets;
    options.console = qEnvironmentVariableIsSet(logVariable);
    options.arguments = QStringList { QStringLiteral("velmora"),
        QStringLiteral("--sync-url=") + url, QStringLiteral("--account-host=") + url };

    // The earlier run opens the database, so the fixture can be seeded through its queue; the
    // settings then carry the login and password as after a sign-in.
    ASSERT_EQ(StartUp::run(options), 0);
    SDUserDefaults::shared().setValue(login, SETTINGS_KEY::Login);
    SDUserDefaults::shared().setValue(password, SETTINGS_KEY::Password);
    FixtureAccount::Options fixture;
    fixture.login = login;
    const Result<FixtureAccount::Seeded> made
        = FixtureAccount::seed(*DatabaseSetup::dbQueue(), fixture);
    ASSERT_TRUE(made.ok()) << made.error().detail.toStdString();
    seeded = made.value();
    // Shutting down, closing the database and emptying the task cache leave only what is on disk,
    // so launch starts as a fresh run would.
    StartUp::shutDown();
    DatabaseSetup::closeDatabase();
    TasksCache::shared().removeTasksInCache();
}

void ProgramRun::TearDown()
{
    // Ending a delegate the test left running releases its services before the database is closed
    // below.
    if (delegate)
        end();
    static_cast<void>(KeptEdits::shared().edits()); // made on the GUI thread, kept
    // Put back to 2000 ms and 60000 ms so a test that changed the delays does not carry them into
    // the next one.
    KeptEdits::shared().setDelays(2000ms, 60000ms);
    DatabaseSetup::closeDatabase();
    static_cast<void>(Log::configure(QString(), false));
    // The URLs are process-wide; they go back to the defaults so the next test's program starts
    // from them.
    ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    ASSERT_TRUE(Constants::setAccountHostUrl(QString(Constants::kDefaultAccountHostUrl)));
}

void ProgramRun::launch()
{
    MainWindowWiring::install();
    environment = std::make_unique<SystemAppEnvironment>(options);
    delegate = std::make_unique<AppDelegate>(*environment, nullptr);
    // The handler captures this, so the fixture must outlive the delegate; exitCode stays empty
    // unless the program reports an exit.
    delegate->setExitHandler([this](int code) { exitCode = code; });
    beforeTheLaunch(*delegate);
    ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
    // Up to 30 s for the window and routing, then up to 60 s for the launch's sync to end and the
    // seeded chat task to be cached.
    ASSERT_TRUE(waitUntil([&] { return mainWindow() && MainMVC::routing(); }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return !ServerAPI::shared().syncInProgress()
                && TasksCache::shared().getUnsafeTaskData(seeded.taskWithChat);
        },
        60000));
    mainWindow()->show();
    QApplication::setActiveWindow(mainWindow());
}

void ProgramRun::end(std::optional<QDeadlineTimer> given)
{
    // The quit's deadline is read before the delegate is reset, since nothing is left to ask
    // afterwards.
    const QDeadlineTimer deadline = given ? *given : delegate->quitDeadline();
    delegate.reset();
    // Every write and job ended within the bound: the program releases its services (it would
    // otherwise end at once, without releasing them under a write still running).
    EXPECT_TRUE(ProgramMain::tearDown(deadline)) << "a write still ran as the program ended";
    // The environment goes last because the delegate was built over it.
    environment.reset();
}

MainMWC *ProgramRun::mainWindow() const
{
    // Null when no delegate lives or its root controller is not a MainMWC.
    return delegate ? qobject_cast<MainMWC *>(delegate->rootWindowController()) : nullptr;
}

TaskListMVC *ProgramRun::taskList() const
{
    // Dereferences the main window and its view without checks, so it needs a launched program.
    return qobject_cast<TaskListMVC *>(mainWindow()->mainMVC()->taskListView());
}

QVariant ProgramRun::value(const QString &sql, const QVariantList &binds) const
{
    // sync blocks until the queue has run the closure; a failed fetch gives an invalid QVariant.
    return DatabaseSetup::dbQueue()->sync(
        [&](Database &db) { return db.fetchValue(sql, binds).valueOr(QVariant()); });
}

int ProgramRun::count(const QString &sql, const QVariantList &binds) const
{
    // An invalid value converts to 0, so a failed query reads as a count of zero.
    return value(sql, binds).toInt();
}

int ProgramRun::unsentNow() const
{
    // -1 marks a failed count, apart from a real zero.
    return DatabaseSetup::dbQueue()->sync(
        [](Database &db) { return SDPutAllBody::countUnsent(db).valueOr(-1); });
}

bool ProgramRun::execAside(const QString &sql)
{
    bool done = false;
    // The thread is joined at once, so the references to done and sql stay valid while it runs.
    std::thread([&] {
        done = DatabaseSetup::dbQueue()->sync([&](Database &db) { return db.execute(sql).ok(); });
    }).join();
    return done;
}

void ProgramRun::type(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClicks(field, text);
}

void ProgramRun::openRow(const QString &uid)
{
    bool opened = false;
    MainMVC::routing()->openRow(uid, [&opened] { opened = true; });
    ASSERT_TRUE(waitUntil([&] { return opened; }, 30000));
}

void ProgramRun::openTheProjectList()
{
    ASSERT_NO_FATAL_FAILURE(openRow(seeded.project));
    ASSERT_TRUE(waitUntil(
        [&] {
            return taskList() && taskList()->isVisible()
                && taskList()->middleInlineCellView()->isVisible();
        },
        30000));
    // Waits until no write is pending, so the list's own writes are stored before the test goes
    // on.
    ASSERT_TRUE(waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
}

void ProgramRun::typeATask(const QString &name)
{
    MSDWrappingTextField *field = taskList()->middleInlineCellView()->textField();
    type(field, name);
    QTest::keyClick(field, Qt::Key_Return);
}

void ProgramRun::storeTasksWhileTheServerIsAway(const QStringList &names, QStringList &uids)
{
    ASSERT_NO_FATAL_FAILURE(openTheProjectList());
    // Checked before refusing connections, so every task typed afterwards is counted as unsent.
    ASSERT_EQ(unsentNow(), 0) << "the launch's sync sent everything";
    server.refuseConnections();
    for (const QString &name : names) {
        typeATask(name);
        ASSERT_TRUE(waitUntil(
            [&] {
                // Names must be distinct and new: a second task with the same name makes the count
                // 2, and the wait fails after 30 s.
                return count(QStringLiteral("select count(*) from Tasks where name = ?"), { name })
                    == 1;
            },
            30000));
        // Each uid is read right after its task is stored, so uids follows the order of names.
        uids << value(QStringLiteral("select uid from Tasks where name = ?"), { name }).toString();
    }
    ASSERT_TRUE(waitUntil([] { return WriteDrain::shared().pending() == 0; }, 30000));
}

} // namespace velmora::test
