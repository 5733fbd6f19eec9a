/*
 * Checks one task node against the fixture's cache and database. It covers how updateTask merges a
 * map of column changes into a node, and how forNewTask builds a node from a record with or
 * without a database. It also checks that the node's overdue rule agrees with the flag the list
 * load computes in several time zones, and how folding, status switches and moves write task rows.
 * Most tests are tables run in a loop under SCOPED_TRACE, so a failing row is named in the output.
 * A trigger that raises ABORT stands in for a refused write, and the tests then check that the
 * node keeps its earlier state.
 */
#include "TaskCacheFixture.h"

#include "Core/Records/SDRecord.h"

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The merge table needs today's start to lie after kPast and not after kFuture: a termEnd of kPast
// leaves the node overdue, and one of kFuture does not.
const QDateTime kPast(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc());
const QDateTime kFuture(QDate(2024, 3, 20), QTime(10, 0), QTimeZone::utc());

// Adds filledNode, so every merge row starts from the same fully set node.
class TaskNodeTest : public TaskCacheFixture
{
protected:
    // A node with every merged field set to a known value.
    SDTaskListCellDataPtr filledNode()
    {
        // The node is built directly with uid "T" and id 7, so it is not in the cache and has no
        // parent link to begin with.
        auto n = std::make_shared<SDTaskListCellData>(QStringLiteral("T"), 7);
        // Most values are given as text, and the merge parses them: "2" becomes status 2, "60"
        // becomes time 60 and "3" becomes orderNew 3.0. The "kept" rows below compare against
        // these values, for example status 2, time 60, checkList "0\na", sharedAccess "s@x", and
        // comment "c", which makes getExistComment true.
        n->updateTask({ { "name", "old" }, { "status", "2" }, { "tagUidsStr", "t1" },
                          { "markerUid", "m1" }, { "projectUid", "p1" }, { "termBegin", kPast },
                          { "termEnd", kPast }, { "customerIsCurrentUser", "1" },
                          { "performerIsCurrentUser", "0" }, { "existPerformer", "1" },
                          { "seriesType", "1" }, { "isReaded", "1" }, { "isFocused", "1" },
                          { "isPerformerReaded", "1" }, { "inWorkTime", kPast }, { "time", "60" },
                          { "checkList", "0\na" }, { "plan", "600" }, { "sharedAccess", "s@x" },
                          { "collapsed", "1" }, { "comment", "c" }, { "customerEmail", "me@x" },
                          { "performerEmail", "p@x" }, { "orderNew", "3" } },
            *cache);
        // Set after the merge so that the "any merge" row can show that a later merge, even an
        // empty one, turns both marks back to unknown. One is true and one is false, so the reset
        // does not depend on the old value.
        n->seteExistMessages(true);
        n->setExistAttachments(false);
        return n;
    }
};

// One row of the merge table: a name for SCOPED_TRACE, the map handed to updateTask, and a check
// run on the merged node.
struct MergeCase
{
    const char *name;
    QVariantMap changes;
    // The check gets both the node and its cell data item, because some fields are read through
    // getters and others only through the item, such as termBegin, time, plan and isOverdue.
    std::function<void(const SDTaskListCellData &, const SDTaskListCellDataItem &)> expect;
};

// This is the value that marks a column as cleared. The rows tell it apart from a missing key and
// from a value that is not text.
QVariant nullMarker()
{
    return SDRecord::nullValue();
}

} // namespace

