// A launch on a damaged database: the program's own start-up (StartUp through the system
// environment, the main window's wiring, the delegate) against the fake sync server.

#include "LaunchFixture.h"

#include "App/AppDelegate.h"
#include "Controls/AccountReloadBar.h"
#include "App/MainWindowWiring.h"
#include "App/StartUp.h"
#include "App/SystemAppEnvironment.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Constants.h"
#include "LocalServer/FakeReply.h"
#include "LocalServer/FakeSyncServer.h"
#include "ViewControllers/Main/MainMWC.h"
#include "ViewControllers/Main/SDMenuHelper.h"
#include "support/DamagedDatabase.h"
#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ServerRecordSamples.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace velmora {
namespace {

using test::DamagedDatabase;
using Damage = DamagedDatabase::Damage;
using K = SETTINGS_KEY;

const QString kLogin = QStringLiteral("a@b.c");
const QString kPassword = QStringLiteral("pw-123456");

class DamagedDatabaseLaunchTest : public test::LaunchFixture
{
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        ASSERT_TRUE(server.listen());
        server.store().addAccount(kLogin, kPassword);
        ASSERT_TRUE(server.store()
                        .putRecord(kLogin, QStringLiteral("tasks"),
                            test::serverTask(QStringLiteral("S-1"), 1, QStringLiteral("1")))
                        .isEmpty());
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
    }

    void TearDown() override
    {
        delegate.reset();
        test::drainEvents();
        MainWindowWiring::uninstall();
        SDMenuHelper::setHooks({});
        LaunchFixture::TearDown();
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    }

    // A signed-in account whose database holds synced tasks and unsent changes; closed.
    void earlierRun(DamagedDatabase::Pages &pages)
    {
        ASSERT_EQ(StartUp::run(options), 0);
        SDUserDefaults::shared().setValue(kLogin, K::Login);
        SDUserDefaults::shared().setValue(kPassword, K::Password);
        ASSERT_TRUE(DamagedDatabase::fill(*DatabaseSetup::dbQueue()).ok());
        pages = DamagedDatabase::pagesOf(*DatabaseSetup::dbQueue());
        StartUp::shutDown();
        DatabaseSetup::closeDatabase();
    }

    void earlierRun(qint64 &middlePage)
    {
        DamagedDatabase::Pages pages;
        earlierRun(pages);
        middlePage = pages.middleTask;
    }

    // The program's launch: the delegate over the system environment.
    int launch()
    {
        MainWindowWiring::install();
        environment = std::make_unique<SystemAppEnvironment>(options);
        delegate = std::make_unique<AppDelegate>(*environment, nullptr);
        return delegate->applicationDidFinishLaunching();
    }

    QStringList localTasks()
    {
        return DatabaseSetup::dbQueue()
            ->sync([](Database &db) {
                return db.fetchStrings(QStringLiteral("select uid from Tasks order by uid"));
            })
            .valueOr({});
    }

    test::FakeSyncServer server { test::FakeSyncServer::Mode::Stateful };
    test::RecordingAlertPresenter alerts;
    std::unique_ptr<SystemAppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;
};

