// SIGTERM while another program holds the database, to the program itself in a process of its
// own (this test program started again as the program, ProgramMain::run, with a person at its
// keyboard scripted from the test): whatever waits for that lock as the signal comes (a person's
// edit, a job of the program's own, the sync run), every wait of the end is cut by its one
// deadline, nothing is left running, and the program's own measure of its end keeps the bound of
// a quit nobody is asked about.

#include "App/AppDelegate.h"
#include "App/ProgramMain.h"
#include "App/StartUp.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Records/UnsavedAtQuit.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "Controls/MSDWrappingTextField.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/TaskList/InlineCellView.h"
#include "ViewControllers/TaskList/TaskListMVC.h"

#include "support/EventLoop.h"
#include "support/OtherProgram.h"
#include "support/ProgramChild.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace velmora {
namespace {

using K = SETTINGS_KEY;
using namespace std::chrono_literals;

const QString kHeldLogin = QStringLiteral("held@velmora.example");
const QString kHeldPassword = QStringLiteral("pw-held-123456");
const QString kTypedAtTheEnd = QStringLiteral("Typed as the program is ended");
constexpr char kHeldChild[] = "signal-with-the-database-held";
constexpr char kHeldChildRoot[] = "VELMORA_HELD_CHILD_ROOT";

StartUp::Options heldOptions(const QString &root, SecretStore *secrets)
{
    StartUp::Options options;
    options.dataFolderPath = root + QStringLiteral("/data");
    options.settingsFilePath = root + QStringLiteral("/config/settings.dat");
    options.secrets = secrets;
    options.console = false;
    return options;
}

// The person at the program's keyboard, following the test's lines on standard input: "type"
// types a new task into the task list's row and presses Return, and says "typed" once its write
// is queued; "job" starts a write on the program's database workers, as its jobs write (the
// notification feed marking messages seen, say), and says "writing" as it begins; "sync" starts
// a sync run and says "syncing" as the run's thread first takes the database, for a write (the
// run's own first block follows it). It says "ready" once the main window shows its task list.
class KeyboardFromTheTest : public QObject
{
public:
    explicit KeyboardFromTheTest(QObject *parent)
        : QObject(parent)
        , m_input(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_input, &QSocketNotifier::activated, this, [this] { read(); });
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(20);
    }

private:
    static MainMWC *mainWindow()
    {
        AppDelegate *delegate = AppDelegate::instance();
        auto *window
            = delegate ? qobject_cast<MainMWC *>(delegate->rootWindowController()) : nullptr;
        return window && window->isVisible() && MainMVC::routing() ? window : nullptr;
    }

    static TaskListMVC *taskList()
    {
        MainMWC *window = mainWindow();
        return window ? qobject_cast<TaskListMVC *>(window->mainMVC()->taskListView()) : nullptr;
    }

    static void say(const char *line)
    {
        std::printf("%s\n", line);
        std::fflush(stdout);
    }

    // A write that waits for the other program's lock until the program stops waiting for it;
    // its end is logged under `whose` name.
    static void writeAs(const QString &whose)
    {
        const Result<void> written
            = DatabaseSetup::dbQueue()->inTransaction([](Database &) { return Result<void>(); });
        if (!written.ok())
            VLOG_I(whose + QStringLiteral(" write refused: ") + written.error().detail);
    }

    void poll()
    {
        if (!m_ready && taskList() && taskList()->middleInlineCellView()) {
            m_ready = true;
            say("ready");
        }
        if (m_typing && WriteDrain::shared().pending() > 0) {
            m_typing = false;
            say("typed");
        }
    }

    void read()
    {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_received.append(buffer, int(got));
        for (qsizetype end = m_received.indexOf('\n'); end >= 0; end = m_received.indexOf('\n')) {
            run(m_received.left(end));
            m_received.remove(0, end + 1);
        }
    }