// Per key, the merge treats text, the null marker and other kinds of value differently. For
// example, status "5" gives 5, while the int 5 or "five" keeps 2. tagUidsStr given as 42 becomes
// absent, but time given as 90 keeps 60.
TEST_F(TaskNodeTest, MergeOfSynchronisedColumnsFollowsTheTablePerKey)
{
    // Values written as string literals are text. Bare numbers such as 5, 42, 0 or 3 are QVariant
    // ints, which is what the "not a text" rows test.
    const MergeCase cases[] = {
        { "name text", { { "name", "new" } }, [](auto &n, auto &) { EXPECT_EQ(n.getName(), "new"); } },
        { "name null marker: empty title", { { "name", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getName(), ""); } },
        { "status text", { { "status", "5" } }, [](auto &n, auto &) { EXPECT_EQ(n.getStatus(), 5); } },
        { "status not a text: kept", { { "status", 5 } }, [](auto &n, auto &) { EXPECT_EQ(n.getStatus(), 2); } },
        { "status text without a number: kept", { { "status", "five" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getStatus(), 2); } },
        { "tagUidsStr not a text: absent", { { "tagUidsStr", 42 } },
            [](auto &n, auto &) { EXPECT_EQ(n.getTags(), std::nullopt); } },
        { "markerUid null: absent", { { "markerUid", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getMarkerUid(), std::nullopt); } },
        { "projectUid text", { { "projectUid", "p2" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getProjectUid(), "p2"); } },
        { "term date given as text: absent", { { "termBegin", "2024-01-01 00:00:00" } },
            [](auto &, auto &i) { EXPECT_EQ(i.termBegin, std::nullopt); } },
        { "author term date", { { "customerTermEnd", kFuture } },
            [](auto &, auto &i) { EXPECT_EQ(i.customerTermEnd, kFuture); } },
        { "flag texts", { { "customerIsCurrentUser", "0" }, { "performerIsCurrentUser", "1" } },
            [](auto &n, auto &) {
                EXPECT_FALSE(n.getCustomerIsCurrentUser());
                EXPECT_TRUE(n.getPerformerIsCurrentUser());
            } },
        { "flag not a text: kept", { { "isReaded", 0 } }, [](auto &n, auto &) { EXPECT_TRUE(n.getIsReaded()); } },
        { "seriesType 0: no recurrence", { { "seriesType", "0" } },
            [](auto &, auto &i) { EXPECT_FALSE(i.isRepeatTask); } },
        { "time text without a whole number: absent", { { "time", "1.5" } },
            [](auto &, auto &i) { EXPECT_EQ(i.time, std::nullopt); } },
        { "time not a text: kept", { { "time", 90 } }, [](auto &, auto &i) { EXPECT_EQ(i.time, 60); } },
        { "plan text", { { "plan", "900" } }, [](auto &, auto &i) { EXPECT_EQ(i.plan, 900); } },
        { "checkList text", { { "checkList", "1\nx" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getCheckListString(), "1\nx"); } },
        { "checkList cleared on the server: cleared", { { "checkList", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getCheckListString(), std::nullopt); } },
        { "checkList of another kind: kept", { { "checkList", 3 } },
            [](auto &n, auto &) { EXPECT_EQ(n.getCheckListString(), "0\na"); } },
        { "sharedAccess absent from an update: kept", { { "name", "x" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getSharedAccess(), "s@x"); } },
        { "sharedAccess cleared: absent", { { "sharedAccess", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getSharedAccess(), std::nullopt); } },
        { "parentUid of an uncached task: uid only", { { "parentUid", "nope" } },
            [](auto &n, auto &) {
                // The stored parent uid is taken even though no cached task has it, and no parent
                // link is made.
                EXPECT_EQ(n.getParentUid(), "nope");
                EXPECT_EQ(n.getParent(), nullptr);
            } },
        { "parentUid null: top level", { { "parentUid", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getParentUid(), std::nullopt); } },
        { "collapsed 0", { { "collapsed", "0" } }, [](auto &n, auto &) { EXPECT_FALSE(n.getColapsed()); } },
        { "comment empty text: no comment", { { "comment", "" } },
            [](auto &n, auto &) { EXPECT_FALSE(n.getExistComment()); } },
        { "comment cleared (null marker): no comment", { { "comment", nullMarker() } },
            [](auto &n, auto &) { EXPECT_FALSE(n.getExistComment()); } },
        { "no comment key: kept", { { "name", "x" } }, [](auto &n, auto &) { EXPECT_TRUE(n.getExistComment()); } },
        { "any merge: message and file marks unknown", {},
            [](auto &, auto &i) {
                // An empty change map still clears both marks.
                EXPECT_EQ(i.existMessages, std::nullopt);
                EXPECT_EQ(i.existAttachments, std::nullopt);
            } },
        { "performerEmail not a text: absent", { { "performerEmail", nullMarker() } },
            [](auto &n, auto &) { EXPECT_EQ(n.getPerformerEmail(), std::nullopt); } },
        { "customerEmail text", { { "customerEmail", "new@x" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getCustomerEmail(), "new@x"); } },
        { "orderNew decimal text", { { "orderNew", "2.5" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getOrderNew(), 2.5); } },
        { "orderNew not a number: kept", { { "orderNew", "high" } },
            [](auto &n, auto &) { EXPECT_EQ(n.getOrderNew(), 3.0); } },
        { "column names in any letter case", { { "ExistPerformer", "0" }, { "ISFOCUSED", "0" } },
            [](auto &n, auto &) {
                // The keys differ only in letter case from the filled columns "existPerformer" and
                // "isFocused", yet they still overwrite them.
                EXPECT_FALSE(n.getExistPerformer());
                EXPECT_FALSE(n.getIsFocused());
            } },
        { "overdue recomputed with no key at all", {}, [](auto &, auto &i) { EXPECT_TRUE(i.isOverdue); } },
        { "overdue follows a merged status", { { "status", "1" } },
            [](auto &, auto &i) { EXPECT_FALSE(i.isOverdue); } },
        { "overdue follows a merged term", { { "termEnd", kFuture } },
            [](auto &, auto &i) { EXPECT_FALSE(i.isOverdue); } },
    };
    // Each row runs on its own node, so one row's merge cannot change what the next row sees.
    for (const MergeCase &row : cases) {
        SCOPED_TRACE(row.name);
        const SDTaskListCellDataPtr n = filledNode();
        n->updateTask(row.changes, *cache);
        // The item is taken after the merge, so derived fields such as isOverdue reflect the
        // merged values.
        row.expect(*n, n->getCellDataItem());
    }
}

