// The task list's writes: order values, status, titles, new tasks, drops, paste and delete, each
// checked against the stored rows and the task cache.

#include "TaskListFixture.h"

#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/Task.h"
#include "ViewControllers/TaskList/TaskListEdits.h"

#include <cmath>
#include <limits>

namespace velmora::test {
namespace {

using S = DragNDropDropedState;

// Adds helpers that read the stored order of one level straight from the database, and a task's
// parent as the cache sees it. Tests compare these with what each TaskListEdits call returns.
class TaskListEditsTest : public TaskListFixture
{
protected:
    // Each call builds a fresh TaskListEdits over the fixture's cache and database, taken from
    // makeServices().context.
    TaskListEdits edits() { return TaskListEdits(makeServices().context); }

    // The uids under `parent` (none: the top level) in stored order.
    QStringList childrenOf(const std::optional<QString> &parent)
    {
        // Runs on the database queue and waits for the result. The top level needs its own query
        // because "parentUid = ?" never matches NULL in SQL; only "is null" does.
        const Result<Rows> rows = queue->sync([&](Database &db) {
            return parent ? db.fetchAll(QStringLiteral("select uid from Tasks where parentUid = ? "
                                                       "order by orderNew"),
                                { *parent })
                          : db.fetchAll(QStringLiteral("select uid from Tasks where parentUid is "
                                                       "null order by orderNew"));
        });
        QStringList out;
        for (const Row &row : rows.value())
            out << row.value(0).toString();
        return out;
    }

    // The stored order values of a level are all different.
    void expectDistinctOrders(const std::optional<QString> &parent)
    {
        QSet<double> seen;
        for (const QString &uid : childrenOf(parent))
            EXPECT_TRUE(!seen.contains(orderOf(uid))) << uid.toStdString() << " shares its order";
        for (const QString &uid : childrenOf(parent))
            seen.insert(orderOf(uid));
    }