// Each damage ends in the main window with a message naming the file kept aside (as it was),
// the unsent changes that could be read on the server, and the account back from the server.
TEST_F(DamagedDatabaseLaunchTest, ADamagedFileEndsInTheWindowWithAMessageAndAFreshFullSync)
{
    struct Row
    {
        const char *name;
        Damage damage;
        QStringList reachTheServer;
        bool someLost;
    };
    const Row rows[] = {
        { "cut short", Damage::CutShort, { DamagedDatabase::kFirst }, true },
        // The unsent task in the kept half is carried; the one past the cut is lost.
        { "cut in half", Damage::CutInHalf, { DamagedDatabase::kFirst }, true },
        // The rest of the schema is found without its first page: nothing is lost.
        { "zeroed header", Damage::ZeroedHeader,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, false },
        // No page of the schema is left: the tables are found by their rows.
        { "zeroed schema", Damage::ZeroedSchema,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, false },
        { "zeroed middle", Damage::ZeroedMiddle,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        alerts.requests.clear();
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));

        DamagedDatabase::Pages pages;
        earlierRun(pages);
        ASSERT_TRUE(DamagedDatabase::damage(databasePath(), row.damage, pages));
        QFile damaged(databasePath());
        ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
        const QByteArray damagedBytes = damaged.readAll();
        damaged.close();

        ASSERT_EQ(launch(), 0);
        ASSERT_TRUE(test::waitUntil([&] {
            return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr
                && alerts.requests.size() == 1;
        }));

        // The file with its companions (the log the open found, left as it was).
        QStringList aside = QDir(*options.dataFolderPath)
                                .entryList({ QStringLiteral("db.sqlite.damaged-*") });
        aside.removeIf([](const QString &name) {
            return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"));
        });
        ASSERT_EQ(aside.size(), 1) << aside.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(aside.front(), QStringLiteral("db.sqlite.damaged-")
                + clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        QFile kept(*options.dataFolderPath + QLatin1Char('/') + aside.front());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damagedBytes) << "the damaged file is kept as it was";

        const QString message = alerts.requests.front().messageText;
        EXPECT_TRUE(message.contains(aside.front())) << message.toStdString();
        EXPECT_TRUE(message.contains(SDLocalization::text("STR_DATABASE_DAMAGED")
                                         .section(QStringLiteral("%@"), 0, 0)))
            << message.toStdString();
        EXPECT_EQ(message.contains(SDLocalization::text("STR_DATABASE_CHANGES_LOST")),
            row.someLost);

        // The launch's full sync brings the account and sends what was saved.
        EXPECT_TRUE(test::waitUntil(
            [&] { return localTasks().contains(QStringLiteral("S-1")); }, velmora::test::kLongWaitMs));
        for (const QString &uid : row.reachTheServer)
            EXPECT_TRUE(test::waitUntil(
                [&] { return server.store().record(kLogin, QStringLiteral("tasks"), uid).has_value(); },
                20000))
                << uid.toStdString() << " did not reach the server";
        EXPECT_FALSE(localTasks().contains(QStringLiteral("F-1")))
            << "nothing the server has comes from the damaged file";
    }
}

// Damage inside one task's row leaves every page's header and count as they were: the launch
// used to run on such a file with the task list unloaded and only a log line ("database disk
// image is malformed"), at every start. The start's check finds it and the launch repairs.
TEST_F(DamagedDatabaseLaunchTest, DamageInsideOneRowIsRepairedByTheLaunch)
{
    struct Row
    {
        const char *name;
        DamagedDatabase::RowDamage damage;
    };
    const Row rows[] = {
        { "a record header past its record", DamagedDatabase::RowDamage::HeaderPastRecord },
        { "a cell pointer past its page", DamagedDatabase::RowDamage::CellPastPage },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        alerts.requests.clear();
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
        DamagedDatabase::Pages pages;
        earlierRun(pages);
        ASSERT_TRUE(DamagedDatabase::damageRow(databasePath(), "F-1500", row.damage));

        ASSERT_EQ(launch(), 0);
        ASSERT_TRUE(test::waitUntil([&] {
            return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr
                && alerts.requests.size() == 1;
        })) << "the launch ran on the damaged file";
        EXPECT_TRUE(alerts.requests.front().messageText.contains(
            SDLocalization::text("STR_DATABASE_DAMAGED").section(QStringLiteral("%@"), 0, 0)));
        EXPECT_EQ(QDir(*options.dataFolderPath)
                      .entryList({ QStringLiteral("db.sqlite.damaged-*") })
                      .filter(QRegularExpression(QStringLiteral("-\\d+$")))
                      .size(),
            1);
        // The list loads: the account comes back and the unsent changes were carried.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return TasksCache::shared().getUnsafeTaskData(QStringLiteral("S-1")) != nullptr
                    && TasksCache::shared().getUnsafeTaskData(DamagedDatabase::kFirst) != nullptr;
            },
            velmora::test::kLongWaitMs));
    }
}