    void run(const QByteArray &command)
    {
        if (command == "type") {
            MSDWrappingTextField *field = taskList()->middleInlineCellView()->textField();
            field->setFocus();
            QTest::keyClicks(field, kTypedAtTheEnd);
            QTest::keyClick(field, Qt::Key_Return);
            m_typing = true;
        } else if (command == "job") {
            WorkerPools::shared().start(WorkerPools::Kind::Database, [] {
                say("writing");
                writeAs(QStringLiteral("the scripted job's"));
            });
        } else if (command == "sync") {
            DatabaseSetup::dbQueue()->runBeforeBlockForTesting(
                0,
                [] {
                    say("syncing");
                    writeAs(QStringLiteral("the sync run's"));
                },
                [] {
                    return QThread::currentThread()->objectName() == QLatin1String(kSyncThread);
                });
            ServerAPI::shared().startSync(false);
        }
    }

    static constexpr char kSyncThread[] = "Sync queue";

    QSocketNotifier m_input;
    QTimer m_poll;
    QByteArray m_received;
    bool m_ready = false;
    bool m_typing = false;
};

// The child: the program's own main over the folder the test prepared, the account's password
// given as the keyring would give it.
int heldChildMain(int argc, char **argv)
{
    static MemorySecretStore secrets;
    secrets.write(rawValue(K::Password), kHeldPassword);
    ProgramMain::Probes probes;
    probes.startUpOptions = [](StartUp::Options &options) {
        const StartUp::Options given = heldOptions(qEnvironmentVariable(kHeldChildRoot), &secrets);
        options.dataFolderPath = given.dataFolderPath;
        options.settingsFilePath = given.settingsFilePath;
        options.secrets = given.secrets;
        options.console = given.console;
    };
    probes.applicationCreated = [] { new KeyboardFromTheTest(qApp); };
    return ProgramMain::run(argc, argv, probes);
}

const test::ProgramChild::Registration kHeldChildRegistration(kHeldChild, &heldChildMain);

// What waits for the other program's lock as the signal comes.
struct HeldRow
{
    const char *name;
    const char *command; // the step once the database is held
    const char *waits; // the program's answer once the step waits for the lock
    const char *refused; // the log's word on the waiter's end; null: a change of the person's,
                         // named for the next launch instead
};

const HeldRow kHeldRows[] = {
    { "a typed task's write", "type", "typed", nullptr },
    { "a job of the program's own", "job", "writing", "the scripted job's write refused" },
    { "the sync run", "sync", "syncing", "the sync run's write refused" },
};

class SignalWithTheDatabaseHeld : public ::testing::TestWithParam<HeldRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.store().addAccount(kHeldLogin, kHeldPassword);
        // An earlier run left a signed-in account with its data.
        const StartUp::Options options = heldOptions(dir.path(), &secrets);
        ASSERT_EQ(StartUp::run(options), 0);
        SDUserDefaults::shared().setValue(kHeldLogin, K::Login);
        FixtureAccount::Options fixture;
        fixture.login = kHeldLogin;
        const Result<FixtureAccount::Seeded> made
            = FixtureAccount::seed(*DatabaseSetup::dbQueue(), fixture);
        ASSERT_TRUE(made.ok()) << made.error().detail.toStdString();
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        TasksCache::shared().removeTasksInCache();
        // The log file is the child's from now on.
        static_cast<void>(Log::configure(QString(), false));
        dataFolder = *options.dataFolderPath;
    }

    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(30000);
        }
    }

    QString log() const
    {
        QFile file(dataFolder + QStringLiteral("/logFile.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Reads the child's answers until `line` comes.
    bool childSaid(const char *line)
    {
        return test::waitUntil(
            [&] {
                said += child.readAllStandardOutput();
                return said.split('\n').contains(QByteArray(line));
            },
            test::kLongWaitMs);
    }

    void startTheProgram()
    {
        const QString url = server.baseUrl().toString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" }) {
            const QString folder = dir.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), folder);
        }
        environment.insert(QStringLiteral("VELMORA_SYNC_URL"), url);
        environment.insert(QStringLiteral("VELMORA_ACCOUNT_HOST"), url);
        environment.insert(QString::fromLatin1(kHeldChildRoot), dir.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        child.setProcessEnvironment(test::ProgramChild::environmentFor(kHeldChild, environment));
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
    }

    test::TempDir dir;
    test::FakeSyncServer server { test::FakeSyncServer::Mode::Stateful };
    MemorySecretStore secrets;
    QString dataFolder;
    QProcess child;
    QByteArray said;
};