    // Returns an empty string both for a missing node and for a top-level one, so tests compare
    // against QString() for either case.
    QString cachedParent(const QString &uid)
    {
        const SDTaskListCellDataPtr node = cache->getUnsafeTaskData(uid);
        return node && node->getParent() ? node->getParent()->getUid() : QString();
    }
};

// ---- order values ----

TEST_F(TaskListEditsTest, DropsLandStrictlyBetweenTheirNeighbours)
{
    struct Case
    {
        const char *name;
        QStringList dragged;
        TaskListDropTarget target;
        QStringList topLevelAfter;
    };
    // Builds a drop target from a drop state and the uids of the rows above and below the gap.
    const auto target = [](S state, std::optional<QString> above, std::optional<QString> below) {
        TaskListDropTarget t;
        t.state = state;
        t.aboveUid = std::move(above);
        t.belowUid = std::move(below);
        return t;
    };
    // A to D start at orders 1 to 4. For example, C dropped between A (1.0) and B (2.0) must land
    // strictly between 1 and 2, which gives A, C, B, D.
    const Case cases[] = {
        { "between two rows", { "C" }, target(S::betweenParents, "A", "B"), { "A", "C", "B", "D" } },
        { "to the top", { "C" }, target(S::inTop, std::nullopt, "A"), { "C", "A", "B", "D" } },
        { "to the bottom", { "A" }, target(S::inBottom, "D", std::nullopt), { "B", "C", "D", "A" } },
        { "two rows keep their dragged order", { "D", "C" }, target(S::betweenParents, "A", "B"),
            { "A", "D", "C", "B" } },
        { "just below itself changes nothing of the order", { "B" },
            target(S::betweenParents, "B", "C"), { "A", "B", "C", "D" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied table and a reloaded cache, so orders written by the
        // previous case can't leak in.
        exec(QStringLiteral("delete from Tasks"));
        insertTask(QStringLiteral("A"), { { "orderNew", 1.0 } });
        insertTask(QStringLiteral("B"), { { "orderNew", 2.0 } });
        insertTask(QStringLiteral("C"), { { "orderNew", 3.0 } });
        insertTask(QStringLiteral("D"), { { "orderNew", 4.0 } });
        loadCache();
        // A null list means no data source's defaults apply to the drop.
        const TaskListEditOutcome outcome = edits().drop(c.dragged, c.target, nullptr);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(childrenOf(std::nullopt), c.topLevelAfter);
        expectDistinctOrders(std::nullopt);
        // The node follows the row.
        for (const QString &uid : c.dragged)
            EXPECT_EQ(cache->getUnsafeTaskData(uid)->getOrderNew(), orderOf(uid));
    }
}

// Z leaves its parent Y and goes to the top level. It lands between X (1.0), the top-level
// ancestor of the row above, and Y (5.0).
TEST_F(TaskListEditsTest, ADropBesideRowsOfAnotherLevelSortsWithTheRowAbove)
{
    // A search shows S (a subtask of X) and Y at its top level; Z dropped between them.
    insertTask(QStringLiteral("X"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("S"), { { "orderNew", 3.0 }, { "parentUid", "X" } });
    insertTask(QStringLiteral("Y"), { { "orderNew", 5.0 } });
    insertTask(QStringLiteral("Z"), { { "orderNew", 10.0 }, { "parentUid", "Y" } });
    loadCache();
    TaskListDropTarget t;
    t.state = S::betweenParents;
    t.aboveUid = QStringLiteral("S");
    t.belowUid = QStringLiteral("Y");
    ASSERT_TRUE(edits().drop({ QStringLiteral("Z") }, t, nullptr).ok);
    EXPECT_TRUE(column(QStringLiteral("Z"), "parentUid").isNull());
    EXPECT_EQ(childrenOf(std::nullopt), QStringList({ "X", "Z", "Y" }));
    EXPECT_GT(orderOf(QStringLiteral("Z")), 1.0);
    EXPECT_LT(orderOf(QStringLiteral("Z")), 5.0);
}

TEST_F(TaskListEditsTest, NeighboursWithNoRoomBetweenThemAreRenumbered)
{
    // 1e12 and the next double above it: no double lies strictly between.
    const double low = 1e12;
    const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
    insertTask(QStringLiteral("X"), { { "orderNew", low } });
    insertTask(QStringLiteral("Y"), { { "orderNew", high } });
    // Because no double exists between X and Y, the drop has to give the level new values. The
    // checks hold only to strict order, not to particular numbers.
    insertTask(QStringLiteral("Z"), { { "orderNew", 5e12 } });
    loadCache();
    TaskListDropTarget t;
    t.state = S::betweenParents;
    t.aboveUid = QStringLiteral("X");
    t.belowUid = QStringLiteral("Y");
    ASSERT_TRUE(edits().drop({ QStringLiteral("Z") }, t, nullptr).ok);
    EXPECT_EQ(childrenOf(std::nullopt), QStringList({ "X", "Z", "Y" }));
    EXPECT_LT(orderOf(QStringLiteral("X")), orderOf(QStringLiteral("Z")));
    EXPECT_LT(orderOf(QStringLiteral("Z")), orderOf(QStringLiteral("Y")));
}

TEST_F(TaskListEditsTest, KeyboardMovesIndentAndOutdent)
{
    insertTask(QStringLiteral("A"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("B"), { { "orderNew", 2.0 } });
    insertTask(QStringLiteral("C"), { { "orderNew", 3.0 } });
    insertTask(QStringLiteral("A1"), { { "orderNew", 3.0 }, { "parentUid", "A" } });
    insertTask(QStringLiteral("A2"), { { "orderNew", 7.0 }, { "parentUid", "A" } });
    insertTask(QStringLiteral("F"), { { "orderNew", 2.5 } });
    // Setting the customer to another address makes F another author's task. F sits at 2.5,
    // between B and C.
    exec(QStringLiteral("update Tasks set customerIsCurrentUser = 0, customerEmail = ? where uid = 'F'"),
        { QString::fromLatin1(kOther) });
    loadCache();

    // Up: just above the sibling above; down: just below the one below.
    ASSERT_TRUE(edits().moveNextTo(QStringLiteral("C"), QStringLiteral("F"), true).ok);
    EXPECT_EQ(childrenOf(std::nullopt), QStringList({ "A", "B", "C", "F" }));
    ASSERT_TRUE(edits().moveNextTo(QStringLiteral("A"), QStringLiteral("B"), false).ok);
    EXPECT_EQ(childrenOf(std::nullopt), QStringList({ "B", "A", "C", "F" }));
    expectDistinctOrders(std::nullopt);

    // Indent under a task with subtasks at 3 and 7: the last one, at 8.
    ASSERT_TRUE(edits().indent(QStringLiteral("C"), QStringLiteral("A")).ok);
    EXPECT_EQ(column(QStringLiteral("C"), QStringLiteral("parentUid")).toString(), "A");
    EXPECT_EQ(orderOf(QStringLiteral("C")), 8.0);
    EXPECT_EQ(cachedParent(QStringLiteral("C")), "A");
    // Under a task without subtasks: 1.
    ASSERT_TRUE(edits().indent(QStringLiteral("A"), QStringLiteral("B")).ok);
    EXPECT_EQ(orderOf(QStringLiteral("A")), 1.0);

    // Outdent: right after the former parent, strictly before its next sibling.
    ASSERT_TRUE(edits().outdent(QStringLiteral("C")).ok); // out of A, into B's children
    EXPECT_EQ(childrenOf(QStringLiteral("B")), QStringList({ "A", "C" }));
    ASSERT_TRUE(edits().outdent(QStringLiteral("C")).ok); // out of B, to the top level
    EXPECT_EQ(childrenOf(std::nullopt), QStringList({ "B", "C", "F" }));
    EXPECT_GT(orderOf(QStringLiteral("C")), orderOf(QStringLiteral("B")));
    EXPECT_LT(orderOf(QStringLiteral("C")), orderOf(QStringLiteral("F")));
    EXPECT_EQ(cachedParent(QStringLiteral("C")), QString());

    // A top-level task has no level to leave; another author's task moves nowhere.
    EXPECT_FALSE(edits().outdent(QStringLiteral("B")).changed);
    const double before = orderOf(QStringLiteral("F"));
    // F is another author's task, so the move is refused with a message and F's stored order stays
    // the same.
    const TaskListEditOutcome foreign = edits().moveNextTo(QStringLiteral("F"), QStringLiteral("C"), true);
    EXPECT_FALSE(foreign.ok);
    EXPECT_FALSE(foreign.message.isEmpty());
    EXPECT_EQ(orderOf(QStringLiteral("F")), before);
    EXPECT_FALSE(edits().indent(QStringLiteral("F"), QStringLiteral("C")).ok);
    EXPECT_TRUE(column(QStringLiteral("F"), QStringLiteral("parentUid")).isNull());
}

// ---- status ----

TEST_F(TaskListEditsTest, StatusChanges)
{
    using T = TASK_STATUS;
    // The author completes: own subtasks at every depth follow, another author's does not.
    insertTask(QStringLiteral("P"));
    // S1 and S11 form an own chain under P at two depths. SF is under P too, but its performer is
    // another user.
    insertTask(QStringLiteral("S1"), { { "parentUid", "P" } });
    insertTask(QStringLiteral("S11"), { { "parentUid", "S1" } });
    insertForeignTask(QStringLiteral("SF"), { { "parentUid", "P" }, { "performerEmail", kOther },
                                               { "performerIsCurrentUser", 0 } });
    loadCache();
    // One completion covers P and its own subtasks, and is reported as a single "task_complete"
    // event marked multi.
    TaskListEditOutcome done = edits().setStatus(QStringLiteral("P"), T::COMPLETED, false);
    ASSERT_TRUE(done.ok);
    EXPECT_TRUE(done.playDone);
    ASSERT_EQ(done.events.size(), 1u);
    EXPECT_EQ(done.events[0].name, "task_complete");
    EXPECT_EQ(done.events[0].additional, "multi");
    EXPECT_TRUE(done.events[0].multi);
    EXPECT_EQ(column(QStringLiteral("P"), "status").toInt(), 1);
    EXPECT_FALSE(column(QStringLiteral("P"), "completeTime").isNull());
    EXPECT_EQ(column(QStringLiteral("S1"), "status").toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("S11"), "status").toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("SF"), "status").toInt(), 0) << "not the user's to change";
    EXPECT_EQ(cache->getUnsafeTaskData(QStringLiteral("P"))->getStatus(), 1);

    // The same status again writes nothing.
    const QVariant usn = column(QStringLiteral("P"), "statusUsn");
    const TaskListEditOutcome again = edits().setStatus(QStringLiteral("P"), T::COMPLETED, false);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.events.empty());
    EXPECT_EQ(column(QStringLiteral("P"), "statusUsn"), usn);

    // Work time: 90.7 seconds in work count as 90.
    insertTask(QStringLiteral("W"), { { "time", 10 } });
    loadCache();
    ASSERT_TRUE(edits().setStatus(QStringLiteral("W"), T::IN_WORK, false).ok);
    EXPECT_FALSE(column(QStringLiteral("W"), "inWorkTime").isNull());
    clock.setNow(clock.now().addMSecs(90700));
    ASSERT_TRUE(edits().setStatus(QStringLiteral("W"), T::PAUSED, false).ok);
    EXPECT_EQ(column(QStringLiteral("W"), "time").toInt(), 100);
    EXPECT_TRUE(column(QStringLiteral("W"), "inWorkTime").isNull());

    // A performer may not complete another author's task, only hand it in as ready.
    insertForeignTask(QStringLiteral("G"));
    loadCache();
    const TaskListEditOutcome refused = edits().setStatus(QStringLiteral("G"), T::COMPLETED, false);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(column(QStringLiteral("G"), "status").toInt(), 0);
    const TaskListEditOutcome ready = edits().setStatus(QStringLiteral("G"), T::READY, true);
    ASSERT_TRUE(ready.ok);
    EXPECT_TRUE(ready.events.empty());
    EXPECT_TRUE(ready.structureChanged) << "finished tasks leave a list that hides them";
    EXPECT_EQ(column(QStringLiteral("G"), "status").toInt(), 5);
}

// A status chosen just before quitting is stored: the quit path's drain waits for the list's
// queued edit, nothing else waits for the list's worker.
TEST_F(TaskListEditsTest, QuittingRightAfterAnEditStoresIt)
{
    // The status change goes through the shown list, not through edits(). The drain has a
    // 10-second limit, so a list write that never reaches the drain fails the assert rather than
    // hanging.
    insertTask(QStringLiteral("t"));
    loadCache();
    ASSERT_TRUE(show(allTasks()));
    active()->setStatus(QStringLiteral("t"), TASK_STATUS::COMPLETED);
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(column(QStringLiteral("t"), "status").toInt(), 1);
}

TEST_F(TaskListEditsTest, AFinishedRecurringTaskGetsItsNextOccurrence)
{
    struct Case
    {
        const char *name;
        bool author;
        TASK_STATUS status;
        bool nextOccurrence;
    };
    const Case cases[] = {
        { "cancelled by its author", true, TASK_STATUS::CANCELLED, true },
        { "completed by its author", true, TASK_STATUS::COMPLETED, true },
        { "ready from its performer", false, TASK_STATUS::READY, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Tasks"));
        // The author flag decides whether the customer is the user or someone else. The performer
        // is always the user.
        Task task(QStringLiteral("R"), QStringLiteral("Every day"),
            QString::fromLatin1(c.author ? kMe : kOther));
        task.setCustomerIsCurrentUser(c.author);
        task.setPerformerEmail(QString::fromLatin1(kMe));
        task.setPerformerIsCurrentUser(true);
        SDSeriesDTO rule;
        // A daily rule on a task dated 5 March, so a finished occurrence has a next one.
        rule.setAfterCount(1, VLTaskSeriesAfterType::EveryDay);
        task.setSeriesDto(rule);
        task.setTerm(utcAt(2024, 3, 5, 9), utcAt(2024, 3, 5, 10));
        ASSERT_TRUE(task.insertToDB(*queue));
        loadCache();
        const TaskListEditOutcome outcome = edits().setStatus(QStringLiteral("R"), c.status, false);
        ASSERT_TRUE(outcome.ok);
        // When a next occurrence is made, the table holds two rows: R starts again at status 0,
        // and one other row keeps the chosen finishing status.
        const int tasks = value(QStringLiteral("select count(*) from Tasks")).toInt();
        EXPECT_EQ(tasks, c.nextOccurrence ? 2 : 1);
        if (c.nextOccurrence) {
            EXPECT_EQ(column(QStringLiteral("R"), "status").toInt(), 0) << "starts again";
            EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where uid <> 'R' and status = ?"),
                          { taskStatusRaw(c.status) })
                          .toInt(),
                1);
        } else {
            EXPECT_EQ(column(QStringLiteral("R"), "status").toInt(), taskStatusRaw(c.status));
        }
    }
}

// ---- titles ----

TEST_F(TaskListEditsTest, Renames)
{
    insertTask(QStringLiteral("A"), { { "name", "Old" } });
    insertForeignTask(QStringLiteral("F"), { { "name", "Theirs" } });
    loadCache();

    // Spaces around are kept as typed; the lower-case copy follows.
    ASSERT_TRUE(edits().rename(QStringLiteral("A"), QStringLiteral("  New Name ")).ok);
    // The name is stored exactly as typed. Only name_lc is lower-cased, and the rename sets usn to
    // 0.
    EXPECT_EQ(column(QStringLiteral("A"), "name").toString(), "  New Name ");
    EXPECT_EQ(column(QStringLiteral("A"), "name_lc").toString(), "  new name ");
    EXPECT_EQ(column(QStringLiteral("A"), "usn").toInt(), 0);
    EXPECT_EQ(cache->getUnsafeTaskData(QStringLiteral("A"))->getName(), "  New Name ");

    // White space only writes nothing and shows the stored title again.
    const TaskListEditOutcome blank = edits().rename(QStringLiteral("A"), QStringLiteral("   "));
    EXPECT_FALSE(blank.changed);
    EXPECT_EQ(blank.restoredName, QStringLiteral("  New Name "));

    // Someone else's task is refused and keeps its title.
    const TaskListEditOutcome foreign = edits().rename(QStringLiteral("F"), QStringLiteral("Mine now"));
    EXPECT_FALSE(foreign.ok);
    EXPECT_FALSE(foreign.message.isEmpty());
    EXPECT_EQ(foreign.restoredName, QStringLiteral("Theirs"));
    EXPECT_EQ(column(QStringLiteral("F"), "name").toString(), "Theirs");
    EXPECT_EQ(cache->getUnsafeTaskData(QStringLiteral("F"))->getName(), "Theirs");

    // A temporary subtask becomes a normal task once named.
    const TaskListEditOutcome added = edits().addSubtask(QStringLiteral("A"));
    ASSERT_TRUE(added.selectUid);
    EXPECT_EQ(column(*added.selectUid, "isTempEntity").toInt(), 1);
    ASSERT_TRUE(edits().rename(*added.selectUid, QStringLiteral("Named")).ok);
    EXPECT_EQ(column(*added.selectUid, "isTempEntity").toInt(), 0);
}

// ---- new tasks ----

TEST_F(TaskListEditsTest, NewTasksTakeTheirPlaceAndTheListsDefaults)
{
    // The project row is written directly, so the cache is reloaded to see it.
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail) VALUES ('PRJ', 'Home', ?)"),
        { QString::fromLatin1(kMe) });
    loadCache();
    const auto project
        = std::make_shared<SDDataSourceFromProject>(QStringLiteral("PRJ"), QStringLiteral("Home"),
            makeServices().context);

