// A repair of a damaged database that fails or is killed at one of its steps, and the launch
// after it: the program's own start-up runs the repair in a child process (this test program,
// started again for the one child test below) whose SQLite file layer plays the fault; then the
// launch here, against the fake sync server, must bring every unsent change and deletion into
// the new database and to the server, and say what happened.

#include "App/AppDelegate.h"
#include "App/MainWindowWiring.h"
#include "App/StartUp.h"
#include "App/SystemAppEnvironment.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Constants.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/DamagedDatabase.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/FaultyVfs.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ServerRecordSamples.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <ostream>

namespace velmora {
namespace {

using test::DamagedDatabase;
using test::FaultyVfs;
using K = SETTINGS_KEY;

const QString kRepairLogin = QStringLiteral("a@b.c");
const QString kRepairPassword = QStringLiteral("pw-123456");
const char kChildFault[] = "VELMORA_REPAIR_CHILD_FAULT";
const char kChildRoot[] = "VELMORA_REPAIR_CHILD_ROOT";

StartUp::Options optionsFor(const QString &root, SecretStore *secrets, const Clock *clock)
{
    StartUp::Options options;
    options.dataFolderPath = root + QStringLiteral("/data");
    options.settingsFilePath = root + QStringLiteral("/config/settings.dat");
    options.secrets = secrets;
    options.clock = clock;
    options.console = false;
    return options;
}

// The child: the program's start-up over the folder the parent prepared, with the fault armed.
// It ends the process itself, so nothing of this test program's teardown runs in it.
TEST(InterruptedRepairChild, StartUpWithAFault)
{
    const QString fault = qEnvironmentVariable(kChildFault);
    if (fault.isEmpty())
        GTEST_SKIP() << "run by InterruptedRepairTest in a process of its own";
    FaultyVfs::install(FaultyVfs::faultNamed(fault), DamagedDatabase::kFirst.toLatin1());
    MemorySecretStore secrets;
    test::FakeClock clock { QDateTime(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC) };
    const int code = StartUp::run(optionsFor(qEnvironmentVariable(kChildRoot), &secrets, &clock));
    ::_exit(code == 0 ? 0 : 3);
}

// Where the repair stops, and how the child ends: killed, or its launch stopped with a message.
struct Stop
{
    const char *name;
    const char *fault;
    int childStatus;
};

void PrintTo(const Stop &stop, std::ostream *out)
{
    *out << stop.name;
}

class InterruptedRepairTest : public ::testing::TestWithParam<Stop>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.store().addAccount(kRepairLogin, kRepairPassword);
        // The task the pending deletion removes, and one the account brings back.
        for (const QString &uid : { DamagedDatabase::kDeletion, QStringLiteral("S-1") })
            ASSERT_TRUE(server.store()
                            .putRecord(kRepairLogin, QStringLiteral("tasks"),
                                test::serverTask(uid, 1, QStringLiteral("1")))
                            .isEmpty());
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
        options = optionsFor(dir.path(), &secrets, &clock);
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
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    }

    QString databasePath() const { return *options.dataFolderPath + QStringLiteral("/db.sqlite"); }

    // A signed-in account whose database holds synced tasks and unsent changes, then damaged
    // between the two unsent tasks.
    void damagedAccount()
    {
        ASSERT_EQ(StartUp::run(options), 0);
        SDUserDefaults::shared().setValue(kRepairLogin, K::Login);
        SDUserDefaults::shared().setValue(kRepairPassword, K::Password);
        ASSERT_TRUE(DamagedDatabase::fill(*DatabaseSetup::dbQueue()).ok());
        const qint64 middle = DamagedDatabase::middleTaskPage(*DatabaseSetup::dbQueue());
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
        ASSERT_TRUE(
            DamagedDatabase::damage(databasePath(), DamagedDatabase::Damage::ZeroedMiddle, middle));
    }

