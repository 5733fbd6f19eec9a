// The navigator's counts on the fixture account: the one pass over the tasks against each row's
// own query, the one-row sections against their lists, and the rules of hiding finished tasks.

#include "NavigatorFixture.h"
#include "support/HeldQueue.h"

#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Task/Task.h"
#include "ViewControllers/Navigator/NavigatorLists.h"
#include "ViewControllers/Navigator/NavigatorTopLevel.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Fixture helpers shared by the tests below: `build` makes a snapshot the way the navigator would,
// `uids` runs one row's or list's own query for comparison, `addTask` stores a new task, and `row`
// finds one row in a snapshot.
class NavigatorCounts : public NavigatorFixture
{
protected:
    // The setting is written before the snapshot is built, so the build reads it. With no
    // argument, the setting stays as an earlier call left it. `logic` is created on the first call
    // only and reused by later calls in the same test.
    NavigatorSnapshot build(std::optional<bool> hide = std::nullopt)
    {
        if (hide)
            settings->setValue(*hide, SETTINGS_KEY::hideCompletedTasks);
        if (!logic)
            logic = std::make_unique<NavigatorLogic>(services());
        return NavigatorSnapshot::build(*queue, *cache, folder, logic->snapshotInput());
    }

    // Runs the statement with its binds synchronously on the shared queue. On failure it records a
    // test failure naming the SQL and returns an empty list, so the caller compares against zero
    // matches and does not crash.
    QStringList uids(const TaskListSql &sql)
    {
        Result<QStringList> r = queue->sync([&](Database &db) { return db.fetchStrings(sql.sql, sql.binds); });
        EXPECT_TRUE(r.ok()) << sql.sql.toStdString();
        return r.ok() ? r.value() : QStringList();
    }

    // A task of the account's, stored and cached.
    QString addTask(const char *name, std::function<void(Task &)> set)
    {
        // The uid is a fresh UUID without braces, upper-cased. The task belongs to the login and
        // is performed by it unless `set` changes the performer. `set` runs before the insert, so
        // its changes are what is stored.
        Task t(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QString::fromLatin1(name),
            QString::fromLatin1(kLogin));
        t.setPerformerEmail(QString::fromLatin1(kLogin));
        set(t);
        // EXPECT and not ASSERT: a failed insert is recorded, but the uid is still returned to the
        // caller.
        EXPECT_TRUE(t.insertToDB(*queue));
        return t.uid();
    }