    // In an empty account: 1; then first (smallest - 1) or last (largest + 1).
    TaskListEditOutcome first = edits().saveNewTask(QStringLiteral("  two spaces"), std::nullopt,
        project.get());
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(first.selectUid);
    EXPECT_EQ(orderOf(*first.selectUid), 1.0);
    EXPECT_EQ(column(*first.selectUid, "name").toString(), "  two spaces");
    EXPECT_EQ(column(*first.selectUid, "projectUid").toString(), "PRJ");
    EXPECT_TRUE(cache->getUnsafeTaskData(*first.selectUid));
    // Adding on top gives smallest minus one: 1 - 1 = 0. After the setting flips, adding at the
    // bottom gives largest plus one: 1 + 1 = 2.
    const TaskListEditOutcome top = edits().saveNewTask(QStringLiteral("top"), std::nullopt, nullptr);
    EXPECT_EQ(orderOf(*top.selectUid), 0.0);
    settings->setValue(true, SETTINGS_KEY::addingTasksToBottom);
    const TaskListEditOutcome bottom = edits().saveNewTask(QStringLiteral("bottom"), std::nullopt, nullptr);
    EXPECT_EQ(orderOf(*bottom.selectUid), 2.0);
    // The fourth own task counts the third.
    const TaskListEditOutcome fourth = edits().saveNewTask(QStringLiteral("4"), std::nullopt, nullptr);
    QStringList names;
    for (const auto &e : fourth.events)
        names << e.name + QLatin1Char(' ') + e.additional;
    EXPECT_EQ(names, QStringList({ "add_task 3", "add_task multi" }));

