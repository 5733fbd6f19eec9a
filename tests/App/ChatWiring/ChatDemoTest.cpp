// The chat against the local demo server, through the program's own wiring: the demo account
// signs in and syncs, its chat task shows its messages, picture, document and voice message,
// a file arrives from the server when opened, and a message and a file sent from the chat reach
// the server (its records and its stored bytes) with the next sync.

#include "App/ChatWiring.h"
#include "App/SyncWiring.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Constants.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include "support/EventLoop.h"
#include "support/FakeVoicePlayer.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// Drives the chat view end to end against a seeded stateful fake server, using the same setup as a
// real start: shared settings and a data folder in a temporary directory, a database set up there,
// sync wiring installed and a first sync waited for. ChatWiring supplies the task chat's services,
// with desktop opening and voice playback replaced by recorders, and the view is pointed at the
// seeded chat task. The test then reads the ChatModel's rows to check files, quotes, deleted
// messages, downloads and playback. It sends a message and a file through the view and polls the
// server's store for their records and bytes. Shared objects are cleared at the end because they
// point at this test's locals.
TEST(ChatDemo, TheDemoAccountsChatThroughTheProgramsWiring)
{
    TempDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    // The data folder must be set before setupDatabase, which takes its path from it.
    DataFolder::setShared(data);
    MemorySecretStore secrets;
    SDUserDefaults defaults(dir.filePath(QStringLiteral("settings.dat")), &secrets);
    SDSyncSettings syncSettings(defaults);
    SDUserDefaults::setShared(&defaults);
    SDSyncSettings::setShared(&syncSettings);
    // The defaults are set up first and the demo credentials are written over them, so the sync
    // signs in as the demo account.
    defaults.setUpDefaults();
    const QString login = DemoAccount::kLogin;
    defaults.setValue(login, K::Login);
    defaults.setValue(QString(DemoAccount::kPassword), K::Password);
    ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());
    DbQueue &queue = *DatabaseSetup::dbQueue();

    // Seeding fills the server's store before it listens; s holds the uids of the seeded task,
    // messages and files used below.
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    const FixtureAccount::Seeded &s = seeded.value();
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));

    NotificationCenter center;
    int completed = 0;
    // The observer is registered before install and startSync, so the first syncCompleted is not
    // missed.
    const auto token = center.addObserver(
        QString(NotificationName::syncCompleted), [&](const Notification &) { ++completed; });
    SyncWiring::Options options;
    options.notifications = &center;
    SyncWiring::install(options);
    ServerAPI::shared().startSync(true);
    // Waits up to 60000 ms for the first sync, after which the local database holds the demo chat.
    ASSERT_TRUE(waitUntil([&] { return completed == 1; }, 60000));

    {
        // The program's services, with the desktop and the sound recorded instead of used.
        RecordingDesktopFiles desktop;
        RecordingAlertPresenter alerts;
        auto *player = new FakeVoicePlayer;
        VoicePlayback playback(player);
        ChatServices services = ChatWiring::services(ChatOwner::Task);
        // The view must read the same queue that the sync filled.
        EXPECT_EQ(services.queue, &queue);
        services.desktop = &desktop;
        services.playback = &playback;
        ChatView view(ChatOwner::Task, services);
        view.setAnimated(false);
        view.resize(420, 700);
        view.showTask(s.taskWithChat);
        // Loading is asynchronous, so the model is read only once the controller reports it
        // loaded.
        ASSERT_TRUE(waitUntil([&] { return view.controller().isLoaded(); }));
        ChatModel &model = *view.controller().model();
        // The seeded chat gives 9 rows, counting both message and file rows.
        ASSERT_EQ(model.rowCount(), 9);
        // Gathers the file name of every row that is not a plain message; the seeded chat has 3 of
        // them.
        QStringList names;
        for (const ChatBubbleRow &row : model.rows())
            if (row.kind != ChatBubbleRow::Kind::Message)
                names << row.fileName;
        EXPECT_EQ(names.size(), 3);
        EXPECT_TRUE(names.contains(QStringLiteral("Furniture options.png")));
        EXPECT_TRUE(names.contains(QStringLiteral("Delivery terms.txt")));
        // The quoting message found the message it quotes, and the deleted message is still shown,
        // marked deleted.
        EXPECT_EQ(model.rowAt(model.rowOfUid(s.quotingMessage))->quoteFound, true);
        EXPECT_TRUE(model.rowAt(model.rowOfUid(s.deletedMessage))->deleted);

        // The voice message arrives from the server by itself and plays.
        const int voice = model.rowOfFileUid(s.voiceFile);
        // rowOfFileUid gives a negative row when no row carries that file.
        ASSERT_GE(voice, 0);
        // Nothing asks for the voice file, yet it must download within 30000 ms.
        ASSERT_TRUE(waitUntil([&] { return model.rowAt(voice)->downloaded; }, 30000));
        view.controller().togglePlayback(voice);
        EXPECT_TRUE(model.stateAt(voice).voicePlaying);
        QFile voiceBytes(model.rowAt(voice)->localPath);
        ASSERT_TRUE(voiceBytes.open(QIODevice::ReadOnly));
        // The downloaded file holds exactly the bytes the server stores for it.
        EXPECT_EQ(voiceBytes.readAll(), *server.store().file(login, s.voiceFile));

        // The document is fetched when opened, then handed to the desktop.
        int document = -1;
        // Finds the document's row by name, keeping the last match.
        for (int i = 0; i < model.rowCount(); ++i)
            if (model.rowAt(i)->fileName == QLatin1String("Delivery terms.txt"))
                document = i;
        // The document is not yet downloaded, so the fetch below is caused by activating the row.
        ASSERT_FALSE(model.rowAt(document)->downloaded);
        view.controller().activateRow(document);
        // The recorder gets one open request for a path ending in the file's name, and the row is
        // marked downloaded afterwards.
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }, 30000));
        EXPECT_TRUE(desktop.opened.first().endsWith(QStringLiteral("/Delivery terms.txt")));
        ASSERT_TRUE(waitUntil([&] { return model.rowAt(document)->downloaded; }));

        // A message and a file from the chat reach the server with the sync they ask for.
        const QString attached = dir.filePath(QStringLiteral("Site plan.txt"));
        // The attachment is a real file in the temporary directory, so its bytes can be compared
        // with what the server stores.
        QFile plan(attached);
        ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
        plan.write("North entrance, loading bay at the back.\n");
        plan.close();
        view.input()->setPlainText(QStringLiteral("Sent from the desktop chat"));
        view.sendButton()->click();
        view.attachFiles({ attached });
        // The sent message and the attached file each add a row, so 9 rows become 11.
        ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 11; }));
        // Both uids come from the local database, and a missing row would give an empty string and
        // fail the asserts below.
        const QString messageUid = queue.sync([](Database &db) {
            return db.fetchValue(QStringLiteral("select uid from TaskMessages where msg = 'Sent from the desktop chat'"))
                .valueOr(QVariant())
                .toString();
        });
        const QString fileUid = queue.sync([](Database &db) {
            return db.fetchValue(QStringLiteral("select fileUid from TaskFiles where fileName = 'Site plan.txt'"))
                .valueOr(QVariant())
                .toString();
        });
        ASSERT_FALSE(messageUid.isEmpty());
        ASSERT_FALSE(fileUid.isEmpty());
        // Polls up to 60000 ms until the server has the message record and the file's bytes.
        ASSERT_TRUE(waitUntil(
            [&] {
                return server.store().record(login, QStringLiteral("task_msgs"), messageUid).has_value()
                    && server.store().file(login, fileUid).has_value();
            },
            60000));
        const QJsonObject message = *server.store().record(login, QStringLiteral("task_msgs"), messageUid);
        EXPECT_EQ(message.value(QStringLiteral("TaskUID")).toString(), s.taskWithChat);
        // The stored bytes equal what was written to disk.
        EXPECT_EQ(*server.store().file(login, fileUid), QByteArray("North entrance, loading bay at the back.\n"));
        // The file's record on the server is keyed by the uid of the TaskFiles row, not by its
        // fileUid.
        EXPECT_TRUE(server.store().record(login, QStringLiteral("task_files"),
            queue.sync([](Database &db) {
                return db.fetchValue(QStringLiteral("select uid from TaskFiles where fileName = 'Site plan.txt'"))
                    .valueOr(QVariant())
                    .toString();
            })).has_value());
        EXPECT_TRUE(alerts.requests.isEmpty());
        // Let the last sync end before the wiring goes.
        ASSERT_TRUE(waitUntil([&] { return !ServerAPI::shared().syncInProgress(); }, 60000));
    }
    // Any protocol error the server logged fails the test, with the errors listed one per line.
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(QLatin1Char('\n')).toStdString();

    // Shared pointers are reset and the default sync URL is restored, since defaults and
    // syncSettings are locals about to be destroyed.
    SDTaskFileDownloads::setShared(nullptr);
    // The wiring is uninstalled while the notification center it was given still exists.
    SyncWiring::uninstall();
    center.removeObserver(token);
    ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    SDSyncSettings::setShared(nullptr);
    SDUserDefaults::setShared(nullptr);
}

} // namespace