    // Returns a pointer into `snap`, valid only while that snapshot lives. It is null when the
    // section is missing or no row has the uid; the first matching row wins.
    const SDNavCellData *row(const NavigatorSnapshot &snap, NavSectionKind kind, const QString &uid)
    {
        const auto it = snap.rows.find(kind);
        if (it == snap.rows.end())
            return nullptr;
        for (const SDNavCellData &r : it->second) {
            if (r.getCellUid() == uid)
                return &r;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(NavigatorCounts, EveryRowCountsWhatItsOwnQueryCounts)
{
    seed(300);
    // Finished tasks hidden first, then shown. Each pass rebuilds through `build(hide)`, which
    // writes the setting, so every row query below uses the same flag as the snapshot.
    for (bool hide : { true, false }) {
        SCOPED_TRACE(hide ? "finished tasks hidden" : "finished tasks shown");
        const NavigatorSnapshot snap = build(hide);
        EXPECT_TRUE(snap.failedSections.empty());
        int rows = 0;
        int counted = 0;
        for (const auto &[kind, list] : snap.rows) {
            for (const SDNavCellData &r : list) {
                SCOPED_TRACE((SDNavigatorSection::className(kind) + QLatin1Char(' ') + r.getCellUid()).toStdString());
                const QStringList expected = uids(NavigatorSnapshot::rowTasksSql(kind, r.getCellUid(), hide));
                ++rows;
                // Board rows count every uid their query returns, not the top level of a tree, and
                // must never be marked unread. They are also left out of `counted`.
                if (kind == NavSectionKind::Boards || kind == NavSectionKind::AvailableBoards) {
                    EXPECT_EQ(r.tasksCount, expected.size());
                    EXPECT_FALSE(r.existUnreadedTasks) << "boards carry no unread mark";
                    continue;
                }
                // Every other row counts only the roots of the cache's tree over its query's uids.
                // Its unread mark must equal the cache's own read check over those roots.
                const auto top = cache->getTreeFromRootItemsUids(expected, false);
                EXPECT_EQ(r.tasksCount, int(top.size()));
                EXPECT_EQ(r.existUnreadedTasks, TasksCache::checkReadedInArray(top));
                // Only rows with at least one task raise `counted`, so the floor checked below
                // proves the comparisons were not all zero against zero.
                counted += r.tasksCount > 0 ? 1 : 0;
            }
        }
        // The people of the task-based sections are those their own row queries list, in order.
        for (NavSectionKind kind : { NavSectionKind::OrdersFromMe, NavSectionKind::AssignedToMe }) {
            // The `rows` result declared next hides the row counter only inside this loop. The
            // `EXPECT_GT(rows, 20)` below reads the counter again. Each person row must match its
            // query's email and name, in the query's order.
            const TaskListSql sql = NavigatorSnapshot::rowSql(kind, QString::fromLatin1(kLogin));
            Result<Rows> rows = queue->sync([&](Database &db) { return db.fetchAll(sql.sql, sql.binds); });
            ASSERT_TRUE(rows.ok());
            QStringList expected;
            for (const Row &row : rows.value())
                expected << row.text(QStringLiteral("email")) + QLatin1Char('/') + row.text(QStringLiteral("name"));
            QStringList got;
            for (const SDNavCellData &r : snap.rows.at(kind))
                got << r.email + QLatin1Char('/') + r.name;
            EXPECT_EQ(got, expected) << SDNavigatorSection::className(kind).toStdString();
            EXPECT_FALSE(got.isEmpty());
        }
        // The fixture lists every kind, and most rows have tasks.
        EXPECT_GT(rows, 20);
        // Floors that fit the 300-task seed. They guard against a snapshot that agrees with its
        // queries only because both are empty.
        EXPECT_GT(counted, 10);
        // `at` throws if a section is missing from the snapshot, so this loop also proves each of
        // these sections was built.
        for (NavSectionKind kind : { NavSectionKind::Projects, NavSectionKind::AvailableProjects,
                 NavSectionKind::Boards, NavSectionKind::AvailableBoards, NavSectionKind::Tags,
                 NavSectionKind::Markers, NavSectionKind::Staff }) {
            EXPECT_FALSE(snap.rows.at(kind).empty()) << SDNavigatorSection::className(kind).toStdString();
        }
    }
}

TEST_F(NavigatorCounts, OneRowSectionsCountTheTopLevelOfTheirLists)
{
    seed(300);
    // Turned on before the build, so the snapshot computes an overdue count; the last check in
    // this test turns it off again.
    settings->setValue(true, SETTINGS_KEY::showOverdueInNavigator);
    const NavigatorSnapshot snap = build(true);
    NavigatorLists lists(DataSourceContext(cache.get(), &folder), *today);
    int nonZero = 0;
    for (const auto &[kind, list] : lists.countedLists(true)) {
        SCOPED_TRACE(SDNavigatorSection::className(kind).toStdString());
        // Expected value: the roots of the cache's tree over what the list's own query returns.
        const auto top = cache->getTreeFromRootItemsUids(uids(list->sql(true, std::nullopt, false, false)), false);
        EXPECT_EQ(snap.counts.count(kind), int(top.size()));
        // The unread mark is compared for every counted list except Unread.
        if (kind != NavSectionKind::Unread) {
            EXPECT_EQ(snap.counts.unread(kind), TasksCache::checkReadedInArray(top));
        }
        nonZero += top.empty() ? 0 : 1;
    }
    // At least four lists must be non-empty, so the equality checks above are not only between
    // empty results.
    EXPECT_GE(nonZero, 4);

    // Overdue off: counted as nothing, whatever is overdue.
    settings->setValue(false, SETTINGS_KEY::showOverdueInNavigator);
    // `build()` without an argument keeps finished tasks hidden from the call above and reuses the
    // same `logic`. Only the overdue setting differs.
    EXPECT_EQ(build().counts.overdueTaskCount, 0);
}

TEST_F(NavigatorCounts, ASubtaskUnderACountedTaskCountsOnceAndNotesNever)
{
    seed();
    const QString project = s.project;
    const NavigatorSnapshot initial = build(true);
    const SDNavCellData *first = row(initial, NavSectionKind::Projects, project);
    ASSERT_NE(first, nullptr);
    // Taken with finished tasks hidden, the same setting as the second build, so the two counts
    // differ only by the added tasks.
    const int before = first->tasksCount;
    // The child sits in the same project under the parent, and the note is in the project too. So
    // three stored tasks are expected to raise the count by exactly one.
    const QString parent = addTask("Parent", [&](Task &t) { t.setProjectUid(project); });
    addTask("Child", [&](Task &t) {
        t.setProjectUid(project);
        t.setParentUid(parent);
    });
    addTask("A note", [&](Task &t) {
        t.setProjectUid(project);
        t.setStatus(TASK_STATUS::NOTE);
    });
    // Reloads the cache from the database, so the tree used for counting holds the new tasks.
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    const NavigatorSnapshot snap = build(true);
    const SDNavCellData *r = row(snap, NavSectionKind::Projects, project);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->tasksCount, before + 1);
}

TEST_F(NavigatorCounts, HiddenFinishedTasksLeaveEveryCountButATagsWhenShown)
{
    seed();
    // A missing row gives -1. On the tag line below, that makes -1 against 0 and fails, so no
    // missing row passes silently.
    auto count = [&](const NavigatorSnapshot &snap, NavSectionKind kind, const QString &uid) {
        const SDNavCellData *r = row(snap, kind, uid);
        return r ? r->tasksCount : -1;
    };
    // Both snapshots come before the finished task is added. Each `build` call rewrites the hide
    // setting first.
    const NavigatorSnapshot hiddenBefore = build(true);
    const NavigatorSnapshot shownBefore = build(false);
    addTask("Done", [&](Task &t) {
        t.setProjectUid(s.project);
        t.setMarkerUid(s.marker);
        t.setTagUidsStr(s.tag);
        t.setStatus(TASK_STATUS::COMPLETED);
    });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    const NavigatorSnapshot hidden = build(true);
    const NavigatorSnapshot shown = build(false);
    // A finished task counts on a tag only while finished tasks are shown; projects and
    // markers never count it.
    EXPECT_EQ(count(shown, NavSectionKind::Tags, s.tag), count(shownBefore, NavSectionKind::Tags, s.tag) + 1);
    EXPECT_EQ(count(hidden, NavSectionKind::Tags, s.tag), count(hiddenBefore, NavSectionKind::Tags, s.tag));
    for (const NavigatorSnapshot *snap : { &hidden, &shown }) {
        // Both the hidden and the shown snapshot are compared to the hidden count from before. If
        // the project counted 5 before, it must count 5 after in both, with finished tasks hidden
        // or shown.
        EXPECT_EQ(count(*snap, NavSectionKind::Projects, s.project), count(hiddenBefore, NavSectionKind::Projects, s.project));
        EXPECT_EQ(count(*snap, NavSectionKind::Markers, s.marker), count(hiddenBefore, NavSectionKind::Markers, s.marker));
    }
}

TEST_F(NavigatorCounts, OneFailingQueryLeavesTheOthers)
{
    seed(300);
    // Created directly, not through `build`, so the input can be changed before any snapshot is
    // made.
    logic = std::make_unique<NavigatorLogic>(services());
    NavigatorSnapshot::Input input = logic->snapshotInput();
    // A baseline from the unchanged input. The broken build below is compared to it list by list.
    const NavigatorSnapshot whole = NavigatorSnapshot::build(*queue, *cache, folder, input);
    // The one pass reads every list: with one broken, each list runs alone.
    for (NavigatorSnapshot::Input::List &list : input.lists) {
        if (list.kind == NavSectionKind::Unsorted) {
            // Both the condition used by the shared pass and the list's own statement now name a
            // column or table that does not exist, so both fail for Unsorted.
            list.condition = TaskListSql { QStringLiteral(" no_such_column = 1 "), {} };
            list.sql.sql = QStringLiteral("select uid from NoSuchTable");
        }
    }
    const NavigatorSnapshot broken = NavigatorSnapshot::build(*queue, *cache, folder, input);
    // The failed list counts zero and carries no mark.
    EXPECT_EQ(broken.counts.unsortedTaskCount, 0);
    EXPECT_FALSE(broken.counts.existUnsortedTasks);
    for (NavSectionKind kind : { NavSectionKind::Today, NavSectionKind::InWork, NavSectionKind::Ready,
             NavSectionKind::Access, NavSectionKind::Unread, NavSectionKind::Focus }) {
        // Every other one-row section keeps the count it had with no list broken.
        EXPECT_EQ(broken.counts.count(kind), whole.counts.count(kind));
    }
    // The per-row sections are still built: Projects has the same number of rows.
    EXPECT_EQ(broken.rows.at(NavSectionKind::Projects).size(), whole.rows.at(NavSectionKind::Projects).size());
}

TEST_F(NavigatorCounts, TheSectionsAndTheirTreesOfTheFixtureAccount)
{
    seed();
    // Built once; the loop below changes its folding state, and later checks see those changes.
    NavigatorLogic &l = makeLogic();
    for (NavSectionKind kind : { NavSectionKind::Today, NavSectionKind::Projects,
             NavSectionKind::AvailableProjects, NavSectionKind::Boards,
             NavSectionKind::AvailableBoards, NavSectionKind::Tags, NavSectionKind::Markers,
             NavSectionKind::Staff }) {
        // Each listed section shows a header row.
        EXPECT_TRUE(l.headerRow(kind)) << SDNavigatorSection::className(kind).toStdString();
    }
    // The sub-project, the sub-board and the tag subtree hang under their parents.
    for (auto [kind, parent, child] : { std::tuple { NavSectionKind::Projects, s.project, s.subProject },
             std::tuple { NavSectionKind::Boards, s.board, s.subBoard },
             std::tuple { NavSectionKind::Tags, s.subTag, s.subSubTag } }) {
        SCOPED_TRACE(SDNavigatorSection::className(kind).toStdString());
        // Rows stored folded open with a click on their arrow.
        for (int round = 0; round < 4 && !l.itemRow(kind, child); ++round) {
            for (int i = 0; i < l.rowCount(); ++i) {
                const NavigatorLogic::Row &r = l.rows()[size_t(i)];
                if (r.type == NavigatorLogic::Row::Type::Item && r.sectionKind == kind && r.hasArrow
                    && r.collapsed) {
                    l.toggleCollapse(i);
                    break;
                }
            }
        }
        const std::optional<int> p = l.itemRow(kind, parent);
        ASSERT_TRUE(p);
        const std::optional<int> shown = l.itemRow(kind, child);
        ASSERT_TRUE(shown);
        // One level deeper than the parent: the child hangs directly under it, not merely
        // somewhere in the section.
        EXPECT_EQ(l.rows()[size_t(*shown)].level, l.rows()[size_t(*p)].level + 1);
    }
    // Shared with the user: listed apart, and offering nothing in their menus.
    const std::optional<int> shared = l.itemRow(NavSectionKind::AvailableProjects, s.sharedProject);
    ASSERT_TRUE(shared);
    // A shared project offers an empty menu and uses its own icon name.
    EXPECT_TRUE(l.menuForRow(*shared).empty());
    EXPECT_EQ(l.rowData(*shared)->iconName(), QStringLiteral("Project-aviable"));
    EXPECT_TRUE(l.itemRow(NavSectionKind::AvailableBoards, s.sharedBoard));
    // The shared board is listed under AvailableBoards and never among the user's own Boards.
    EXPECT_FALSE(l.itemRow(NavSectionKind::Boards, s.sharedBoard));
}

// The navigator's own top-level count agrees with the task cache's list of the top level for
// every subset of a small tree of open, finished and ready tasks, finished tasks hidden or shown.
TEST_F(NavigatorCounts, TheTopLevelCountAgreesWithTheTaskCachesTopLevelForEveryList)
{
    seed();
    struct Spec
    {
        const char *name;
        int parent; // index in the list, -1: none
        TASK_STATUS status;
        // When false, the performer becomes another address, so only P is performed by the user.
        bool iPerform;
        bool read;
    };
    // Three trees: A with A1 and the completed A2, which holds A21; the cancelled B with B1; and P
    // with the ready P1, which holds P11. Each `parent` index points to an earlier entry.
    const Spec specs[] = {
        { "A", -1, TASK_STATUS::NOT_BEGIN, false, true },
        { "A1", 0, TASK_STATUS::IN_WORK, false, false },
        { "A2", 0, TASK_STATUS::COMPLETED, false, true },
        { "A21", 2, TASK_STATUS::NOT_BEGIN, false, false },
        { "B", -1, TASK_STATUS::CANCELLED, false, true },
        { "B1", 4, TASK_STATUS::NOT_BEGIN, false, true },
        { "P", -1, TASK_STATUS::NOT_BEGIN, true, true },
        { "P1", 6, TASK_STATUS::READY, false, false },
        { "P11", 7, TASK_STATUS::NOT_BEGIN, false, true },
    };
    QStringList uids;
    for (const Spec &spec : specs) {
        // Parents come before their children in `specs`, so `uids[spec.parent]` already exists
        // when the child is added.
        const QString parent = spec.parent >= 0 ? uids[spec.parent] : QString();
        uids << addTask(spec.name, [&](Task &t) {
            if (!parent.isEmpty())
                t.setParentUid(parent);
            t.setStatus(spec.status);
            t.setIsReaded(spec.read);
            if (!spec.iPerform)
                t.setPerformerEmail(QStringLiteral("someone@x.example"));
        });
    }
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    for (bool hide : { true, false }) {
        settings->setValue(hide, SETTINGS_KEY::hideCompletedTasks);
        // Created after the setting is written, once for each hide value.
        NavigatorTopLevel counter(*cache, uids);
        // Every non-empty subset of the nine tasks: masks 1 to 511, with bit i picking `uids[i]`.
        // For example, mask 5 (binary 101) picks A and A2.
        for (int mask = 1; mask < (1 << uids.size()); ++mask) {
            QStringList list;
            for (int i = 0; i < uids.size(); ++i)
                if (mask & (1 << i))
                    list << uids[i];
            const auto top = cache->getTreeFromRootItemsUids(list, false);
            const NavigatorTopLevel::Count mine = counter.count(list);
            // ASSERT stops at the first disagreeing subset, so one fault does not report hundreds
            // of masks.
            ASSERT_EQ(mine.count, int(top.size())) << "hide " << hide << " mask " << mask;
            ASSERT_EQ(mine.unread, TasksCache::checkReadedInArray(top)) << "hide " << hide << " mask " << mask;
        }
    }
}

// One task added per case, each counted where its own query lists it: the tag entries are read
// from the ".."-joined list as LIKE reads them, and a task in several lists counts in each.
TEST_F(NavigatorCounts, EachAddedTaskCountsOnceInEveryRowAndListThatHoldsIt)
{
    seed();
    struct Target
    {
        NavSectionKind kind;
        QString uid; // empty: a one-row section
    };
    const Target tag { NavSectionKind::Tags, s.tag };
    const Target subTag { NavSectionKind::Tags, s.subTag };
    const Target inWork { NavSectionKind::InWork, {} };
    const Target focus { NavSectionKind::Focus, {} };
    const Target unread { NavSectionKind::Unread, {} };
    const Target todayList { NavSectionKind::Today, {} };
    // The order here is the order of each case's `added` vector.
    const std::vector<Target> targets { tag, subTag, inWork, focus, unread, todayList };
    // 10:00 UTC on the clock's date, ending an hour later, so the task falls due today.
    const QDateTime morning(clock.now().date(), QTime(10, 0), Qt::UTC);
    struct Case
    {
        const char *name;
        std::function<void(Task &)> set;
        std::vector<int> added; // per target
    };
    // Worked case: `tag + "x..x" + subTag` splits into the entries `<tag>x` and `x<subTag>`.
    // Neither equals a tag uid, so neither tag count moves. A tag named twice still adds one, not
    // two.
    const Case cases[] = {
        { "a tag named twice", [&](Task &t) { t.setTagUidsStr(s.tag + QStringLiteral("..") + s.tag); },
            { 1, 0, 0, 0, 0, 0 } },
        { "a tag named in another case", [&](Task &t) { t.setTagUidsStr(s.tag.toLower() + QStringLiteral("..") + s.tag); },
            { 1, 0, 0, 0, 0, 0 } },
        { "empty entries around a tag", [&](Task &t) { t.setTagUidsStr(QStringLiteral("....") + s.tag + QStringLiteral("....")); },
            { 1, 0, 0, 0, 0, 0 } },
        { "a longer entry holding a tag's uid", [&](Task &t) { t.setTagUidsStr(s.tag + QStringLiteral("x..x") + s.subTag); },
            { 0, 0, 0, 0, 0, 0 } },
        { "two tags", [&](Task &t) { t.setTagUidsStr(s.subTag + QStringLiteral("..") + s.tag); },
            { 1, 1, 0, 0, 0, 0 } },
        { "in work, focused, unread and due today",
            [&](Task &t) {
                t.setStatus(TASK_STATUS::IN_WORK);
                t.setIsFocused(true);
                t.setIsReaded(false);
                t.setTermBegin(morning);
                t.setTermEnd(morning.addSecs(3600));
            },
            { 0, 0, 1, 1, 1, 1 } },
        { "a finished task in every list but its status",
            [&](Task &t) {
                t.setStatus(TASK_STATUS::COMPLETED);
                t.setIsFocused(true);
                t.setIsReaded(false);
                t.setTermBegin(morning);
                t.setTermEnd(morning.addSecs(3600));
            },
            { 0, 0, 0, 0, 0, 0 } },
    };
    // Snapshots are always built with finished tasks hidden. A one-row target reads the section
    // count; a row target reads its count, or -1 when the row is missing.
    auto counts = [&] {
        const NavigatorSnapshot snap = build(true);
        std::vector<int> out;
        for (const Target &target : targets) {
            if (target.uid.isEmpty()) {
                out.push_back(snap.counts.count(target.kind));
                continue;
            }
            const SDNavCellData *r = row(snap, target.kind, target.uid);
            out.push_back(r ? r->tasksCount : -1);
            // Every tag row still counts what its own query lists.
            if (r) {
                const auto top = cache->getTreeFromRootItemsUids(
                    uids(NavigatorSnapshot::rowTasksSql(target.kind, target.uid, true)), false);
                EXPECT_EQ(r->tasksCount, int(top.size())) << target.uid.toStdString();
            }
        }
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> before = counts();
        addTask(c.name, [&](Task &t) {
            // Set before the case's own setter runs, so a case can still make the task unread.
            // Otherwise every added task would also raise Unread.
            t.setIsReaded(true); // read unless the case says otherwise
            c.set(t);
        });
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        // The cache is reloaded before this snapshot, so the difference counts the new task. The
        // finished case expects no change anywhere because `counts` hides finished tasks.
        const std::vector<int> after = counts();
        for (size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(after[i] - before[i], c.added[i])
                << SDNavigatorSection::className(targets[i].kind).toStdString() << ' '
                << targets[i].uid.toStdString();
        }
    }
}

// The refresh's pass over every task reads through a connection of its own: a sync holding the
// shared queue neither delays the counts nor is kept waiting by them, and the counts include a
// task committed just before.
TEST_F(NavigatorCounts, ARefreshCountsWhileASyncHoldsTheSharedQueue)
{
    seed();
    // Turned on before `makeLogic`, so the header rows carry the counters that `inWorkCount`
    // reads. It gives -1 when there is no InWork header.
    settings->setValue(true, SETTINGS_KEY::showTaskNumbersInNavigator);
    makeLogic();
    const auto inWorkCount = [this] {
        const std::optional<int> header = logic->headerRow(NavSectionKind::InWork);
        return header ? logic->rows()[size_t(*header)].counter.toInt() : -1;
    };
    const int before = inWorkCount();
    addTask("started", [](Task &t) {
        t.setIsReaded(true);
        t.setStatus(TASK_STATUS::IN_WORK);
    });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    // The shared queue stays held for the rest of the test, while the refresh runs and is awaited.
    HeldQueue sync(*queue);
    logic->requestRefresh();
    // `waitUntil` returning false means the refresh never finished while the queue was held. That
    // fails here, before the count is read.
    ASSERT_TRUE(waitUntil([this] { return !logic->refreshPending(); }));
    EXPECT_EQ(inWorkCount(), before + 1);
}