    // Blank names make nothing.
    const int before = value(QStringLiteral("select count(*) from Tasks")).toInt();
    // Spaces and a newline count as blank, so no row is added.
    EXPECT_FALSE(edits().saveNewTask(QStringLiteral("  \n"), std::nullopt, nullptr).changed);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), before);
}

TEST_F(TaskListEditsTest, AFailedInsertLeavesNoNode)
{
    loadCache();
    // The trigger aborts every insert into Tasks. The test expects the cache to be left without
    // the node the save would have made.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Tasks BEGIN SELECT RAISE(ABORT, "
                        "'disk full'); END"));
    const int cached = cache->taskCount();
    const TaskListEditOutcome outcome
        = edits().saveNewTask(QStringLiteral("Keep me"), std::nullopt, nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_EQ(cache->taskCount(), cached);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 0);
}

TEST_F(TaskListEditsTest, SubtasksOfADelegatedTaskGoToItsPerformer)
{
    insertTask(QStringLiteral("MINE"));
    // GIVEN is delegated to another performer, belongs to project PRJ and is collapsed. Its new
    // subtask should take over those values.
    insertTask(QStringLiteral("GIVEN"), { { "performerEmail", kOther }, { "performerIsCurrentUser", 0 },
                                           { "projectUid", "PRJ" }, { "collapsed", 1 } });
    loadCache();
    const TaskListEditOutcome own = edits().addSubtask(QStringLiteral("MINE"));
    ASSERT_TRUE(own.selectUid);
    EXPECT_EQ(column(*own.selectUid, "performerEmail").toString(), QString::fromLatin1(kMe));
    EXPECT_EQ(column(*own.selectUid, "isTempEntity").toInt(), 1);
    // Own subtask rows start as temporary, with usn 1.
    EXPECT_EQ(column(*own.selectUid, "usn").toInt(), 1);
    const TaskListEditOutcome given = edits().addSubtask(QStringLiteral("GIVEN"));
    ASSERT_TRUE(given.selectUid);
    EXPECT_EQ(column(*given.selectUid, "performerEmail").toString(), QString::fromLatin1(kOther));
    EXPECT_EQ(column(*given.selectUid, "performerIsCurrentUser").toInt(), 0);
    EXPECT_EQ(column(*given.selectUid, "projectUid").toString(), "PRJ");
    EXPECT_EQ(column(QStringLiteral("GIVEN"), "collapsed").toInt(), 0) << "the parent opens";
    EXPECT_EQ(cachedParent(*given.selectUid), "GIVEN");
}

