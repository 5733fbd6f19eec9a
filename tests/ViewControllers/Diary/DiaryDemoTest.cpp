// The planner against the local server's demo account: a real sync brings today's tasks, the
// planner shows them, and a block moved there reaches the server with the sync it asks for.

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"
#include "ViewControllers/Diary/SDDiaryCell.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"

#include "support/EventLoop.h"
#include "support/ScreenshotHarness.h"
#include "support/SyncClientHarness.h"

#include <QApplication>
#include <QDropEvent>
#include <QJsonObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(DiaryDemo, ShowsTodaysDemoTasksAndAMovedBlockReachesTheServer)
{
    // The demo account around today, as the local server makes it.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // Stateful mode keeps what the client uploads, which the end of the test reads back from
    // server.store().
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    FixtureAccount::Options demo;
    demo.login = DemoAccount::kLogin;
    // The demo data is seeded as of 09:00 UTC today, and the client clock is set to noon below, so
    // the sync and the planner see the same day.
    demo.now = QDateTime(today, QTime(9, 0), QTimeZone::utc());
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store(), demo);
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    ASSERT_TRUE(server.listen());

    SyncClientHarness::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.login = DemoAccount::kLogin;
    options.password = DemoAccount::kPassword;
    SyncClientHarness client(options);
    ASSERT_TRUE(client.ready()) << client.problem().toStdString();
    client.clock().setNow(QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    // A full sync must finish without error before the cache loads tasks from the local database.
    ASSERT_TRUE(client.sync(true));
    ASSERT_FALSE(client.lastRun().error.has_value()) << client.lastRun().error->detail.toStdString();

    TasksCache cache(&client.queue(), client.clock(), client.defaults(), client.notifications());
    ASSERT_TRUE(cache.downloadAllTasksFromDB());
    int syncsAsked = 0;
    DiaryLogic::Services services;
    // The context's sync callback counts requests and starts a sync through the client's API; the
    // drop below must ask for exactly one.
    services.context = DataSourceContext(&cache, &client.folder(), [&] {
        ++syncsAsked;
        client.api().startSync(false);
    });
    services.localeName = QStringLiteral("en");
    // No delay before the first query, so the waits below are not held up by a timer.
    services.firstQueryDelayMs = 0;
    SDDiaryMVC::Hooks hooks;
    std::unique_ptr<QMimeData> dragged;
    // Instead of running a real drag loop, the hook takes ownership of the mime data so the test
    // can replay it as a drop.
    hooks.startDrag = [&](QWidget *, QMimeData *data, const QPixmap &, QPoint) {
        dragged.reset(data);
    };
    auto planner = std::make_unique<SDDiaryMVC>(services, hooks);
    planner->setAttribute(Qt::WA_DontShowOnScreen);
    planner->resize(360, 900);
    planner->show();
    // Both the logic's first delivery and the cell views must be ready before blocks are counted
    // or cells looked up.
    ASSERT_TRUE(waitUntil([&] { return planner->logic().hasDelivered(); }));
    ASSERT_TRUE(waitUntil([&] { return !planner->blocksPending(); }));
    drainEvents();

    // Exactly the tasks the day's list selects, and some of them.
    SDDataSourceFromTermForDiary day(planner->logic().date(), services.context);
    // Runs the day's own data-source query on the database queue. The uids it selects must equal
    // the planner's timed blocks plus its all-day tasks, compared after sorting both lists.
    const TaskListSql sql = day.sql(services.context.hideCompletedTasks(), std::nullopt, false,
        false);
    QStringList expected = client.queue().sync([&](Database &db) {
        QStringList uids;
        for (const Row &row : db.fetchAll(sql.sql, sql.binds).valueOr(Rows()))
            uids << row.text(QStringLiteral("uid"));
        return uids;
    });
    QStringList shown;
    for (const DiaryEntry &e : planner->logic().blocks())
        shown << e.uid;
    for (const DiaryEntry &e : planner->logic().allDayTasks())
        shown << e.uid;
    expected.sort();
    shown.sort();
    EXPECT_EQ(shown, expected);
    ASSERT_FALSE(planner->logic().blocks().empty());
    // Tasks the account made for itself are on its day too, not only what others gave it.
    const Rows ownOnTheDay = client.rows(
        QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 and performerIsCurrentUser = 1 "
                       "and customerEmail = ? collate nocase"),
        { QString(DemoAccount::kLogin) });
    int ownShown = 0;
    for (const Row &row : ownOnTheDay)
        ownShown += shown.contains(row.text(QStringLiteral("uid"))) ? 1 : 0;
    EXPECT_GT(ownShown, 0);
    // Screenshots use a fresh planner built with the same services and hooks, and waited on the
    // same way.
    writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"), QStringLiteral("demo"),
        QSize(360, 900), [&] {
            auto picture = std::make_unique<SDDiaryMVC>(services, hooks);
            waitUntil([&] { return picture->logic().hasDelivered(); });
            waitUntil([&] { return !picture->blocksPending(); });
            drainEvents();
            return std::unique_ptr<QWidget>(std::move(picture));
        });

    // A timed block of a task the user authors or performs, moved to 17:00 with the mouse.
    const DiaryEntry *mine = nullptr;
    // Picks the first block whose task names the demo login as customer or performer
    // (case-insensitive) and whose begin is strictly before its end, so the move can be checked
    // against the block's length.
    for (const DiaryEntry &e : planner->logic().blocks()) {
        const SDTaskListCellDataItem item = cache.getUnsafeTaskData(e.uid)->getCellDataItem();
        const Rows people = client.rows(
            QStringLiteral("select customerEmail, performerEmail from Tasks where uid = ?"),
            { e.uid });
        const QString login = DemoAccount::kLogin;
        const bool usersOwn = !people.empty()
            && (people.front().text(QStringLiteral("customerEmail")).compare(login, Qt::CaseInsensitive) == 0
                || people.front().text(QStringLiteral("performerEmail")).compare(login, Qt::CaseInsensitive) == 0);
        if (usersOwn && item.termBegin && item.termEnd
            && *item.termBegin < *item.termEnd) {
            mine = &e;
            break;
        }
    }
    ASSERT_NE(mine, nullptr);
    const QString uid = mine->uid;
    // The block's length in seconds on the grid; the stored task must keep this length after the
    // move.
    const qint64 length = mine->gridBegin()->secsTo(*mine->gridEnd());
    SDDiaryCell *block = planner->cellView(uid);
    ASSERT_TRUE(block);
    // A press followed by a 20-point move starts a drag, which the hook above captures instead of
    // running.
    QTest::mousePress(block, Qt::LeftButton, {}, QPoint(20, 0));
    QTest::mouseMove(block, QPoint(20, 20));
    QTest::mouseRelease(block, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(dragged);
    const int runsBefore = int(client.runs().size());
    QSignalSpy written(&planner->logic(), &DiaryLogic::writeFinished);
    // Held at the frame's top row, one point below the block's top edge.
    const QPoint at(100, (17 - 9) * 60 + 1);
    // Enter is sent before the drop, so the grid handles the drop as it would during a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
    QApplication::sendEvent(planner->gridView(), &enter);
    QDropEvent drop(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, {});
    QApplication::sendEvent(planner->gridView(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The write must report success and ask for one sync, and that sync must finish as one more
    // run without error.
    ASSERT_TRUE(waitUntil([&] { return written.count() > 0; }));
    EXPECT_TRUE(written.first().first().toBool());
    EXPECT_EQ(syncsAsked, 1);
    ASSERT_TRUE(client.waitForRuns(runsBefore + 1));
    EXPECT_FALSE(client.lastRun().error.has_value());

    const QDateTime begin(planner->logic().day(), QTime(17, 0), QTimeZone::utc());
    const std::optional<QJsonObject> record
        = server.store().record(DemoAccount::kLogin, QStringLiteral("tasks"), uid);
    ASSERT_TRUE(record.has_value());
    // The server's dates: "dd.MM.yyyy HH:mm:ss" in UTC.
    auto serverDate = [](const QJsonValue &value) -> std::optional<QDateTime> {
        QDateTime date = QDateTime::fromString(value.toString(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (!date.isValid())
            return std::nullopt;
        // setTimeZone keeps the parsed wall-clock time and only marks it as UTC, matching the
        // server's format.
        date.setTimeZone(QTimeZone::utc());
        return date;
    };
    const std::optional<QDateTime> stored = serverDate(record->value("TermBegin"));
    const QString text = record->value("TermBegin").toString() + QStringLiteral(" - ")
        + record->value("TermEnd").toString();
    ASSERT_TRUE(stored.has_value()) << text.toStdString();
    EXPECT_EQ(*stored, begin) << text.toStdString();
    const std::optional<QDateTime> storedEnd = serverDate(record->value("TermEnd"));
    ASSERT_TRUE(storedEnd.has_value());
    // The stored begin-to-end span must equal the block's length before the move.
    EXPECT_EQ(stored->secsTo(*storedEnd), length);
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join('\n').toStdString();

    // The planner goes first; then the worker pools and navigator posts are awaited and events
    // drained, so no queued work outlives the cache and client it uses.
    planner.reset();
    WorkerPools::shared().waitForDone();
    SDChangingList::waitForNavigatorPosts();
    drainEvents();
}

} // namespace
} // namespace velmora::test