// The merge looks the parent uid up in the cache and links to that node. It skips the link if the
// new parent already lies below the node.
TEST_F(TaskNodeTest, MergeLinksTheCachedParentButNeverIntoARing)
{
    auto a = makeNode(QStringLiteral("A"));
    auto b = makeNode(QStringLiteral("B"), QStringLiteral("A"));
    // After this, B is linked under A.
    cache->createTree({ a, b });

    auto fresh = std::make_shared<SDTaskListCellData>(QStringLiteral("N"), 3);
    // fresh is not cached, but its parent "A" is, so the merge links it to a.
    fresh->updateTask({ { "parentUid", "A" } }, *cache);
    EXPECT_EQ(fresh->getParent(), a);
    // The single child is B, so the merge set fresh's parent pointer without adding fresh to a's
    // children.
    EXPECT_EQ(a->children().size(), 1u); // only the weak link: children are the cache's work

    // Linking A under its own child B would close a ring. The uid is stored, but the link is not
    // made.
    a->updateTask({ { "parentUid", "B" } }, *cache); // B lies below A
    EXPECT_EQ(a->getParentUid(), "B");
    EXPECT_EQ(a->getParent(), nullptr);
    // With no parent link, the walk up finds no ancestors.
    EXPECT_TRUE(a->findAllParents().isEmpty());
}

