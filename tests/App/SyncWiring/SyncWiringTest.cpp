#include "App/MainWindowWiring.h"
#include "App/SyncWiring.h"

#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Reminders/SDLocalNotifications.h"
#include "Core/Reminders/SDNotificationManager.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/Task.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/Constants.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Main/MainMWC.h"

#include "support/EventLoop.h"
#include "support/FakeUserNotificationCenter.h"
#include "LocalServer/FakeSyncServer.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

const QString kLogin = QStringLiteral("a@b.c");
const QString kPassword = QStringLiteral("pw-123456");

// The program's shared pieces as start-up installs them, for a signed-in account whose data
// folder and database are fresh, and the fake server that knows the account.
class SyncWiringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(data));
        DataFolder::setShared(data);
        defaults = std::make_unique<SDUserDefaults>(dir.filePath(QStringLiteral("settings.dat")), &secrets);
        syncSettings = std::make_unique<SDSyncSettings>(*defaults);
        SDUserDefaults::setShared(defaults.get());
        SDSyncSettings::setShared(syncSettings.get());
        defaults->setUpDefaults();
        defaults->setValue(kLogin, K::Login);
        defaults->setValue(kPassword, K::Password);
        ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());

        ASSERT_TRUE(server.listen());
        server.store().addAccount(kLogin, kPassword);
        ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));
        completedToken = center.addObserver(
            QString(NotificationName::syncCompleted), [this](const Notification &) { ++completed; });
    }

    void TearDown() override
    {
        SyncWiring::uninstall();
        center.removeObserver(completedToken);
        ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
        DatabaseSetup::closeDatabase();
        SDSyncSettings::setShared(nullptr);
        SDUserDefaults::setShared(nullptr);
    }

    void install()
    {
        SyncWiring::Options options;
        options.notifications = &center;
        SyncWiring::install(options);
    }

    TempDir dir;
    QString data;
    MemorySecretStore secrets;
    std::unique_ptr<SDUserDefaults> defaults;
    std::unique_ptr<SDSyncSettings> syncSettings;
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    NotificationCenter center;
    NotificationCenter::Token completedToken = 0;
    int completed = 0;
};