// ---- drops ----

TEST_F(TaskListEditsTest, DropsIntoTasksAndTheirRefusals)
{
    // P has P1 (1.0) and P2 (2.0). The top level holds P (1.0), Q (2.0) and F (3.0), where F is
    // another author's task.
    insertTask(QStringLiteral("P"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("P1"), { { "orderNew", 1.0 }, { "parentUid", "P" } });
    insertTask(QStringLiteral("P2"), { { "orderNew", 2.0 }, { "parentUid", "P" } });
    insertTask(QStringLiteral("Q"), { { "orderNew", 2.0 } });
    insertForeignTask(QStringLiteral("F"), { { "orderNew", 3.0 } });
    loadCache();
    TaskListDropTarget onto;
    onto.state = S::inTask;

    // Onto a task: its first child (addingTasksToBottom off).
    onto.parentUid = QStringLiteral("P");
    // Q moves from the top level into P. With addingTasksToBottom off it becomes P's first child,
    // ahead of P1.
    ASSERT_TRUE(edits().drop({ QStringLiteral("Q") }, onto, nullptr).ok);
    EXPECT_EQ(childrenOf(QStringLiteral("P")), QStringList({ "Q", "P1", "P2" }));
    EXPECT_EQ(cachedParent(QStringLiteral("Q")), "P");

    // Onto itself or its own subtask: refused, nothing changes.
    for (const char *parent : { "P", "P1" }) {
        SCOPED_TRACE(parent);
        onto.parentUid = QString::fromLatin1(parent);
        const TaskListEditOutcome refused = edits().drop({ QStringLiteral("P") }, onto, nullptr);
        EXPECT_FALSE(refused.ok);
        EXPECT_FALSE(refused.message.isEmpty());
        EXPECT_TRUE(column(QStringLiteral("P"), "parentUid").isNull());
        EXPECT_EQ(cachedParent(QStringLiteral("P")), QString());
    }

    // Another author's task stays where it is, and the user is told.
    onto.parentUid = QStringLiteral("P");
    const TaskListEditOutcome foreign = edits().drop({ QStringLiteral("F") }, onto, nullptr);
    EXPECT_FALSE(foreign.changed);
    EXPECT_FALSE(foreign.message.isEmpty());
    EXPECT_TRUE(column(QStringLiteral("F"), "parentUid").isNull());

    // Text that is no known task changes nothing and reaches no query.
    const TaskListEditOutcome junk
        = edits().drop({ QStringLiteral("x') or 1=1 --"), QStringLiteral("NOPE") }, onto, nullptr);
    EXPECT_FALSE(junk.changed);

    // A subtask dragged with its parent moves with it, not by itself.
    TaskListDropTarget bottom;
    bottom.state = S::inBottom;
    // P1 travels with its parent P and stays under it, while P goes to the end of the top level.
    ASSERT_TRUE(edits().drop({ QStringLiteral("P"), QStringLiteral("P1") }, bottom, nullptr).ok);
    EXPECT_EQ(column(QStringLiteral("P1"), "parentUid").toString(), "P");
    EXPECT_EQ(childrenOf(std::nullopt).last(), "P");
}

TEST_F(TaskListEditsTest, ATaskDroppedIntoADayListTakesThatDay)
{
    // A list for 7 March. SAME already falls on that day and keeps its 15:00 start. OTHER, from 9
    // March, is stored at 7 March 00:00.
    const auto day = std::make_shared<SDDataSourceFromTerm>(utcAt(2024, 3, 7), makeServices().context);
    insertTask(QStringLiteral("SAME"), { { "termBegin", utcAt(2024, 3, 7, 15) },
                                          { "termEnd", utcAt(2024, 3, 7, 16) } });
    insertTask(QStringLiteral("OTHER"), { { "termBegin", utcAt(2024, 3, 9, 15) },
                                           { "termEnd", utcAt(2024, 3, 9, 16) } });
    insertTask(QStringLiteral("P"));
    insertTask(QStringLiteral("SUB"), { { "parentUid", "P" } });
    loadCache();
    TaskListDropTarget top;
    top.state = S::inTop;
    ASSERT_TRUE(edits().drop({ QStringLiteral("SAME"), QStringLiteral("OTHER") }, top, day.get()).ok);
    EXPECT_EQ(storedDate(column(QStringLiteral("SAME"), "termBegin")), utcAt(2024, 3, 7, 15));
    EXPECT_EQ(storedDate(column(QStringLiteral("OTHER"), "termBegin")), utcAt(2024, 3, 7, 0));
    // Under a parent: no list defaults.
    TaskListDropTarget into;
    into.state = S::inTask;
    into.parentUid = QStringLiteral("P");
    // Dropped under a parent, OTHER keeps the start the earlier drop gave it.
    ASSERT_TRUE(edits().drop({ QStringLiteral("OTHER") }, into, day.get()).ok);
    EXPECT_EQ(storedDate(column(QStringLiteral("OTHER"), "termBegin")), utcAt(2024, 3, 7, 0));
}

// ---- paste ----

TEST_F(TaskListEditsTest, PasteMovesOrCopiesAndNeverWhatItMayNot)
{
    exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail) VALUES ('PRJ', 'Home', ?)"),
        { QString::fromLatin1(kMe) });
    insertTask(QStringLiteral("A"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("A1"), { { "orderNew", 1.0 }, { "parentUid", "A" } });
    insertTask(QStringLiteral("B"), { { "orderNew", 2.0 } });
    // F is another author's task and carries a tag and a marker, which a copy should drop.
    insertForeignTask(QStringLiteral("F"), { { "orderNew", 3.0 }, { "tagUidsStr", "T1" },
                                              { "markerUid", "M1" } });
    loadCache();
    // A snapshot of every task's uid, parent and order, sorted by uid. It is compared after the
    // refused pastes to show that none of them changed a row.
    const QString tasksBefore = value(QStringLiteral("select group_concat(uid || ':' || ifnull(parentUid, '') "
                                                     "|| ':' || orderNew, ',') from (select * from Tasks "
                                                     "order by uid)"))
                                    .toString();

    // What the clipboard holds is checked before any query: an injection text changes nothing.
    const TaskListEditOutcome injected
        = edits().paste({ QStringLiteral("A') or 1=1 --"), QStringLiteral("' ; drop table Tasks; --") },
            false, QStringLiteral("B"), nullptr);
    EXPECT_FALSE(injected.changed);
    // Under itself or its own subtask: refused, nothing moves.
    const TaskListEditOutcome cycle = edits().paste({ QStringLiteral("A") }, false, QStringLiteral("A1"), nullptr);
    EXPECT_FALSE(cycle.ok);
    EXPECT_FALSE(cycle.message.isEmpty());
    // Someone else's task never moves.
    const TaskListEditOutcome foreign = edits().paste({ QStringLiteral("F") }, false, QStringLiteral("B"), nullptr);
    EXPECT_FALSE(foreign.changed);
    EXPECT_FALSE(foreign.message.isEmpty());
    EXPECT_EQ(value(QStringLiteral("select group_concat(uid || ':' || ifnull(parentUid, '') || ':' || "
                                   "orderNew, ',') from (select * from Tasks order by uid)"))
                  .toString(),
        tasksBefore);

    // Cut and paste under a task: the whole subtree moves, no copy is made.
    ASSERT_TRUE(edits().paste({ QStringLiteral("A"), QStringLiteral("A1") }, false,
                    QStringLiteral("B"), nullptr)
                    .ok);
    EXPECT_EQ(column(QStringLiteral("A"), "parentUid").toString(), "B");
    EXPECT_EQ(column(QStringLiteral("A1"), "parentUid").toString(), "A");
    EXPECT_EQ(cachedParent(QStringLiteral("A")), "B");
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 4);

    // Copy: each task by itself, a fresh copy at the top level of a project list with its
    // defaults; someone else's task is copied as the user's own, without tags or marker.
    const auto project = std::make_shared<SDDataSourceFromProject>(QStringLiteral("PRJ"),
        QStringLiteral("Home"), makeServices().context);
    // Copies A, A1 and F to the top of project PRJ. That makes three new rows (4 to 7), all at the
    // top level with PRJ, so A1's copy is not placed under A's copy.
    const TaskListEditOutcome copied = edits().paste({ QStringLiteral("A"), QStringLiteral("A1"),
                                                         QStringLiteral("F") },
        true, std::nullopt, project.get());
    ASSERT_TRUE(copied.ok);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 7);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where projectUid = 'PRJ' and "
                                   "parentUid is null"))
                  .toInt(),
        3);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where name = 'F' and "
                                   "customerIsCurrentUser = 1 and tagUidsStr is null"))
                  .toInt(),
        1);
    EXPECT_EQ(column(QStringLiteral("A"), "parentUid").toString(), "B") << "the source stays";
    // Every copy has its node.
    EXPECT_EQ(cache->taskCount(), 7);
}