// forNewTask builds a node from a new record. It looks up the performer's photo only when given a
// database, and only for a performer who is not the current user.
TEST_F(TaskNodeTest, NewTaskNodeTakesTheRecordValuesAndThePerformerPhotoOnlyWithADatabase)
{
    insertUser(QStringLiteral("u1"), QStringLiteral("perf@x.test"), QStringLiteral("Perf"));
    // The photo path is matched through the user u1, whose email equals the record's
    // performerEmail.
    exec(QStringLiteral("UPDATE UserPhotos SET pathToFile = 'u1.png' WHERE userUid = 'u1'"));

    SDRecord::ColumnValues record;
    record.put(QStringLiteral("uid"), QStringLiteral("NEW"));
    record.put(QStringLiteral("name"), QStringLiteral("Call"));
    record.put(QStringLiteral("status"), 0);
    record.put(QStringLiteral("comment"), QString());
    record.put(QStringLiteral("customerEmail"), QStringLiteral("me@x.test"));
    record.put(QStringLiteral("performerEmail"), QStringLiteral("perf@x.test"));
    record.put(QStringLiteral("existPerformer"), true);
    record.put(QStringLiteral("performerIsCurrentUser"), false);
    record.put(QStringLiteral("customerIsCurrentUser"), true);
    record.put(QStringLiteral("isReaded"), false);
    record.put(QStringLiteral("seriesType"), 2);
    record.put(QStringLiteral("orderNew"), 4.0);
    record.put(QStringLiteral("parentUid"), QStringLiteral("P"));
    record.put(QStringLiteral("termBegin"), kPast);
    record.put(QStringLiteral("termEnd"), kPast);

    // Today's start is passed in, so the overdue flag is computed against the same day the cache
    // uses.
    const QDateTime today = cache->startOfToday();
    // With a null database, forNewTask skips the photo lookup altogether.
    const auto withoutDb = SDTaskListCellData::forNewTask(record, 12, nullptr, today);
    const SDTaskListCellDataItem item = withoutDb->getCellDataItem();
    EXPECT_EQ(item.uid, "NEW");
    EXPECT_EQ(item.id, 12);
    // The record says isReaded false, but the built node reports it as read.
    EXPECT_TRUE(item.isReaded); // the creator has read it
    // A null QString comment gives existComment false.
    EXPECT_FALSE(item.existComment);
    // A nonzero seriesType, here 2, marks a repeating task.
    EXPECT_TRUE(item.isRepeatTask);
    // termEnd is kPast, before today's start, so the new task is overdue.
    EXPECT_TRUE(item.isOverdue);
    EXPECT_EQ(item.parentUid, "P");
    EXPECT_EQ(withoutDb->getOrderNew(), 4.0);
    EXPECT_EQ(item.performerImageFile, std::nullopt);

    // The same record, built with a database, finds the path stored for the performer's user.
    const auto withDb = queue->sync([&](Database &db) {
        return SDTaskListCellData::forNewTask(record, 12, &db, today);
    });
    EXPECT_EQ(withDb->getCellDataItem().performerImageFile, "u1.png");

    record.put(QStringLiteral("comment"), QStringLiteral("see notes"));
    // Once the performer is the current user, no photo is looked up even with a database.
    record.put(QStringLiteral("performerIsCurrentUser"), true);
    const auto mine = queue->sync([&](Database &db) {
        return SDTaskListCellData::forNewTask(record, 12, &db, today);
    });
    // A non-empty comment sets existComment.
    EXPECT_TRUE(mine->getExistComment());
    EXPECT_EQ(mine->getCellDataItem().performerImageFile, std::nullopt);
}

