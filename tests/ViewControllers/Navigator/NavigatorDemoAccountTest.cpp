// The navigator over what the real sync client holds after signing in to the local server's
// demo account: the account's projects, tags, markers, boards and colleagues are listed, and
// every count equals that of its list's (or row's) own query.

#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/RecordHooks.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "ViewControllers/Navigator/NavigatorLists.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"

#include "support/EventLoop.h"
#include "support/SyncClientHarness.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs `sql` through the client harness and returns the first column of each row as text, in row
// order; a query with no rows gives an empty list.
QStringList column(SyncClientHarness &client, const QString &sql, const QVariantList &args = {})
{
    QStringList out;
    for (const Row &row : client.rows(sql, args))
        out << row.value(0).toString();
    return out;
}

// Walks the navigator's current rows and keeps the titles of item rows in section `kind`, skipping
// headers, banners and other sections. Because the result is a set, equal titles count once, so
// the comparisons below are by distinct names, not by row count.
std::set<QString> names(const NavigatorLogic &logic, NavSectionKind kind)
{
    std::set<QString> out;
    for (int i = 0; i < logic.rowCount(); ++i) {
        const NavigatorLogic::Row &r = logic.rows()[size_t(i)];
        if (r.type == NavigatorLogic::Row::Type::Item && r.sectionKind == kind)
            out.insert(r.title);
    }
    return out;
}

} // namespace

