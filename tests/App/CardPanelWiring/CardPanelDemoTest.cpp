// The card panel against the local demo server, through the program's own wiring: the demo
// account signs in and syncs, a vl://card link shows the demo card with its chat and picture,
// and a title, a cost and a message changed there reach the server's records with the next
// sync.

#include "App/CardPanelWiring.h"
#include "App/ProgramLink.h"
#include "App/ScreenRouting.h"
#include "App/SyncWiring.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Constants.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Task/Chat/ChatModel.h"
#include "ViewControllers/Task/Chat/ChatView.h"
#include "ViewControllers/Task/Chat/VoicePlayback.h"

#include "support/EventLoop.h"
#include "support/FakeVoicePlayer.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingDesktopFiles.h"
#include "support/TempDir.h"

#include <QDir>
#include <QJsonObject>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// Runs one end-to-end check of the card panel. It points the shared settings, data folder and
// database at a temporary directory, seeds and starts a stateful fake server, and waits for a
// first full sync through the installed sync wiring. A card link is then parsed and routed through
// ScreenRouting to a CardMVC built from CardPanelWiring's services, and the test waits on the
// panel's controller for the cover card, its picture and the chat card's rows. Edits to the title,
// the cost and the chat go in through the panel's own controls, and the test polls the server's
// store until they appear. Shared objects are cleared at the end because they point at this test's
// locals.
TEST(CardPanelDemo, TheDemoCardFromALinkIsEditedAndTheServerGetsIt)
{
    // The sync marks what the signed-in account created, as the program's wiring has it do.
    RecordHooks::Functions hooks;
    // Records created during sync are attributed to the demo login, and the CREATOR role expected
    // for the cover card below rests on this hook.
    hooks.currentUserEmail = [] { return std::optional<QString>(DemoAccount::kLogin); };
    // The guard lives for the whole test, so the hook stays installed through every sync below.
    const RecordHooks::Scoped signedIn(hooks);
    TempDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    // The data folder is set before the database is set up, since the database path is taken from
    // it.
    DataFolder::setShared(data);
    MemorySecretStore secrets;
    SDUserDefaults defaults(dir.filePath(QStringLiteral("settings.dat")), &secrets);
    SDSyncSettings syncSettings(defaults);
    SDUserDefaults::setShared(&defaults);
    SDSyncSettings::setShared(&syncSettings);
    // The credentials are written after the defaults are set up, so the sync signs in as the demo
    // account.
    defaults.setUpDefaults();
    const QString login = DemoAccount::kLogin;
    defaults.setValue(login, K::Login);
    defaults.setValue(QString(DemoAccount::kPassword), K::Password);
    ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());
    DbQueue &queue = *DatabaseSetup::dbQueue();

    // The server is seeded before it listens, and its URL becomes the sync URL before any sync
    // starts; the seeded uids in s name the cards used below.
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    const FixtureAccount::Seeded &s = seeded.value();
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(Constants::setSyncUrl(server.baseUrl().toString()));

    NotificationCenter center;
    int completed = 0;
    // The observer is added before the wiring is installed and the sync is started, so the first
    // completion is counted.
    const auto token = center.addObserver(
        QString(NotificationName::syncCompleted), [&](const Notification &) { ++completed; });
    SyncWiring::Options options;
    options.notifications = &center;
    SyncWiring::install(options);
    ServerAPI::shared().startSync(true);
    // Waits up to 60000 ms for exactly one completed sync, so the local database holds the demo
    // cards before the panel opens.
    ASSERT_TRUE(waitUntil([&] { return completed == 1; }, 60000));

    {
        RecordingDesktopFiles desktop;
        RecordingAlertPresenter alerts;
        auto *player = new FakeVoicePlayer;
        VoicePlayback playback(player);
        CardPanelServices services = CardPanelWiring::services();
        // The panel reads the same queue that the sync wrote into.
        EXPECT_EQ(services.queue, &queue);
        // Opening files and voice playback go to recorders and a fake player instead of the
        // desktop and sound.
        services.chat.desktop = &desktop;
        services.chat.playback = &playback;
        CardMVC panel(services);
        panel.resize(400, 760);
        // The link reaches the panel through the routing object, as the shell sends it.
        ScreenRouting::shared().registerShowCard(&panel, [&panel](const QString &uid) { panel.show(uid); });
        const std::optional<ProgramLink> link
            = ProgramLink::parse(QStringLiteral("vl://card?{") + s.coverCard + QLatin1Char('}'));
        ASSERT_TRUE(link);
        ASSERT_EQ(link->kind, ProgramLink::Kind::Card);
        // Routing calls the registered lambda, which shows that uid in the panel.
        ScreenRouting::shared().showCard(link->key);
        CardPanelController &c = panel.controller();
        // Uses the default timeout of waitUntil, and the card is only checked once isLoaded turns
        // true.
        ASSERT_TRUE(waitUntil([&] { return c.isLoaded() && c.card(); }));
        EXPECT_EQ(c.role(), BOARD_ROLES::CREATOR);
        // Its picture arrives from the server and becomes the cover.
        ASSERT_TRUE(waitUntil([&] { return !c.coverPicturePath().isEmpty(); }, 30000));

        // The card with chat: its rows from the server.
        ScreenRouting::shared().showCard(s.cardWithChat);
        // Waits until the controller has switched to the chat card and its chat holds at least the
        // 4 seeded rows.
        ASSERT_TRUE(waitUntil([&] { return c.card() && c.card()->uid() == s.cardWithChat
                && panel.chat()->controller().model()->rowCount() >= 4; }));

        panel.titleView()->setPlainText(QStringLiteral("Renamed on the desktop"));
        // The title is set in the text view and then the Return handler is called, as a user
        // finishing the edit would.
        panel.titleView()->keyReturn_handler();
        // An entry of 75 is expected on the server as the Cost string 7500, a hundred times the
        // typed amount.
        c.setCostFromEntry(QStringLiteral("75"));
        panel.chat()->input()->setPlainText(QStringLiteral("Sent from the card panel"));
        panel.chat()->sendButton()->click();
        // The message row is looked up in CardMessages repeatedly until it appears; a missing row
        // gives a null QVariant and so an empty uid.
        const QString messageUid = [&] {
            QString uid;
            waitUntil([&] {
                uid = queue.sync([](Database &db) {
                    return db.fetchValue(QStringLiteral("select uid from CardMessages where msg = 'Sent from the card panel'"))
                        .valueOr(QVariant())
                        .toString();
                });
                return !uid.isEmpty();
            });
            return uid;
        }();
        ASSERT_FALSE(messageUid.isEmpty());
        // Polls the server's store for up to 60000 ms until the card's Name and Cost and the
        // message record have all arrived, whichever sync carries them.
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::optional<QJsonObject> card = server.store().record(login, QStringLiteral("cards"), s.cardWithChat);
                return card && card->value(QStringLiteral("Name")).toString() == QLatin1String("Renamed on the desktop")
                    && card->value(QStringLiteral("Cost")).toString() == QLatin1String("7500")
                    && server.store().record(login, QStringLiteral("card_msgs"), messageUid).has_value();
            },
            60000));
        // The message on the server is filed under the card it was sent from.
        EXPECT_EQ(server.store().record(login, QStringLiteral("card_msgs"), messageUid)->value(QStringLiteral("CardUID")).toString(),
            s.cardWithChat);
        // No alert was requested at any point in the flow.
        EXPECT_TRUE(alerts.requests.isEmpty());
        // The panel and its services are destroyed at the end of this block, so the last sync must
        // finish first.
        ASSERT_TRUE(waitUntil([&] { return !ServerAPI::shared().syncInProgress(); }, 60000));
    }
    // Any protocol error the server logged fails the test, with the errors listed one per line.
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(QLatin1Char('\n')).toStdString();

    // Shared pointers are cleared and the sync URL is restored, so later tests see neither this
    // test's stack objects nor its server.
    SDTaskFileDownloads::setShared(nullptr);
    // The wiring is removed before the observer, while the notification center still exists.
    SyncWiring::uninstall();
    center.removeObserver(token);
    ASSERT_TRUE(Constants::setSyncUrl(QString(Constants::kDefaultSyncUrl)));
    SDSyncSettings::setShared(nullptr);
    SDUserDefaults::setShared(nullptr);
}

} // namespace