// For each zone, rows are stored with terms given relative to that zone's start of today and then
// loaded. The flag computed by the list SQL and the node's own taskIsOverdue must both match each
// row's expected value.
TEST_F(TaskNodeTest, OverdueTestIsTheListSqlRuleUnderEveryTimeZone)
{
    // One stored task. ownEndSecs and authorEndSecs place the end of the term; its begin is always
    // one hour earlier.
    struct OverdueRow
    {
        const char *uid;
        int status;
        bool mine;      // the user is the author
        bool performs;  // the user is the performer
        int ownEndSecs; // seconds from today's start; INT_MIN: no own term
        int authorEndSecs;
        bool expected;
    };
    // Marks a row with no own or author term; such rows leave those columns unset.
    constexpr int kNone = std::numeric_limits<int>::min();
    // The table shows these rules. An own term is overdue only if it ends strictly before today's
    // start: -1 gives true, 0 gives false. Statuses 1 and 7 are never overdue. Statuses 5 and 8
    // are not overdue for the performer of another user's task, but status 5 is overdue on the
    // user's own task. An author term counts for the performer and is overdue when it ends exactly
    // at the start. An author term on the user's own task is ignored.
    const OverdueRow rows[] = {
        { "own-ended-yesterday", 0, true, false, -1, kNone, true },
        { "own-ends-at-todays-start", 0, true, false, 0, kNone, false },
        { "own-ends-during-today", 0, true, false, 3600, kNone, false },
        { "completed", 1, true, false, -86400, kNone, false },
        { "cancelled", 7, true, false, -86400, kNone, false },
        { "ready-of-others-i-perform", 5, false, true, -86400, kNone, false },
        { "rejected-of-others-i-perform", 8, false, true, -86400, kNone, false },
        { "ready-of-my-own", 5, true, false, -86400, kNone, true },
        { "author-term-i-perform-ends-at-start", 0, false, true, kNone, 0, true },
        { "author-term-i-perform-ends-today", 0, false, true, kNone, 60, false },
        { "author-term-of-my-own-task-long-ago", 0, true, false, kNone, -864000, false },
        { "no-term", 0, false, true, kNone, kNone, false },
    };
    // The zones cover UTC, a European zone, the far east and far west of the date line, and a
    // half-hour offset.
    for (const char *zoneId : { "UTC", "Europe/Berlin", "Pacific/Kiritimati", "Pacific/Pago_Pago",
             "America/St_Johns" }) {
        SCOPED_TRACE(zoneId);
        clock.setTimeZone(QTimeZone(zoneId));
        // Clears the rows stored for the previous zone.
        exec(QStringLiteral("DELETE FROM Tasks"));
        const QDateTime start = cache->startOfToday();
        EXPECT_EQ(start.time(), QTime(0, 0));
        // startOfToday must be midnight of the clock's current date as seen in the zone that was
        // just set.
        EXPECT_EQ(start.date(), clock.now().toTimeZone(QTimeZone(zoneId)).date());
        for (const OverdueRow &r : rows) {
            TaskRow t { QString::fromLatin1(r.uid) };
            t.status = r.status;
            t.customerIsCurrentUser = r.mine;
            t.performerIsCurrentUser = r.performs;
            if (r.ownEndSecs != kNone) {
                // For example, ownEndSecs -1 ends the term one second before midnight, and its
                // begin falls at 22:59:59 the day before.
                t.termBegin = start.addSecs(r.ownEndSecs - 3600);
                t.termEnd = start.addSecs(r.ownEndSecs);
            }
            if (r.authorEndSecs != kNone) {
                t.customerTermBegin = start.addSecs(r.authorEndSecs - 3600);
                t.customerTermEnd = start.addSecs(r.authorEndSecs);
            }
            insertTask(t);
        }
        // Loading runs the list SQL, which fills isOverdue on each node.
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        for (const OverdueRow &r : rows) {
            SCOPED_TRACE(r.uid);
            const SDTaskListCellDataPtr n = node(QString::fromLatin1(r.uid));
            ASSERT_TRUE(n);
            EXPECT_EQ(n->getCellDataItem().isOverdue, r.expected) << "the list SQL";
            EXPECT_EQ(n->taskIsOverdue(*cache), r.expected) << "the node";
        }
    }
}

// Folding and status switches update the task row and its usn columns. When a write is refused,
// the node keeps its old state and the method reports failure.
TEST_F(TaskNodeTest, FoldingAndStatusSwitchWriteTheRowAndFailuresLeaveTheNode)
{
    insertTask({ QStringLiteral("F") });
    // Makes sure F starts out unfolded when it is loaded.
    exec(QStringLiteral("UPDATE Tasks SET collapsed = 0"));
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    const SDTaskListCellDataPtr f = node(QStringLiteral("F"));
    const auto column = [&](const char *name) {
        return value(QStringLiteral("select %1 from Tasks where uid = 'F'").arg(QLatin1String(name)));
    };

    ASSERT_FALSE(f->getColapsed());
    // expand on a node that is already unfolded returns true and writes nothing, so collapsedUsn
    // stays 0.
    ASSERT_TRUE(f->expand(*cache)); // already unfolded: nothing written
    EXPECT_EQ(column("collapsedUsn").toInt(), 0);
    // switchColapsed returns the new state and writes it to the row. Each write raises
    // collapsedUsn, so two switches leave it at 2.
    EXPECT_EQ(f->switchColapsed(*cache), true);
    EXPECT_EQ(column("collapsed").toInt(), 1);
    EXPECT_EQ(f->switchColapsed(*cache), false);
    EXPECT_EQ(column("collapsed").toInt(), 0);
    EXPECT_EQ(column("collapsedUsn").toInt(), 2);

    // usn is set to 5 so the next check can show that a status switch writes usn back to 0.
    exec(QStringLiteral("UPDATE Tasks SET usn = 5"));
    ASSERT_TRUE(f->switchStatus(*cache)); // the author completes it
    EXPECT_EQ(f->getStatus(), 1);
    EXPECT_EQ(column("status").toInt(), 1);
    EXPECT_EQ(column("statusUsn").toInt(), 1);
    EXPECT_EQ(column("usn").toInt(), 0);

    // From here on, every update of Tasks aborts.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Tasks BEGIN "
                        "SELECT RAISE(ABORT, 'refused'); END"));
    // The refused write leaves the node at status 1.
    EXPECT_FALSE(f->switchStatus(*cache));
    EXPECT_EQ(f->getStatus(), 1);
    // A failed fold reports std::nullopt rather than a state, and the node stays unfolded.
    EXPECT_EQ(f->switchColapsed(*cache), std::nullopt);
    EXPECT_FALSE(f->getColapsed());
    // setupColapsed also fails, and the row's status is unchanged.
    EXPECT_FALSE(f->setupColapsed(1, *cache));
    EXPECT_EQ(column("status").toInt(), 1);
}