// The mark of changes not yet sent rises with the row stored, wherever it is stored: during the
// quit's drain (the last run had sent everything, and no run starts any more), or during a run
// after its upload was built (the run ends well without that row). When that row's page is
// lost, the launch's message says changes may be missing, where it used to say nothing was lost.
TEST_F(DamagedDatabaseLaunchTest, ARowStoredAfterTheLastUploadIsToldAsMaybeLost)
{
    enum class When { QuitDrain, AfterUploadBuilt };
    struct Row
    {
        const char *name;
        When when;
    };
    const Row rows[] = {
        { "during the quit's drain", When::QuitDrain },
        { "during a run after its upload was built", When::AfterUploadBuilt },
    };
    const auto storeRow = [] {
        // On a thread of its own, as a screen's worker writes.
        std::thread writer([] {
            const Result<void> stored = DatabaseSetup::dbQueue()->sync([](Database &db) {
                return db.execute(QStringLiteral(
                    "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                    "values ('LATE-EDIT', 'late', 'late', 'a@b.c', '2024-03-01 09:00:00.000', 0)"));
            });
            EXPECT_TRUE(stored.ok());
        });
        writer.join();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        alerts.requests.clear();
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
        DamagedDatabase::Pages pages;
        earlierRun(pages);

        // Everything is sent: the mark is down.
        ASSERT_EQ(launch(), 0);
        std::optional<int> exitCode;
        delegate->setExitHandler([&exitCode](int code) { exitCode = code; });
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !ServerAPI::shared().syncInProgress()
                    && server.store().record(
                        kLogin, QStringLiteral("tasks"), DamagedDatabase::kLast)
                    && SDUserDefaults::shared().value(K::unsentChangesMayExist) == QVariant(false);
            },
            velmora::test::kLongWaitMs));

        if (row.when == When::QuitDrain) {
            WriteDrain::Ticket pending = WriteDrain::shared().enter();
            delegate->requestQuit(AppDelegate::QuitReason::Quit);
            ASSERT_TRUE(ServerAPI::shared().isStoppedForQuit());
            storeRow();
            pending.release();
            ASSERT_TRUE(test::waitUntil([&] { return exitCode.has_value(); }));
        } else {
            server.enqueue(QStringLiteral("PutAll"), test::FakeReply::store().heldBack());
            ServerAPI::shared().startSync(false);
            ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; },
                velmora::test::kLongWaitMs));
            storeRow();
            server.releaseHeld();
            ASSERT_TRUE(test::waitUntil([&] { return !ServerAPI::shared().syncInProgress(); },
                velmora::test::kLongWaitMs));
            EXPECT_FALSE(ServerAPI::shared().pendingSync());
            EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"),
                QStringLiteral("LATE-EDIT")))
                << "the row went with the run";
        }
        EXPECT_EQ(SDUserDefaults::shared().value(K::unsentChangesMayExist), QVariant(true));
        TearDown();
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
        ASSERT_TRUE(DamagedDatabase::damageRow(
            databasePath(), "LATE-EDIT", DamagedDatabase::RowDamage::ZeroedPage));

        ASSERT_EQ(launch(), 0);
        ASSERT_TRUE(test::waitUntil([&] { return alerts.requests.size() == 1; }));
        const QString message = alerts.requests.front().messageText;
        EXPECT_TRUE(message.contains(SDLocalization::text("STR_DATABASE_CHANGES_LOST")))
            << message.toStdString();
    }
}