// Slack on the program's own measure of its end, for a loaded two-core machine under the
// sanitizers: every wait of the end is cut by the deadline (its writes' share of the bound; the
// rest of the bound is left to the teardown's own work), which the log shows below whatever the
// load; only the teardown's work itself may take longer there. A wait that outlasts the deadline
// (a lock's own five-second timeout) shows also without it.
constexpr std::chrono::milliseconds kTeardownSlack { 1000 };

// Nothing of the end waited past its deadline or was left running to the process's end; the
// program measured its end within the bound; the waiter ended refused, its change (a person's)
// named for the next launch.
TEST_P(SignalWithTheDatabaseHeld, TheProgramEndsWithinItsBound)
{
    const HeldRow &row = GetParam();
    startTheProgram();
    ASSERT_TRUE(child.waitForStarted(60000));
    ASSERT_TRUE(childSaid("ready")) << said.constData();
    // The launch's own sync has stored the account: nothing of the launch waits on the lock.
    ASSERT_TRUE(test::waitUntil(
        [&] { return log().contains(QStringLiteral(">>>>>>>>success sync<<<<<<<<<")); },
        test::kLongWaitMs));

    test::OtherProgram other(dataFolder + QStringLiteral("/db.sqlite"));
    ASSERT_TRUE(other.hold());
    child.write(QByteArray(row.command) + '\n');
    ASSERT_TRUE(childSaid(row.waits)) << said.constData();

    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    QElapsedTimer sinceTheSignal;
    sinceTheSignal.start();
    // Only a hang fails here; the bound is checked against the program's own measure below.
    const bool ended
        = test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, test::kLongWaitMs);
    const qint64 took = sinceTheSignal.elapsed();
    ASSERT_TRUE(ended) << "the program did not end";
    ASSERT_TRUE(other.release());
    SCOPED_TRACE(testing::Message() << "the process ended " << took << " ms after the signal");

    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    const QString sinceTheQuit
        = log().section(QStringLiteral("quitting: asked to end by a signal"), 1);
    ASSERT_FALSE(sinceTheQuit.isEmpty()) << "the signal's quit did not run";
    for (const char *overran : { "did not end in time", "still running as the program ends" })
        EXPECT_FALSE(sinceTheQuit.contains(QLatin1String(overran))) << overran << "\n"
                                                                    << sinceTheQuit.toStdString();
    const QRegularExpressionMatch end = QRegularExpression(
        QStringLiteral("the program ends (\\d+) ms (before|past) its quit's bound"))
                                            .match(sinceTheQuit);
    ASSERT_TRUE(end.hasMatch()) << "the program did not measure its end\n"
                                << sinceTheQuit.toStdString();
    const qint64 left
        = end.captured(1).toLongLong() * (end.captured(2) == QLatin1String("past") ? -1 : 1);
    const std::chrono::milliseconds endTook(AppDelegate::kUnattendedQuitBound.count() - left);
    EXPECT_LE(endTook, AppDelegate::kUnattendedQuitBound + kTeardownSlack)
        << "the program measured its end at " << endTook.count() << " ms";
    RecordProperty("programMeasuredEndMs", int(endTook.count()));
    RecordProperty("processEndedMs", int(took));
    const QString noted = UnsavedAtQuit::take(dataFolder + QStringLiteral("/unsaved-at-quit.json"));
    if (row.refused) {
        EXPECT_TRUE(sinceTheQuit.contains(QLatin1String(row.refused)))
            << sinceTheQuit.toStdString();
    }
    EXPECT_EQ(noted.contains(kTypedAtTheEnd), !row.refused) << noted.toStdString();
}

INSTANTIATE_TEST_SUITE_P(WhatWaits, SignalWithTheDatabaseHeld, ::testing::ValuesIn(kHeldRows),
    [](const ::testing::TestParamInfo<HeldRow> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace velmora