// What switchStatus does depends on whether the user is the author, the performer or neither. Both
// the node and the row must end at the expected status.
TEST_F(TaskNodeTest, StatusSwitchFollowsTheUsersRole)
{
    struct RoleCase
    {
        const char *uid;
        bool mine;
        bool performs;
        int status;
        bool changed;
        int after;
    };
    // For the author, 7 becomes 1, 1 becomes 0, and 3 does not change. For the performer, 2
    // becomes 5, 5 becomes 0, and 1 does not change. When the user is neither, nothing changes.
    const RoleCase cases[] = {
        { "author-note", true, false, 3, false, 3 },
        { "author-cancelled", true, false, 7, true, 1 },
        { "author-completed", true, false, 1, true, 0 },
        { "performer-in-work", false, true, 2, true, 5 },
        { "performer-ready", false, true, 5, true, 0 },
        { "performer-completed", false, true, 1, false, 1 },
        { "neither", false, false, 0, false, 0 },
    };
    for (const RoleCase &c : cases) {
        TaskRow t { QString::fromLatin1(c.uid) };
        t.customerIsCurrentUser = c.mine;
        t.performerIsCurrentUser = c.performs;
        t.status = c.status;
        insertTask(t);
    }
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(c.uid);
        const SDTaskListCellDataPtr n = node(QString::fromLatin1(c.uid));
        EXPECT_EQ(n->switchStatus(*cache), c.changed);
        EXPECT_EQ(n->getStatus(), c.after);
        EXPECT_EQ(value(QStringLiteral("select status from Tasks where uid = ?"), { n->getUid() }).toInt(),
            c.after);
    }
    // A node made in memory has no row to write, so the switch fails.
    EXPECT_FALSE(makeNode(QStringLiteral("inline"))->switchStatus(*cache)); // no row id
}