TEST(NavigatorDemoAccount, ShowsTheDemoAccountAsSyncedWithCountsEqualToTheirQueries)
{
    // The demo account is written into the server's store before the server listens, so the
    // client's first sync downloads all of it; `s` keeps the seeded uids that the checks below
    // look up.
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    ASSERT_TRUE(server.listen());
    const FixtureAccount::Seeded &s = seeded.value();

    SyncClientHarness::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.login = DemoAccount::kLogin;
    options.password = DemoAccount::kPassword;
    // As in the program: records the account created are known as the user's own.
    RecordHooks::Functions hooks;
    // The hook is set up before the client is built, so it is already in place when the client
    // syncs.
    hooks.currentUserEmail = [] { return std::optional<QString>(QString(DemoAccount::kLogin)); };
    RecordHooks::Scoped scopedHooks(hooks);
    SyncClientHarness client(options);
    ASSERT_TRUE(client.ready()) << client.problem().toStdString();
    ASSERT_TRUE(client.sync(true));
    // The streamed detail is evaluated only when the assertion fails, which is when `error` holds
    // a value, so it is never read from an empty optional.
    ASSERT_FALSE(client.lastRun().error) << client.lastRun().error->detail.toStdString();

    // The cache is built over the client's own queue, clock, settings and notification centre, so
    // it loads exactly what the sync wrote; its task count must match the demo account's.
    TasksCache cache(&client.queue(), client.clock(), client.defaults(), client.notifications());
    ASSERT_TRUE(cache.downloadAllTasksFromDB());
    ASSERT_EQ(cache.taskCount(), DemoAccount::kTasks);
    TodayListProvider today(DataSourceContext(&cache, &client.folder()));
    QThreadPool pool;
    NavigatorLogic::Services sv;
    sv.queue = &client.queue();
    sv.cache = &cache;
    sv.settings = &client.defaults();
    sv.center = &client.notifications();
    sv.clock = &client.clock();
    sv.folder = client.folder();
    sv.today = &today;
    // The navigator's background work runs on the local pool, which is waited for at the end,
    // after the logic is released.
    sv.runInBackground = [&pool](std::function<void()> work) { pool.start(std::move(work)); };
    auto logic = std::make_unique<NavigatorLogic>(sv);
    logic->start();
    // waitUntil polls until the first load is done and no refresh is queued; if that never happens
    // the test stops here.
    ASSERT_TRUE(waitUntil([&] { return logic->loaded() && !logic->refreshPending(); }));

    // What the account holds is what the navigator lists (root rows of trees; the subtrees
    // are unfolded below).
    auto rootNames = [&](const QString &sql) {
        const QStringList list = column(client, sql);
        return std::set<QString>(list.begin(), list.end());
    };
    // Only the tree sections are unfolded; each must have a header row, or the test stops.
    for (NavSectionKind kind : { NavSectionKind::Projects, NavSectionKind::Tags, NavSectionKind::Boards }) {
        const std::optional<int> header = logic->headerRow(kind);
        ASSERT_TRUE(header);
        // Unfold every row, one refresh at a time, until nothing is folded.
        for (int round = 0; round < 5; ++round) {
            bool folded = false;
            for (int i = 0; i < logic->rowCount(); ++i) {
                const NavigatorLogic::Row &r = logic->rows()[size_t(i)];
                if (r.type == NavigatorLogic::Row::Type::Item && r.sectionKind == kind && r.hasArrow && r.collapsed) {
                    logic->toggleCollapse(i);
                    folded = true;
                    break;
                }
            }
            if (!folded)
                break;
        }
    }
    // Own and shared projects are told apart by creatorIsCurrentUser, and sets compare the names
    // regardless of order or depth.
    EXPECT_EQ(names(*logic, NavSectionKind::Projects),
        rootNames(QStringLiteral("select name from projects where creatorIsCurrentUser = 1")));
    EXPECT_EQ(names(*logic, NavSectionKind::AvailableProjects),
        rootNames(QStringLiteral("select name from projects where creatorIsCurrentUser = 0")));
    EXPECT_EQ(names(*logic, NavSectionKind::Tags), rootNames(QStringLiteral("select name from tags")));
    EXPECT_EQ(names(*logic, NavSectionKind::Markers), rootNames(QStringLiteral("select name from markers")));
    EXPECT_EQ(names(*logic, NavSectionKind::Boards),
        rootNames(QStringLiteral("select name from boards where creatorIsCurrentUser = 1")));
    // The shared board and the colleague are found by uid, not by title.
    EXPECT_TRUE(logic->itemRow(NavSectionKind::AvailableBoards, s.sharedBoard));
    // Staff is compared only by the number of distinct titles against the seeded employees.
    EXPECT_EQ(int(names(*logic, NavSectionKind::Staff).size()), int(s.employees.size()));
    EXPECT_TRUE(logic->itemRow(NavSectionKind::Staff, s.colleagueLogin));

    // Every one-row section's counter is its list's top level.
    NavigatorLists lists(DataSourceContext(&cache, &client.folder()), today);
    for (const auto &[kind, list] : lists.countedLists(false)) {
        SCOPED_TRACE(SDNavigatorSection::className(kind).toStdString());
        const TaskListSql sql = list->sql(true, std::nullopt, false, false);
        // Each list's query yields uids, and the cache builds them into a tree; the number of
        // top-level entries is the expected counter.
        const auto top = cache.getTreeFromRootItemsUids(column(client, sql.sql, sql.binds), false);
        const std::optional<int> header = logic->headerRow(kind);
        // A section with no header row must have nothing to count, except Overdue, which may be
        // missing even when its list has tasks.
        if (!header) {
            EXPECT_TRUE(top.empty() || kind == NavSectionKind::Overdue);
            continue;
        }
        // An empty list shows an empty counter, not "0"; with 3 top-level tasks the counter text
        // is "3".
        EXPECT_EQ(logic->rows()[size_t(*header)].counter, top.empty() ? QString() : QString::number(top.size()));
    }
    // Every row's counter is its own query's.
    for (int i = 0; i < logic->rowCount(); ++i) {
        const SDNavCellData *r = logic->rowData(i);
        // Rows with no cell data, such as headers, have no own query and are skipped.
        if (!r)
            continue;
        const NavSectionKind kind = logic->rows()[size_t(i)].sectionKind;
        SCOPED_TRACE((SDNavigatorSection::className(kind) + QLatin1Char(' ') + r->name).toStdString());
        const TaskListSql sql = NavigatorSnapshot::rowTasksSql(kind, r->getCellUid(), true);
        const QStringList uids = column(client, sql.sql, sql.binds);
        // Board rows count every uid their query returns. All other rows count the entries of the
        // tree the cache builds from those uids.
        const int expected = (kind == NavSectionKind::Boards || kind == NavSectionKind::AvailableBoards)
            ? int(uids.size())
            : int(cache.getTreeFromRootItemsUids(uids, false).size());
        EXPECT_EQ(r->tasksCount, expected);
    }

    // The demo's information message came with the account check; due today, the next refresh
    // shows it as the banner, right below the calendar.
    client.clock().setNow(QDateTime(QDate::currentDate(), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(client.defaults().getPresentInformationMessage());
    logic->requestRefresh();
    ASSERT_TRUE(waitUntil([&] { return !logic->refreshPending(); }));
    ASSERT_GT(logic->rowCount(), 1);
    // Row 0 is the calendar, so the banner must be row 1, and its text must equal the stored offer
    // text.
    EXPECT_EQ(logic->rows()[1].type, NavigatorLogic::Row::Type::Banner);
    EXPECT_FALSE(logic->rows()[1].title.isEmpty());
    EXPECT_EQ(logic->rows()[1].title, client.defaults().stringValue(SETTINGS_KEY::offerTextRu));

    // The logic is released first, then running pool work is waited for, and pending navigator
    // posts and queued events are processed. All of this happens before the pool, cache and client
    // go out of scope.
    logic.reset();
    pool.waitForDone();
    SDChangingList::waitForNavigatorPosts();
    drainEvents();
}