// Damage a read meets after the launch (a page damaged since the start's check): the repair is
// asked of the next start at once and the person is told once, however many reads meet it; the
// next launch repairs, and the one after it finds nothing to repair.
TEST_F(DamagedDatabaseLaunchTest, DamageMetAfterTheLaunchIsToldOnceAndRepairedAtTheNextStart)
{
    DamagedDatabase::Pages pages;
    earlierRun(pages);
    ASSERT_EQ(launch(), 0);
    ASSERT_TRUE(test::waitUntil([&] {
        return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr
            && !ServerAPI::shared().syncInProgress()
            && localTasks().contains(QStringLiteral("S-1"));
    }, velmora::test::kLongWaitMs));
    ASSERT_TRUE(alerts.requests.isEmpty());
    const QString request = *options.dataFolderPath + QStringLiteral("/db.sqlite.repair-request");
    ASSERT_FALSE(QFile::exists(request));

    // The page goes bad under the running program; the connection forgets what it had read.
    ASSERT_TRUE(DatabaseSetup::dbQueue()
                    ->sync([](Database &db) {
                        return db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                    })
                    .ok());
    ASSERT_TRUE(DamagedDatabase::damageRow(
        databasePath(), "F-1500", DamagedDatabase::RowDamage::HeaderPastRecord));
    DatabaseSetup::dbQueue()->sync([](Database &db) { db.releaseCachedPages(); });

    // Each run reads every task for its upload, and meets the damage.
    for (int run = 0; run < 2; ++run) {
        QSignalSpy ended(&ServerAPI::shared(), &ServerAPI::syncInProgressChanged);
        ServerAPI::shared().startSync(false);
        ASSERT_TRUE(test::waitUntil([&] {
            return ended.size() >= 2 && !ServerAPI::shared().syncInProgress();
        }, velmora::test::kLongWaitMs));
        test::drainEvents();
        EXPECT_TRUE(QFile::exists(request)) << "the repair was not asked of the next start";
    }
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests.front().messageText,
        SDLocalization::text("STR_DATABASE_REPAIR_NEEDED"));

    // Answered "at the next start" (dismissed): the next launch repairs.
    TearDown();
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
    alerts.requests.clear();
    ASSERT_EQ(launch(), 0);
    ASSERT_TRUE(test::waitUntil([&] {
        return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr
            && alerts.requests.size() == 1;
    }));
    EXPECT_TRUE(alerts.requests.front().messageText.contains(
        SDLocalization::text("STR_DATABASE_DAMAGED").section(QStringLiteral("%@"), 0, 0)));
    EXPECT_TRUE(StartUp::databaseRepair().has_value());
    EXPECT_FALSE(QFile::exists(request));

    TearDown();
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
    alerts.requests.clear();
    ASSERT_EQ(launch(), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return qobject_cast<MainMWC *>(delegate->rootWindowController()) != nullptr; }));
    test::drainEvents();
    EXPECT_FALSE(StartUp::databaseRepair().has_value());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// Reading a large file through takes up to a second: the open runs on a worker while the GUI
// thread goes on delivering events (a window up meanwhile repaints), and the queue it leaves
// lives on the GUI thread. Played inside an event, so the guard watches every entry the open
// makes from the GUI thread.
TEST_F(DamagedDatabaseLaunchTest, TheDatabaseIsOpenedOffTheGuiThreadWhileItsEventsGoOn)
{
    struct Row
    {
        const char *name;
        std::optional<Damage> damage;
    };
    const Row rows[] = {
        { "sound file", std::nullopt },
        { "damaged file", Damage::ZeroedMiddle },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        qint64 middle = 0;
        earlierRun(middle);
        if (row.damage) {
            ASSERT_TRUE(DamagedDatabase::damage(databasePath(), *row.damage, middle));
        }
        ASSERT_EQ(StartUp::prepareDataFolder(options), 0);
        ASSERT_EQ(StartUp::openSettings(options), 0);

        QStringList entries;
        const GuiThreadGuard::Reporter previous = GuiThreadGuard::setReporter(
            [&entries](const GuiThreadGuard::Report &report) { entries << report.describe(); });
        bool returned = false;
        bool deliveredMeanwhile = false;
        int code = -1;
        QObject context;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                QMetaObject::invokeMethod(
                    &context, [&] { deliveredMeanwhile = !returned; }, Qt::QueuedConnection);
                code = StartUp::openDatabase(DataFolder::shared(), clock);
                returned = true;
            },
            Qt::QueuedConnection);
        const bool done = test::waitUntil([&] { return returned; });
        GuiThreadGuard::setReporter(previous);
        ASSERT_TRUE(done);

        ASSERT_EQ(code, 0);
        EXPECT_TRUE(entries.isEmpty()) << entries.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(deliveredMeanwhile) << "the GUI thread's events waited for the open";
        ASSERT_NE(DatabaseSetup::dbQueue(), nullptr);
        EXPECT_EQ(DatabaseSetup::dbQueue()->thread(), QThread::currentThread());
        EXPECT_EQ(StartUp::databaseRepair().has_value(), row.damage.has_value());
        if (row.damage) {
            EXPECT_GT(StartUp::databaseRepair()->savedRecords, 0);
        }
        EXPECT_TRUE(localTasks().contains(DamagedDatabase::kFirst));
    }
}