// Moves rewrite parentUid and orderNew in the rows inside one transaction. They do not relink the
// cached tree.
TEST_F(TaskNodeTest, DatabaseMovesWriteOrdersInOneTransaction)
{
    insertTask({ QStringLiteral("G") });
    TaskRow p { QStringLiteral("P"), QStringLiteral("G") };
    p.orderNew = 5;
    // P sits under G with orderNew 5, and K sits under P with orderNew 1. A, B and C start at the
    // top level.
    insertTask(p);
    TaskRow k { QStringLiteral("K"), QStringLiteral("P") };
    k.orderNew = 1;
    insertTask(k);
    for (const char *uid : { "A", "B", "C" })
        insertTask({ QString::fromLatin1(uid) });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    const auto order = [&](const char *uid) {
        return value(QStringLiteral("select orderNew from Tasks where uid = ?"), { QString::fromLatin1(uid) })
            .toDouble();
    };

    // At the top, each task lands above the one before: the last of the list shows first.
    ASSERT_TRUE(node("P")->addSubtasksAndReorder({ node("A"), node("B"), node("C") }, *cache));
    // Each moved row is also marked with parentUidUsn 1, orderNewUsn 1 and usn 0, as the count
    // below checks.
    EXPECT_EQ(order("A"), 0.0);
    EXPECT_EQ(order("B"), -1.0);
    EXPECT_EQ(order("C"), -2.0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where parentUid = 'P' and "
                                   "parentUidUsn = 1 and orderNewUsn = 1 and usn = 0"))
                  .toInt(),
        3);
    // The cached P still has only K as a child; A, B and C are moved in the rows only.
    EXPECT_TRUE(node("P")->children().size() == 1); // rows only: the tree follows the sync

    // All or nothing: one refused row keeps every row as it was.
    exec(QStringLiteral("CREATE TRIGGER refuseB BEFORE UPDATE ON Tasks WHEN NEW.uid = 'B' BEGIN "
                        "SELECT RAISE(ABORT, 'refused'); END"));
    // addingTasksToBottom affects where the later moveToParent places K.
    setHideCompleted(false);
    settings->setValue(true, SETTINGS_KEY::addingTasksToBottom);
    // The trigger refuses only B's row, yet A's row also keeps its parent P and order 0, so the
    // whole transaction was rolled back.
    EXPECT_FALSE(node("G")->addSubtasksAndReorder({ node("A"), node("B") }, *cache));
    EXPECT_EQ(value(QStringLiteral("select parentUid from Tasks where uid = 'A'")).toString(), "P");
    EXPECT_EQ(order("A"), 0.0);
    exec(QStringLiteral("DROP TRIGGER refuseB"));

    // One level up: K becomes G's last child (the setting is on) and takes the new order.
    ASSERT_TRUE(node("K")->moveToParent(*cache));
    EXPECT_EQ(value(QStringLiteral("select parentUid from Tasks where uid = 'K'")).toString(), "G");
    // After the earlier moves, G's only child row is P, with orderNew 5. K is placed after it with
    // 5 + 1 = 6.
    EXPECT_EQ(order("K"), 6.0);
    EXPECT_EQ(node("K")->getOrderNew(), 6.0);
    // G has no parent, so there is no level to move up to.
    EXPECT_FALSE(node("G")->moveToParent(*cache)); // already at the top
}

TEST_F(TaskNodeTest, CheckListProgressAndCompletionByRole)
{
    auto n = makeNode(QStringLiteral("T"));
    // With no checklist, and with an empty one, the progress is std::nullopt.
    EXPECT_EQ(n->getCheckList(), std::nullopt);
    n->setCheckList(QStringLiteral(""));
    EXPECT_EQ(n->getCheckList(), std::nullopt);
    // Entries are separated by blank lines, and each entry is a flag line followed by text. The
    // result 2/5 fits only one reading: the entry "x", which has no 0/1 flag, is not counted, and
    // "1\r\nc" counts as done. That gives a and c done out of a, b, c, d and e.
    n->setCheckList(QStringLiteral("1\na\n\n0\nb\n\n1\r\nc\n\n0\nd\n\nx\n\n0\ne"));
    EXPECT_EQ(n->getCheckList(), "2/5");

    struct Completion
    {
        int status;
        bool performs;
        bool complete;
    };
    // Statuses 1 and 7 are complete whatever the role. Statuses 5 and 8 are complete only when the
    // user performs the task. Statuses 0, 3 and 2 are never complete.
    for (const Completion &c : { Completion { 1, false, true }, Completion { 7, false, true },
             Completion { 5, false, false }, Completion { 5, true, true }, Completion { 8, true, true },
             Completion { 8, false, false }, Completion { 0, true, false }, Completion { 3, true, false },
             Completion { 2, true, false } }) {
        SCOPED_TRACE(c.status);
        n->setPerformer(true, c.performs, QStringLiteral("p@x"));
        n->setStatus(c.status);
        EXPECT_EQ(n->isComplete(), c.complete);
    }

    // setFocus() with no argument toggles the focus. setFocus(true) sets it, so calling it twice
    // still leaves the task focused.
    n->setFocus();
    EXPECT_TRUE(n->getIsFocused());
    n->setFocus();
    EXPECT_FALSE(n->getIsFocused());
    n->setFocus(true);
    n->setFocus(true);
    EXPECT_TRUE(n->getIsFocused());
    // With no argument, setIsReaded marks the task as read. An explicit false clears the mark.
    n->setIsReaded();
    EXPECT_TRUE(n->getIsReaded());
    n->setIsReaded(false); // the record's own value
    EXPECT_FALSE(n->getIsReaded());
}