// The program's own wiring over the shared instances, against the fake server: a launch's full
// sync uploads a local task, a refused password signs out but keeps the local data, and the
// user menu's sign-out wipes it with the account's reminders.
TEST_F(SyncWiringTest, TheInstalledSchedulerSyncsSignsOutAndWipesThroughTheSharedPieces)
{
    DbQueue &queue = *DatabaseSetup::dbQueue();
    SDUserDefaults &defaults = *this->defaults;
    // The message feed reads and marks its messages after every run, never on the GUI thread.
    SDNotificationManager feed(queue, Clock::system(), defaults, center);
    SDNotificationManager::setShared(&feed);
    install();
    ASSERT_TRUE(SyncWiring::serverAPI());
    EXPECT_EQ(&ServerAPI::shared(), SyncWiring::serverAPI());

    const auto taskCount = [&queue] {
        return queue.sync([](Database &db) {
            return db.fetchValue(QStringLiteral("select count(*) from Tasks")).valueOr(-1).toInt();
        });
    };
    QFile photo(data + QStringLiteral("/U1.png"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.close();
    Task task(QStringLiteral("T-1"), QStringLiteral("made before launch"), QStringLiteral("a@b.c"));
    task.setMarkerUid(QStringLiteral("default"));
    ASSERT_TRUE(task.insertToDB(queue));
    ServerAPI::shared().startSync(true);
    ASSERT_TRUE(waitUntil([&] { return completed == 1; }, velmora::test::kLongWaitMs));
    EXPECT_TRUE(server.store().record(
        QStringLiteral("a@b.c"), QStringLiteral("tasks"), QStringLiteral("T-1")));
    const std::optional<QString> session = defaults.stringValue(K::uidSession);
    ASSERT_TRUE(session);
    EXPECT_EQ(ServerAPI::shared().getSessionUid(), session);

    // The account's password changed elsewhere: the next sign-in fails and signs out, but the
    // data stays for the account's next sign-in.
    server.store().addAccount(QStringLiteral("a@b.c"), QStringLiteral("changed"));
    ServerAPI::shared().startSync(true);
    ASSERT_TRUE(waitUntil([&] { return !defaults.stringValue(K::Login); }, velmora::test::kLongWaitMs));
    EXPECT_FALSE(defaults.stringValue(K::Password));
    drainEvents();
    EXPECT_EQ(taskCount(), 1);
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/U1.png")));

    // The user menu's sign-out wipes the data, the files and the account's reminders.
    FakeUserNotificationCenter centre;
    SDLocalNotifications reminders(centre, queue, Clock::system(), defaults);
    SDLocalNotifications::setShared(&reminders);
    NotificationRequest reminder;
    reminder.identifier = QStringLiteral("T-1");
    reminder.body = QStringLiteral("made before launch");
    centre.add(reminder);
    NotificationRequest kept;
    kept.identifier = QStringLiteral("Special-1");
    centre.add(kept);
    ASSERT_TRUE(waitUntil([&] { return centre.pendingRequests().size() == 2; }));
    MainWindowWiring::install();
    ASSERT_TRUE(MainMWC::hooks().removeAllDatas);
    MainMWC::hooks().removeAllDatas();
    ASSERT_TRUE(waitUntil([&] { return taskCount() == 0 && centre.pendingRequestIdentifiers()
                                           == QStringList { QStringLiteral("Special-1") }; },
        20000));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/U1.png")));
    MainWindowWiring::uninstall();
    SDLocalNotifications::setShared(nullptr);
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join(QLatin1Char('\n')).toStdString();

    SyncWiring::uninstall();
    SDNotificationManager::setShared(nullptr);
    EXPECT_FALSE(SyncWiring::serverAPI());
    EXPECT_FALSE(SDSoapContext::shared().setUidSession);
    SyncWiring::uninstall(); // twice is harmless
}

// After a run the in-app feed looks at the new chat messages and hands them over on its own
// worker: the GUI thread, which takes the end of the run, never waits on the database queue for
// it (the guard fails the test at the place that would).
TEST_F(SyncWiringTest, TheFeedHandsOverAfterEachRunWithoutHoldingUpTheGuiThread)
{
    DbQueue &queue = *DatabaseSetup::dbQueue();
    SDNotificationManager feed(queue, Clock::system(), *defaults, center);
    SDNotificationManager::setShared(&feed);
    int announced = 0;
    QObject screen; // what shows the feed: told on the GUI thread
    const auto announcedToken = center.addObserver(QString(NotificationName::updateMainViewTopView),
        &screen, [&](const Notification &) { ++announced; },
        NotificationCenter::Delivery::ContextThread);
    const auto exec = [&queue](const QString &sql, const QVariantList &args = {}) {
        return queue.sync([&](Database &db) { return db.execute(sql, args).ok(); });
    };
    const auto newMessages = [&queue] {
        return queue.sync([](Database &db) {
            return db.fetchValue(QStringLiteral(
                "select count(*) from TaskMessages where nowDownloaded = 1")).valueOr(-1).toInt();
        });
    };
    // A colleague's message of today in an unread task of the user's, as a run brings it.
    const auto colleagueWrites = [&](const QString &uid, const QString &text) {
        const QString now = QDateTime(QDate::currentDate(), QTime::currentTime(), Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        return exec(QStringLiteral("insert into TaskMessages (uid, taskUid, creatorEmail, msg, "
                                   "createDate, nowDownloaded, usn) values (?, 'T-FEED', "
                                   "'colleague@b.c', ?, ?, 1, 1)"),
            { uid, text, now });
    };
    ASSERT_TRUE(exec(QStringLiteral(
        "insert into Tasks (uid, name, name_lc, customerEmail, createTime, customerIsCurrentUser, "
        "performerIsCurrentUser, isReaded, usn) values ('T-FEED', 'Feed', 'feed', 'a@b.c', "
        "'2024-01-01 00:00:00.000', 1, 0, 0, 1)")));
    ASSERT_TRUE(colleagueWrites(QStringLiteral("M-OLD"), QStringLiteral("before launch")));
    install();

    // The first run after launch only marks what is there as seen.
    ServerAPI::shared().startSync(true);
    ASSERT_TRUE(waitUntil([&] { return completed == 1 && newMessages() == 0; }, velmora::test::kLongWaitMs));
    ASSERT_TRUE(feed.waitUntilIdle(20000));
    EXPECT_FALSE(feed.getDataForDisplay());

    // A later run's new message waits for display and is announced.
    ASSERT_TRUE(colleagueWrites(QStringLiteral("M-NEW"), QStringLiteral("see the draft")));
    ServerAPI::shared().startSync(false);
    ASSERT_TRUE(waitUntil([&] { return completed == 2 && announced == 1; }, velmora::test::kLongWaitMs));
    const std::optional<SDNotificationData> entry = feed.getDataForDisplay();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), QStringLiteral("see the draft"));
    EXPECT_EQ(newMessages(), 0);

    SyncWiring::uninstall();
    center.removeObserver(announcedToken);
    SDNotificationManager::setShared(nullptr);
}

} // namespace