// The launch never makes the GUI thread wait on the database: the task cache's first load,
// which starts with the services, holds the queue for as long as it reads a large account, and
// a launch step entering the queue behind it froze the start for that long. Played inside an
// event, so the guard watches every entry the launch makes from the GUI thread. The failed
// photo transfers are still put back into the download queue (error 4 stays).
TEST_F(DamagedDatabaseLaunchTest, TheLaunchLeavesTheDatabaseToWorkers)
{
    qint64 middle = 0;
    earlierRun(middle);
    {
        Result<std::unique_ptr<DbQueue>> file = DbQueue::open(databasePath());
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE((*file)->sync([](Database &db) {
            return db.executeScript(QStringLiteral(
                "delete from UserPhotos;"
                "insert into UserPhotos (userUid, photoUsn, flag, error_code) values "
                "('P-FAILED', 7, 0, 3), ('P-GONE', 7, 0, 4), ('P-FINE', 7, 0, 0);"));
        }).ok());
    }

    QStringList entries;
    const GuiThreadGuard::Reporter previous = GuiThreadGuard::setReporter(
        [&entries](const GuiThreadGuard::Report &report) { entries << report.describe(); });
    int code = -1;
    bool returned = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            code = launch();
            GuiThreadGuard::setReporter(previous);
            returned = true;
        },
        Qt::QueuedConnection);
    const bool done = test::waitUntil([&] { return returned; });
    if (!returned)
        GuiThreadGuard::setReporter(previous);
    ASSERT_TRUE(done);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(entries.isEmpty()) << entries.join(QLatin1Char('\n')).toStdString();

    const auto photos = [] {
        return DatabaseSetup::dbQueue()
            ->sync([](Database &db) {
                return db.fetchStrings(QStringLiteral(
                    "select userUid || ' ' || flag || ' ' || error_code || ' ' || photoUsn "
                    "from UserPhotos order by userUid"));
            })
            .valueOr({});
    };
    const QStringList expected { "P-FAILED 2 0 0", "P-FINE 0 0 7", "P-GONE 0 4 7" };
    EXPECT_TRUE(test::waitUntil([&] { return photos() == expected; }))
        << photos().join(QLatin1Char(',')).toStdString();
}