    // The launch in a process of its own, with `fault` armed; its exit status.
    int childLaunch(const QString &fault)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildFault), fault);
        environment.insert(QString::fromLatin1(kChildRoot), dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=InterruptedRepairChild.StartUpWithAFault") });
        if (!child.waitForStarted(60000) || !child.waitForFinished(120000))
            return -1;
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }

    int launch()
    {
        MainWindowWiring::install();
        environment = std::make_unique<SystemAppEnvironment>(options);
        delegate = std::make_unique<AppDelegate>(*environment, nullptr);
        return delegate->applicationDidFinishLaunching();
    }

    QStringList local(const char *table)
    {
        return DatabaseSetup::dbQueue()
            ->sync([table](Database &db) {
                return db.fetchStrings(
                    QStringLiteral("select uid from %1 order by uid").arg(QLatin1String(table)));
            })
            .valueOr({});
    }

    bool onServer(const QString &uid)
    {
        return server.store().record(kRepairLogin, QStringLiteral("tasks"), uid).has_value();
    }

    test::TempDir dir;
    test::FakeSyncServer server { test::FakeSyncServer::Mode::Stateful };
    MemorySecretStore secrets;
    test::FakeClock clock { QDateTime(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC) };
    StartUp::Options options;
    test::RecordingAlertPresenter alerts;
    std::unique_ptr<SystemAppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;
};

// Whichever step the repair stopped at, the next launch finishes it: the unsent tasks and the
// deletion reach the new database and the server, the account comes back, and the message names
// the kept file and what was carried over.
TEST_P(InterruptedRepairTest, TheNextLaunchFinishesTheRepair)
{
    const Stop &stop = GetParam();
    damagedAccount();
    ASSERT_EQ(childLaunch(QString::fromLatin1(stop.fault)), stop.childStatus)
        << "the fault did not stop the repair there";

    ASSERT_EQ(launch(), 0);
    ASSERT_TRUE(test::waitUntil([&] {
        return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr
            && alerts.requests.size() == 1;
    }));
    QStringList aside = QDir(*options.dataFolderPath)
                            .entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files);
    aside.removeIf([](const QString &name) {
        return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
    });
    ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
    const QString message = alerts.requests.front().messageText;
    EXPECT_TRUE(message.contains(aside.front())) << message.toStdString();
    QString saved = SDLocalization::text("STR_DATABASE_CHANGES_SAVED");
    saved.replace(QStringLiteral("%@"), QStringLiteral("3"));
    EXPECT_TRUE(message.contains(saved)) << message.toStdString();

    EXPECT_TRUE(local("Tasks").contains(DamagedDatabase::kFirst));
    EXPECT_TRUE(local("Tasks").contains(DamagedDatabase::kLast));
    for (const QString &uid : { DamagedDatabase::kFirst, DamagedDatabase::kLast })
        EXPECT_TRUE(test::waitUntil([&] { return onServer(uid); }, velmora::test::kLongWaitMs))
            << uid.toStdString() << " did not reach the server";
    EXPECT_TRUE(test::waitUntil(
        [&] { return !onServer(DamagedDatabase::kDeletion); }, velmora::test::kLongWaitMs))
        << "the deletion did not reach the server";
    EXPECT_TRUE(
        test::waitUntil([&] { return local("Tasks").contains(QStringLiteral("S-1")); }, velmora::test::kLongWaitMs))
        << "the account did not come back";
    EXPECT_FALSE(QFile::exists(*options.dataFolderPath + QStringLiteral("/db.sqlite.repair")));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, InterruptedRepairTest,
    ::testing::Values(
        Stop { "KilledAfterTheSetAside", "killAtNewDatabase", FaultyVfs::kKilledStatus },
        Stop { "DiskFullDuringTheSchema", "fullDiskForNewDatabase", 3 },
        Stop { "KilledDuringTheSalvage", "killAtWriteOf", FaultyVfs::kKilledStatus },
        Stop { "KilledBeforeTheRename", "killAtCloseAfterWriteOf", FaultyVfs::kKilledStatus }),
    [](const ::testing::TestParamInfo<Stop> &info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