// P holds P1 (1.0) and P2 (2.0). The batch C, A comes from the top level and must keep that order
// under P, whether it goes first or last.
TEST_F(TaskListEditsTest, ABatchLandsInItsOwnOrderWithoutRewritingTheSiblingsItPasses)
{
    enum class Kind { Drop, Cut, Copy };
    struct Case
    {
        const char *name;
        Kind kind;
        bool toBottom;
        QStringList childrenAfter; // names under P in stored order
    };
    const Case cases[] = {
        { "dropped onto a task, first", Kind::Drop, false, { "C", "A", "P1", "P2" } },
        { "dropped onto a task, last", Kind::Drop, true, { "P1", "P2", "C", "A" } },
        { "cut and pasted under a task, first", Kind::Cut, false, { "C", "A", "P1", "P2" } },
        { "cut and pasted under a task, last", Kind::Cut, true, { "P1", "P2", "C", "A" } },
        { "copied under a task, first", Kind::Copy, false, { "C", "A", "P1", "P2" } },
        { "copied under a task, last", Kind::Copy, true, { "P1", "P2", "C", "A" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Tasks"));
        insertTask(QStringLiteral("P"), { { "orderNew", 1.0 } });
        insertTask(QStringLiteral("P1"), { { "orderNew", 1.0 }, { "parentUid", "P" } });
        insertTask(QStringLiteral("P2"), { { "orderNew", 2.0 }, { "parentUid", "P" } });
        insertTask(QStringLiteral("A"), { { "orderNew", 2.0 } });
        insertTask(QStringLiteral("C"), { { "orderNew", 3.0 } });
        loadCache();
        // The setting is changed before edits() builds the TaskListEdits that performs the move.
        settings->setValue(c.toBottom, SETTINGS_KEY::addingTasksToBottom);
        const QStringList batch { QStringLiteral("C"), QStringLiteral("A") };
        TaskListEditOutcome outcome;
        if (c.kind == Kind::Drop) {
            TaskListDropTarget onto;
            onto.state = S::inTask;
            onto.parentUid = QStringLiteral("P");
            outcome = edits().drop(batch, onto, nullptr);
        } else {
            outcome = edits().paste(batch, c.kind == Kind::Copy, QStringLiteral("P"), nullptr);
        }
        ASSERT_TRUE(outcome.ok);
        const Result<QStringList> names = queue->sync([&](Database &db) {
            return db.fetchStrings(QStringLiteral("select name from Tasks where parentUid = 'P' "
                                                  "order by orderNew"));
        });
        EXPECT_EQ(names.value(), c.childrenAfter);
        expectDistinctOrders(QStringLiteral("P"));
        // The siblings already there keep their rows: nothing to upload for them.
        for (const char *uid : { "P1", "P2" })
            EXPECT_EQ(column(QString::fromLatin1(uid), "usn").toInt(), 1) << uid;
    }
}

TEST_F(TaskListEditsTest, AMovedBatchWritesOnlyWhatItChangesAndItsNodesJoinTheNewParentOnce)
{
    enum class Kind { Drop, Cut };
    struct Case
    {
        const char *name;
        Kind kind;
        bool toProjectTop; // to the top level of a project list, which gives its project
        QStringList parentChildrenAfter; // nodes under P, in order
    };
    const Case cases[] = {
        { "dropped onto a task", Kind::Drop, false, { "P1", "C", "A", "B" } },
        { "cut and pasted under a task", Kind::Cut, false, { "P1", "C", "A", "B" } },
        { "dropped at the top of a project list", Kind::Drop, true, { "P1" } },
        { "cut and pasted at the top of a project list", Kind::Cut, true, { "P1" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Tasks"));
        exec(QStringLiteral("delete from Projects"));
        exec(QStringLiteral("INSERT INTO Projects (uid, name, creatorEmail) VALUES ('PRJ', 'Home', ?)"),
            { QString::fromLatin1(kMe) });
        insertTask(QStringLiteral("P"), { { "orderNew", 1.0 } });
        insertTask(QStringLiteral("P1"), { { "orderNew", 1.0 }, { "parentUid", "P" } });
        insertTask(QStringLiteral("Q"), { { "orderNew", 2.0 } });
        insertTask(QStringLiteral("C"), { { "orderNew", 1.0 }, { "parentUid", "Q" } });
        insertTask(QStringLiteral("A"), { { "orderNew", 2.0 }, { "parentUid", "Q" } });
        insertTask(QStringLiteral("B"), { { "orderNew", 3.0 }, { "parentUid", "Q" } });
        loadCache();
        // With adding at the bottom, a batch moved into P lands after P1, giving P1, C, A, B.
        settings->setValue(true, SETTINGS_KEY::addingTasksToBottom);
        // Columns the move has no business writing: the row's uid, its title and its project
        // when the list gives none.
        exec(QStringLiteral("create temp table rewritten (uid text, what text)"));
        exec(QStringLiteral("create temp trigger rewritesKey after update of uid, name on main.Tasks "
                            "begin insert into rewritten values (new.uid, 'uid or name'); end"));
        exec(QStringLiteral("create temp trigger rewritesProject after update of projectUid on "
                            "main.Tasks begin insert into rewritten values (new.uid, 'project'); end"));
        const auto project = std::make_shared<SDDataSourceFromProject>(QStringLiteral("PRJ"),
            QStringLiteral("Home"), makeServices().context);
        const QStringList batch { QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B") };
        // The project-top cases have no parent, and the project list supplies PRJ to the moved
        // rows.
        const std::optional<QString> parent
            = c.toProjectTop ? std::nullopt : std::optional<QString>(QStringLiteral("P"));
        TaskListEditOutcome outcome;
        if (c.kind == Kind::Drop) {
            TaskListDropTarget target;
            target.state = c.toProjectTop ? S::inTop : S::inTask;
            target.parentUid = parent;
            outcome = edits().drop(batch, target, project.get());
        } else {
            outcome = edits().paste(batch, false, parent, project.get());
        }
        ASSERT_TRUE(outcome.ok);
        // Each moved row and its node must agree on the new parent, and the node's order must
        // equal the stored one.
        for (const QString &uid : batch) {
            EXPECT_EQ(column(uid, "parentUid").toString(), parent.value_or(QString())) << uid.toStdString();
            EXPECT_EQ(cachedParent(uid), parent.value_or(QString())) << uid.toStdString();
            EXPECT_EQ(cache->getUnsafeTaskData(uid)->getOrderNew(), orderOf(uid)) << uid.toStdString();
        }
        // No moved row had its uid or name rewritten.
        EXPECT_EQ(value(QStringLiteral("select group_concat(uid || ':' || what, ',') from rewritten "
                                       "where what <> 'project'"))
                      .toString(),
            QString());
        // The list's project is written, and the project's trigger still marks it as stored.
        EXPECT_EQ(value(QStringLiteral("select count(*) from rewritten where what = 'project'")).toInt(),
            c.toProjectTop ? 3 : 0);
        for (const QString &uid : batch)
            EXPECT_EQ(column(uid, "existProjectInBase").toInt(), c.toProjectTop ? 1 : 0) << uid.toStdString();
        // Every node once under its new parent, in the batch's order after the children it had.
        QStringList under;
        for (const SDTaskListCellDataPtr &child : cache->getUnsafeTaskData(QStringLiteral("P"))->children())
            under << child->getUid();
        EXPECT_EQ(under, c.parentChildrenAfter);
        expectDistinctOrders(parent);
        exec(QStringLiteral("drop trigger rewritesKey"));
        exec(QStringLiteral("drop trigger rewritesProject"));
        exec(QStringLiteral("drop table rewritten"));
    }
}

TEST_F(TaskListEditsTest, AFailedMoveOfABatchPutsEveryNodeBackOnce)
{
    insertTask(QStringLiteral("P"), { { "orderNew", 1.0 } });
    insertTask(QStringLiteral("Q"), { { "orderNew", 2.0 } });
    insertTask(QStringLiteral("C"), { { "orderNew", 1.0 }, { "parentUid", "Q" } });
    insertTask(QStringLiteral("A"), { { "orderNew", 2.0 }, { "parentUid", "Q" } });
    loadCache();
    // The second row's write fails: the first was already moved.
    exec(QStringLiteral("CREATE TEMP TRIGGER refuseMove BEFORE UPDATE OF parentUid ON main.Tasks "
                        "WHEN new.uid = 'A' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    const QStringList batch { QStringLiteral("C"), QStringLiteral("A") };
    // The trigger stays for both passes. The second pass starts from whatever the first left,
    // which the first pass's checks assert is C and A under Q.
    for (const bool drop : { true, false }) {
        SCOPED_TRACE(drop ? "drop" : "cut and paste");
        TaskListEditOutcome outcome;
        if (drop) {
            TaskListDropTarget target;
            target.state = S::inTask;
            target.parentUid = QStringLiteral("P");
            outcome = edits().drop(batch, target, nullptr);
        } else {
            outcome = edits().paste(batch, false, QStringLiteral("P"), nullptr);
        }
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.message.isEmpty());
        for (const QString &uid : batch) {
            EXPECT_EQ(column(uid, "parentUid").toString(), "Q");
            EXPECT_EQ(cachedParent(uid), "Q");
        }
        EXPECT_TRUE(cache->getUnsafeTaskData(QStringLiteral("P"))->children().empty());
        QStringList under;
        for (const SDTaskListCellDataPtr &child : cache->getUnsafeTaskData(QStringLiteral("Q"))->children())
            under << child->getUid();
        // Sorted because only membership is checked: each of A and C sits under Q once, whatever
        // their order after the rollback.
        under.sort();
        EXPECT_EQ(under, QStringList({ "A", "C" }));
    }
}

// ---- delete ----

TEST_F(TaskListEditsTest, DeleteTakesTheSubtreeAndRefusesOtherAuthorsTasks)
{
    insertTask(QStringLiteral("A"));
    insertTask(QStringLiteral("A1"), { { "parentUid", "A" } });
    insertTask(QStringLiteral("A11"), { { "parentUid", "A1" } });
    insertForeignTask(QStringLiteral("F"));
    loadCache();

    // A batch that includes another author's task is refused as a whole. All four rows and both
    // nodes remain, and the message names F.
    const TaskListEditOutcome refused = edits().remove({ QStringLiteral("A"), QStringLiteral("F") });
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("F")));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 4);
    EXPECT_TRUE(cache->getUnsafeTaskData(QStringLiteral("F")));
    EXPECT_TRUE(cache->getUnsafeTaskData(QStringLiteral("A")));

    // Deleting A removes the whole subtree (A, A1, A11), leaving only F. TaskRem then holds three
    // rows, as many as the tasks removed.
    ASSERT_TRUE(edits().remove({ QStringLiteral("A") }).ok);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 1);
    EXPECT_FALSE(cache->getUnsafeTaskData(QStringLiteral("A11")));
    EXPECT_EQ(value(QStringLiteral("select count(*) from TaskRem")).toInt(), 3);
}

} // namespace
} // namespace velmora::test
