// The board against the local demo server: the real sync client signs in as the demo account,
// the board shows what arrived, and a card moved on the board reaches the server.

#include "BoardFixture.h"

#include "Core/Records/RecordHooks.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"

#include "support/SyncClientHarness.h"

#include <QMimeData>

using namespace velmora;
using namespace velmora::test;

TEST(BoardDemo, TheDemoBoardShowsAndAMovedCardReachesTheServer)
{
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    FixtureAccount::Options options;
    options.login = DemoAccount::kLogin;
    options.taskCount = 60;
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store(), options);
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    ASSERT_TRUE(server.listen());
    const FixtureAccount::Seeded &s = *seeded;

    // The program tells the applier who is signed in, so the board arrives as the account's own.
    RecordHooks::Functions hooks;
    hooks.currentUserEmail = [] { return std::optional<QString>(DemoAccount::kLogin); };
    const RecordHooks::Scoped signedIn(hooks);

    SyncClientHarness::Options clientOptions;
    clientOptions.baseUrl = server.baseUrl().toString();
    clientOptions.login = DemoAccount::kLogin;
    clientOptions.password = DemoAccount::kPassword;
    SyncClientHarness client(clientOptions);
    ASSERT_TRUE(client.ready()) << client.problem().toStdString();
    ASSERT_TRUE(client.sync(true));
    ASSERT_FALSE(client.lastRun().error) << client.lastRun().error->detail.toStdString();

    int syncs = 0;
    BoardServices services;
    services.queue = &client.queue();
    services.folder = &client.folder();
    services.clock = &client.clock();
    services.login = [] { return QString(DemoAccount::kLogin); };
    services.startSync = [&](bool) { ++syncs; };
    BoardLogic board(services);
    board.setBoardUid(s.board);
    ASSERT_TRUE(waitUntil([&] { return board.idle(); }));

    // The demo board as it arrived: its four stages in order, "Unsorted" in front, its cards.
    ASSERT_EQ(board.stages().size(), 5u);
    EXPECT_EQ(board.stages()[0].stage.uid(), "Unsorted");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(board.stages()[size_t(i + 1)].stage.uid(), s.stages[i]);
    EXPECT_EQ(board.userRoleInBoard(), BOARD_ROLES::CREATOR);
    EXPECT_EQ(board.cardUidsOf(QStringLiteral("Unsorted")), QStringList { s.unsortedCard });
    EXPECT_EQ(board.cardUidsOf(QStringLiteral("SuccessStage")), QStringList { s.successCard });
    int shown = 0;
    for (const BoardLogic::Column &column : board.stages())
        shown += board.cardUidsOf(column.stage.uid()).size();
    EXPECT_EQ(shown + 2, board.cardUids().size()) << "all but the two archived cards";

    // The first card of the first stage moves to the top of the second.
    const QString moved = board.cardUidsOf(s.stages[0]).first();
    std::unique_ptr<QMimeData> data(board.cardDragData(s.stages[0], { moved }));
    ASSERT_TRUE(data);
    ASSERT_TRUE(board.beginCardDrag(s.stages[0], { moved }));
    ASSERT_TRUE(board.dropCards(s.stages[1], 0, data.get()));
    board.endCardDrag();
    ASSERT_TRUE(waitUntil([&] { return board.idle(); }));
    EXPECT_EQ(board.cardUidsOf(s.stages[1]).first(), moved);

    // The next sync carries it.
    ASSERT_TRUE(client.sync());
    ASSERT_FALSE(client.lastRun().error) << client.lastRun().error->detail.toStdString();
    const std::optional<QJsonObject> stored
        = server.store().record(DemoAccount::kLogin, QStringLiteral("cards"), moved);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("Stage")).toString(), s.stages[1]);
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join('\n').toStdString();
    EXPECT_EQ(client.value(QStringLiteral("select usn from Cards where uid = ?"), { moved }).toInt() > 0,
        true);
}
