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

#include <QThreadPool>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// The program's own wiring over the shared instances, against the fake server: a launch's full
// sync uploads a local task, a refused password signs out but keeps the local data, and the
// user menu's sign-out wipes it with the account's reminders.
TEST(SyncWiringTest, TheInstalledSchedulerSyncsSignsOutAndWipesThroughTheSharedPieces)
{
    TempDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    DataFolder::setShared(data);
    MemorySecretStore secrets;
    SDUserDefaults defaults(dir.filePath(QStringLiteral("settings.dat")), &secrets);
    SDSyncSettings syncSettings(defaults);
    SDUserDefaults::setShared(&defaults);
    SDSyncSettings::setShared(&syncSettings);
    defaults.setUpDefaults();
    defaults.setValue(QStringLiteral("a@b.c"), K::Login);
    defaults.setValue(QStringLiteral("pw-123456"), K::Password);
    ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());
    DbQueue &queue = *DatabaseSetup::dbQueue();

    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    ASSERT_TRUE(server.listen());
    server.store().addAccount(QStringLiteral("a@b.c"), QStringLiteral("pw-123456"));
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));

    NotificationCenter center;
    // The message feed reads and marks its messages after every run, never on the GUI thread.
    SDNotificationManager feed(queue, Clock::system(), defaults, center);
    SDNotificationManager::setShared(&feed);
    int completed = 0;
    const auto token = center.addObserver(
        QString(NotificationName::syncCompleted), [&](const Notification &) { ++completed; });
    SyncWiring::Options options;
    options.notifications = &center;
    SyncWiring::install(options);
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
    ASSERT_TRUE(waitUntil([&] { return completed == 1; }, 20000));
    EXPECT_TRUE(server.store().record(
        QStringLiteral("a@b.c"), QStringLiteral("tasks"), QStringLiteral("T-1")));
    const std::optional<QString> session = defaults.stringValue(K::uidSession);
    ASSERT_TRUE(session);
    EXPECT_EQ(ServerAPI::shared().getSessionUid(), session);

    // The account's password changed elsewhere: the next sign-in fails and signs out, but the
    // data stays for the account's next sign-in.
    server.store().addAccount(QStringLiteral("a@b.c"), QStringLiteral("changed"));
    ServerAPI::shared().startSync(true);
    ASSERT_TRUE(waitUntil([&] { return !defaults.stringValue(K::Login); }, 20000));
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
    QThreadPool::globalInstance()->waitForDone();
    SDNotificationManager::setShared(nullptr);
    EXPECT_FALSE(SyncWiring::serverAPI());
    EXPECT_FALSE(SDSoapContext::shared().setUidSession);
    SyncWiring::uninstall(); // twice is harmless
    center.removeObserver(token);
    ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    SDSyncSettings::setShared(nullptr);
    SDUserDefaults::setShared(nullptr);
}

} // namespace