// After a repair, a launch whose full download fails (the server answers with its "no network"
// code) leaves the account marked as still being loaded: the window says so and why, the
// offline notice stays while the server cannot be reached, and the next run, an ordinary one,
// is full all the same (a session is known, so it would otherwise be incremental and never bring
// the older records) and brings the account back.
TEST_F(DamagedDatabaseLaunchTest, AFailedReloadIsToldAndTheNextRunIsFull)
{
    qint64 middle = 0;
    earlierRun(middle);
    // The account synced once: a session is stored and its full download done.
    ASSERT_EQ(launch(), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return localTasks().contains(QStringLiteral("S-1"))
                && server.store().record(kLogin, QStringLiteral("tasks"), DamagedDatabase::kLast)
                && !ServerAPI::shared().syncInProgress();
        },
        velmora::test::kLongWaitMs));
    ASSERT_TRUE(SDUserDefaults::shared().stringValue(K::uidSession).has_value());
    middle = DamagedDatabase::middleTaskPage(*DatabaseSetup::dbQueue());
    TearDown();
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
    ASSERT_TRUE(DamagedDatabase::damage(databasePath(), Damage::ZeroedMiddle, middle));

    server.enqueue(QStringLiteral("CreateSession"), test::FakeReply::errorCode(6));
    ASSERT_EQ(launch(), 0);
    MainMWC *window = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        window = qobject_cast<MainMWC *>(delegate->rootWindowController());
        return window && alerts.requests.size() == 1
            && ServerAPI::shared().reachability() == ServerAPI::Reachability::NoNetwork
            && !ServerAPI::shared().syncInProgress();
    }, velmora::test::kLongWaitMs));
    EXPECT_TRUE(alerts.requests.front().messageText.contains(
        SDLocalization::text("STR_DATABASE_NOTHING_UNSENT")))
        << "everything had been sent before the damage";
    EXPECT_TRUE(SDUserDefaults::shared().boolValue(K::accountReloadPending));
    EXPECT_FALSE(localTasks().contains(QStringLiteral("S-1")));
    auto *bar = window->findChild<AccountReloadBar *>(QStringLiteral("accountReloadBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !bar->text().isEmpty(); }));
    EXPECT_TRUE(bar->text().contains(SDLocalization::text("STR_ACCOUNT_RELOADING")));
    EXPECT_TRUE(bar->text().contains(SDLocalization::text("STR_NETWORK_CONNECTION_ERROR")));
    EXPECT_TRUE(test::waitUntil([&] {
        return window->offlineNotice() == SDLocalization::text("STR_NETWORK_CONNECTION_ERROR");
    }));

    // An ordinary request, as an edit makes.
    ServerAPI::shared().startSync(false);
    EXPECT_TRUE(test::waitUntil(
        [&] { return localTasks().contains(QStringLiteral("S-1")); }, velmora::test::kLongWaitMs))
        << "the run after the failed reload was not a full one";
    EXPECT_TRUE(test::waitUntil([&] { return bar->text().isEmpty(); }));
    EXPECT_FALSE(SDUserDefaults::shared().boolValue(K::accountReloadPending));
    EXPECT_TRUE(test::waitUntil([&] { return window->offlineNotice().isEmpty(); }));
}

// A photo chosen while offline (marked to be sent, not yet sent) survives the repair: after the
// full download it is the one the server gets, and the server's older photo is not fetched over
// the file the person chose.
TEST_F(DamagedDatabaseLaunchTest, APhotoChosenOfflineIsSentAfterTheRepair)
{
    auto png = [](const QColor &colour) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QByteArray chosen = png(Qt::green);
    server.store().putPhoto(kLogin, QStringLiteral("current_user"), png(Qt::red), 1);

    qint64 middle = 0;
    earlierRun(middle);
    const QString original = *options.dataFolderPath + QStringLiteral("/current_user_orig.png");
    for (const QString &name : { original,
             *options.dataFolderPath + QStringLiteral("/current_user.png") }) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chosen);
    }
    {
        Result<std::unique_ptr<DbQueue>> file = DbQueue::open(databasePath());
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE((*file)->sync([](Database &db) {
            return db.executeScript(QStringLiteral(
                "insert into users (uid, login, title, usn, orderInt) values "
                "('current_user', 'a@b.c', 'Me', 5, 1);"
                "update UserPhotos set flag = 1, photoUsn = 2, error_code = 0, "
                "pathToFile = 'current_user.png', pathToOrigFile = 'current_user_orig.png' "
                "where userUid = 'current_user';"));
        }).ok());
    }
    ASSERT_TRUE(DamagedDatabase::damage(databasePath(), Damage::ZeroedMiddle, middle));

    ASSERT_EQ(launch(), 0);
    EXPECT_TRUE(test::waitUntil([&] {
        return server.store().photo(kLogin, QStringLiteral("current_user")) == chosen;
    }, velmora::test::kLongWaitMs)) << "the chosen photo did not reach the server";
    ASSERT_TRUE(test::waitUntil([&] { return !ServerAPI::shared().syncInProgress(); }, velmora::test::kLongWaitMs));
    QFile kept(original);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), chosen) << "the server's older photo was fetched over it";
}

// A database that cannot be opened for another reason (a folder in its place) is left where it
// is: no window, the reason in a message with the advice that fits it (the rights, not room on
// the disk), nothing moved.
TEST_F(DamagedDatabaseLaunchTest, ADatabaseThatCannotBeOpenedStopsWithAMessage)
{
    ASSERT_TRUE(QDir().mkpath(databasePath()));
    EXPECT_NE(launch(), 0);
    test::drainEvents();
    EXPECT_EQ(delegate->rootWindowController(), nullptr);
    ASSERT_EQ(alerts.requests.size(), 1);
    const QString message = alerts.requests.front().messageText;
    EXPECT_TRUE(message.contains(
        SDLocalization::text("STR_DATABASE_NOT_OPENED").section(QStringLiteral("%@"), 0, 0)));
    EXPECT_TRUE(message.contains(SDLocalization::text("STR_DATABASE_NOT_OPENED_CHECK_RIGHTS")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(SDLocalization::text("STR_DATABASE_NOT_OPENED_FREE_SPACE")))
        << message.toStdString();
    EXPECT_TRUE(QFileInfo(databasePath()).isDir());
    EXPECT_TRUE(QDir(*options.dataFolderPath)
                    .entryList({ QStringLiteral("db.sqlite.damaged-*") })
                    .isEmpty());
}

} // namespace
} // namespace velmora
