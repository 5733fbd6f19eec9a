/*
 * Tests how tasks are ordered among siblings by orderNew: the value for a new first or last child,
 * strict neighbours under one parent, insertBefore and insertAfter moves, and TaskSiblingOrder
 * placing a block of tasks at a slot. A move takes the midpoint of a gap or an end value minus or
 * plus one; when no usable double fits, the whole level is renumbered 1, 2, 3, .... The tests read
 * orderNew back from the table and count row writes with a temporary trigger. A task's children
 * may come from the task cache through the sink instead of the table.
 */
#include "Core/Database/Database.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskSiblingOrder.h"

#include "TaskTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// A parent uid containing single quotes; the expected values hold only if it is matched as a whole
// uid.
const QString kOrderInjection = QStringLiteral("X' OR '1'='1");

class TaskOrderTest : public TaskTest
{
protected:
    // Stores siblings under `parent` with the given values, uids S1, S2, ...
    void siblings(const std::vector<double> &values,
        const std::optional<QString> &parent = std::nullopt,
        const QString &prefix = QStringLiteral("S"))
    {
        // Numbering restarts at 1 on each call, so a different prefix keeps uids from colliding.
        int n = 0;
        for (double v : values)
            store(task(prefix + QString::number(++n), parent, v));
    }
    // Maps each uid in Tasks to its orderNew, whatever its parent, so a case sees every value, the
    // moved task's included.
    std::map<QString, double> orders()
    {
        std::map<QString, double> out;
        queue->sync([&](Database &db) {
            (void)db.forEach(
                QStringLiteral("select uid, orderNew from Tasks"), {}, [&](const Row &row) {
                    out[row.text(QStringLiteral("uid"))] = row.real(QStringLiteral("orderNew"));
                    return true;
                });
        });
        return out;
    }
    // Moves `moved` before or after `target` (both read fresh) in one block.
    void move(const QString &moved, const QString &target, bool before)
    {
        // The move must report success even when it changes nothing, which the refused-move test
        // relies on.
        Task m = load(moved);
        Task t = load(target);
        Result<void> r = queue->sync(
            [&](Database &db) { return before ? m.insertBefore(&t, db) : m.insertAfter(&t, db); });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    }
};

} // namespace

// With no children the value is 1; otherwise asc gives the largest plus one and not asc the
// smallest minus one, so -3, 0, 5 gives 6 or -4. At top level a task with an empty parent counts
// too, so EMPTY's 20 gives 21 and TOP1's 10 gives 9.
TEST_F(TaskOrderTest, ANewFirstOrLastChildTakesTheEndValueMinusOrPlusOne)
{
    struct Case
    {
        const char *name;
        std::optional<QString> parent;
        bool asc;
        double want;
    };
    siblings({ -3, 0, 5 }, kOrderInjection);
    siblings({ 10 }, std::nullopt, QStringLiteral("TOP"));
    store(task(QStringLiteral("EMPTY"), QString(), 20));
    const std::vector<Case> cases = {
        { "no children, last", QStringLiteral("NOBODY"), true, 1.0 },
        { "no children, first", QStringLiteral("NOBODY"), false, 1.0 },
        { "last of -3, 0, 5", kOrderInjection, true, 6.0 },
        { "first of -3, 0, 5", kOrderInjection, false, -4.0 },
        { "top level counts an empty parent", std::nullopt, true, 21.0 },
        { "top level first", std::nullopt, false, 9.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Task::calcNextOrderNew(c.asc, c.parent, *queue), c.want);
        EXPECT_EQ(Task::calcNextOrderNew(c.asc, c.parent), c.want) << "through the shared queue";
    }
}

// S2 and S3 both hold 2, so S2's next neighbour is S4 with 3; EMPTY at 2.5 is skipped because its
// empty parent does not count as S2's null parent here.
TEST_F(TaskOrderTest, NeighboursAreStrictlyBeforeOrAfterUnderTheSameParent)
{
    siblings({ 1, 2, 2, 3 });
    store(task(QStringLiteral("EMPTY"), QString(), 2.5));
    const Task second = load(QStringLiteral("S2"));
    queue->sync([&](Database &db) {
        Result<std::optional<Task>> prev = second.prevTaskWithSameParentByNewOrder(db);
        Result<std::optional<Task>> next = second.nextTaskWithSameParentByNewOrder(db);
        ASSERT_TRUE(prev.ok() && next.ok());
        ASSERT_TRUE(prev->has_value() && next->has_value());
        EXPECT_EQ((*prev)->uid(), QStringLiteral("S1"));
        EXPECT_EQ((*next)->uid(), QStringLiteral("S4"))
            << "an equal value and an empty parent are no neighbours";
    });
}

// The tolerance lies between the two half gaps tested: a half gap of 0.00000005 renumbers, while
// 0.0000005 takes the midpoint. Renumbering gives the level 1, 2, 3, ... in the new order.
TEST_F(TaskOrderTest, AMovedTaskLandsStrictlyBetweenItsNewNeighbours)
{
    struct Case
    {
        const char *name;
        std::vector<double> values; // S1, S2, ...
        double movedFrom; // the moved sibling M's value before the move
        const char *target;
        bool before;
        std::map<QString, double> want; // every value afterwards
    };
    // 1e17 and 1e17 + 16 are neighbouring doubles, so no midpoint exists; at the single large
    // value, adding one gives the same double, so stepping past it fails too.
    const std::vector<Case> cases = {
        { "before the first", { 1, 2 }, 1000, "S1", true,
            { { "S1", 1 }, { "S2", 2 }, { "M", 0 } } },
        { "after the last", { 1, 2 }, -1000, "S2", false,
            { { "S1", 1 }, { "S2", 2 }, { "M", 3 } } },
        { "before the second", { 1, 2 }, 1000, "S2", true,
            { { "S1", 1 }, { "S2", 2 }, { "M", 1.5 } } },
        { "after the first", { 1, 2 }, 1000, "S1", false,
            { { "S1", 1 }, { "S2", 2 }, { "M", 1.5 } } },
        { "half gap below epsilon renumbers", { 1.0, 1.0000001, 5 }, 1000, "S2", true,
            { { "S1", 1 }, { "M", 2 }, { "S2", 3 }, { "S3", 4 } } },
        { "half gap above epsilon takes the midpoint", { 1.0, 1.000001 }, 1000, "S2", true,
            { { "S1", 1.0 }, { "S2", 1.000001 }, { "M", 1.0000005 } } },
        { "after, below epsilon", { 1.0, 1.0000001 }, 1000, "S1", false,
            { { "S1", 1 }, { "M", 2 }, { "S2", 3 } } },
        { "too large to split", { 1e17, 1e17 + 16 }, 2e17, "S2", true,
            { { "S1", 1 }, { "M", 2 }, { "S2", 3 } } },
        { "too large to step past", { 3.6028797018963968e16 }, -1000, "S1", false,
            { { "S1", 2 }, { "M", 3 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is cleared for each case so the level holds only its values and M.
        exec(QStringLiteral("delete from Tasks"));
        siblings(c.values);
        store(task(QStringLiteral("M"), std::nullopt, c.movedFrom));
        move(QStringLiteral("M"), QLatin1String(c.target), c.before);
        std::map<QString, double> got = orders();
        ASSERT_EQ(got.size(), c.want.size());
        for (const auto &[uid, value] : c.want)
            EXPECT_DOUBLE_EQ(got[uid], value) << uid.toStdString();
        const Task moved = load(QStringLiteral("M"));
        // The move raises orderNewUsn and leaves usn at 0.
        EXPECT_EQ(moved.usn(), 0);
        EXPECT_GE(moved.orderNewUsn(), 1);
    }
}

// Each refused move returns success yet leaves every orderNew as it was: a task onto itself, onto
// another user's task, and a child onto a top-level task with no parent to climb to; a null target
// does the same.
TEST_F(TaskOrderTest, MovesThatMustNotHappenChangeNothing)
{
    siblings({ 1, 2 });
    store(task(QStringLiteral("FOREIGN"), std::nullopt, 3, kOther));
    store(task(QStringLiteral("PARENT"), std::nullopt, 4));
    store(task(QStringLiteral("CHILD"), QStringLiteral("PARENT"), 1));
    const auto before = orders();
    move(QStringLiteral("S1"), QStringLiteral("S1"), true); // itself
    move(QStringLiteral("S1"), QStringLiteral("FOREIGN"), true); // not the user's task
    move(QStringLiteral("CHILD"), QStringLiteral("S2"), true); // S2 has no parent to climb to
    EXPECT_EQ(orders(), before);
    Task s1 = load(QStringLiteral("S1"));
    queue->sync([&](Database &db) { EXPECT_TRUE(s1.insertBefore(nullptr, db).ok()); });
    EXPECT_EQ(orders(), before);
}

TEST_F(TaskOrderTest, AMoveAcrossParentsClimbsToTheTargetsParent)
{
    siblings({ 1, 2 });
    store(task(QStringLiteral("CHILD"), QStringLiteral("S2"), 1));
    // M starts at 50, so its final 1.5 can only come from the move.
    store(task(QStringLiteral("M"), std::nullopt, 50));
    move(QStringLiteral("M"), QStringLiteral("CHILD"), true);
    // M and CHILD have different parents: M goes before CHILD's parent S2, at S2's level.
    EXPECT_DOUBLE_EQ(orders()[QStringLiteral("M")], 1.5);
}

// A and B are each other's parent, so climbing from A never reaches the top level; the move must
// return an error instead.
TEST_F(TaskOrderTest, ParentLinksInARingEndTheClimb)
{
    store(task(QStringLiteral("A"), QStringLiteral("B"), 1));
    store(task(QStringLiteral("B"), QStringLiteral("A"), 1));
    store(task(QStringLiteral("M"), std::nullopt, 1));
    Task m = load(QStringLiteral("M"));
    Task a = load(QStringLiteral("A"));
    Result<void> r = queue->sync([&](Database &db) { return m.insertBefore(&a, db); });
    EXPECT_FALSE(r.ok());
}

// A gap of 0.00000001 is too small, so the level is renumbered S1 1, M 2, S2 3; only S2 is cached,
// so it is the one node told of a new value, 3.
TEST_F(TaskOrderTest, RenumberingTellsTheCachedNodes)
{
    siblings({ 1.0, 1.00000001 });
    store(task(QStringLiteral("M"), std::nullopt, 9));
    sink.cache(QStringLiteral("S2"));
    sink.calls.clear();
    move(QStringLiteral("M"), QStringLiteral("S2"), true);
    EXPECT_EQ(sink.opsFor(QStringLiteral("S2")), QStringList { QStringLiteral("setOrderNew") });
    EXPECT_EQ(sink.calls.front().value.toDouble(), 3.0);
}

// Each case places the block at a slot on one level inside one transaction. It then checks the
// resulting values and which siblings outside the block were written, and that only those siblings
// had orderNewUsn raised.
TEST_F(TaskOrderTest, ABlockTakesConsecutivePlacesAndOnlyChangedSiblingsAreWritten)
{
    using Slot = TaskSiblingOrder::Slot;
    using Side = TaskSiblingOrder::Side;
    const QString p = QStringLiteral("P");
    const double justAbove1e12 = std::nextafter(1e12, 2e12);
    struct Case
    {
        const char *name;
        std::optional<QString> parent; // the level the block goes to
        std::vector<double> values; // siblings S1, S2, ... on that level
        std::vector<QString> block; // M1, M2 come from another parent; S<n> move within the level
        Slot slot;
        std::map<QString, double> want; // the level afterwards, block included
        QStringList rewritten; // siblings (not in the block) whose rows are written
    };
    // Three block tasks after S1 split the gap up to 2 into four equal parts, 1.25, 1.5 and 1.75.
    // When the level is renumbered, S1 and S2 already hold 1 and 2, so only S3 and S4 are written.
    const std::vector<Case> cases = {
        { "into a parent, at the bottom", p, { 1, 2 }, { "M1", "M2" }, Slot::bottom(),
            { { "S1", 1 }, { "S2", 2 }, { "M1", 3 }, { "M2", 4 } }, {} },
        { "into a parent, at the top, in block order", p, { 1, 2 }, { "M1", "M2" }, Slot::top(),
            { { "M1", -1 }, { "M2", 0 }, { "S1", 1 }, { "S2", 2 } }, {} },
        { "into a parent without children", p, {}, { "M1", "M2" }, Slot::top(),
            { { "M1", 1 }, { "M2", 2 } }, {} },
        { "after a sibling, the gap split evenly", p, { 1, 2, 3 }, { "M1", "M2", "S3" },
            Slot::nextTo("S1", Side::After),
            { { "S1", 1 }, { "M1", 1.25 }, { "M2", 1.5 }, { "S3", 1.75 }, { "S2", 2 } }, {} },
        { "before the first", p, { 1, 2 }, { "M1", "M2" }, Slot::nextTo("S1", Side::Before),
            { { "M1", -1 }, { "M2", 0 }, { "S1", 1 }, { "S2", 2 } }, {} },
        { "after the last", p, { 1, 2 }, { "M1", "M2" }, Slot::nextTo("S2", Side::After),
            { { "S1", 1 }, { "S2", 2 }, { "M1", 3 }, { "M2", 4 } }, {} },
        { "a gap too small renumbers, writing only changed rows", p, { 1, 2, 2.0000001, 3 },
            { "M1", "M2" }, Slot::nextTo("S3", Side::Before),
            { { "S1", 1 }, { "S2", 2 }, { "M1", 3 }, { "M2", 4 }, { "S3", 5 }, { "S4", 6 } },
            { "S3", "S4" } },
        { "no double between the neighbours (1e12)", p, { 1e12, justAbove1e12 }, { "M1" },
            Slot::nextTo("S1", Side::After), { { "S1", 1 }, { "M1", 2 }, { "S2", 3 } },
            { "S1", "S2" } },
        { "too large to step past the top", p, { -3.6028797018963968e16 }, { "M1" },
            Slot::top(), { { "M1", 1 }, { "S1", 2 } }, { "S1" } },
        { "mixed: tasks of the level and from elsewhere, after an anchor", p, { 1, 2, 3, 4 },
            { "S4", "M1", "S1" }, Slot::nextTo("S2", Side::After),
            { { "S2", 2 }, { "S4", 2.25 }, { "M1", 2.5 }, { "S1", 2.75 }, { "S3", 3 } }, {} },
        { "an anchor in the block keeps the block at its place", p, { 1, 2, 3, 4 },
            { "S2", "S3" }, Slot::nextTo("S2", Side::After),
            { { "S1", 1 }, { "S2", 2 }, { "S3", 3 }, { "S4", 4 } }, {} },
        { "an anchor on no sibling means that end", p, { 1, 2 }, { "M1" },
            Slot::nextTo("NOBODY", Side::Before), { { "M1", 0 }, { "S1", 1 }, { "S2", 2 } }, {} },
        { "top level, after a sibling", std::nullopt, { 1, 2 }, { "M1" },
            Slot::nextTo("S1", Side::After), { { "S1", 1 }, { "M1", 1.5 }, { "S2", 2 } }, {} },
        { "top level, bottom counts an empty parent", std::nullopt, { 1, 2 }, { "M1" },
            Slot::bottom(), { { "S1", 1 }, { "S2", 2 }, { "M1", 21 } }, {} },
    };
    // Every row write, seen by a trigger of the queue's connection.
    exec(QStringLiteral("create temp table writes (uid text)"));
    // The temp trigger records the uid of each update to Tasks made through this connection.
    exec(QStringLiteral("create temp trigger counted after update on main.Tasks begin "
                        "insert into writes values (new.uid); end"));
    // Each case twice: the level read from the table, and given by the task cache (a task's
    // children; the top level is always read from the table).
    for (const bool fromCache : { false, true })
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (fromCache ? ", the level from the cache" : ""));
        exec(QStringLiteral("delete from Tasks"));
        siblings(c.values, c.parent);
        sink.levels.clear();
        // For a task's level, the cache is given the same siblings and values as the table, so
        // both paths must produce the same result.
        if (fromCache && c.parent) {
            std::vector<TaskNodeSink::ChildOrder> level;
            for (int i = 0; i < int(c.values.size()); ++i)
                level.push_back({ QStringLiteral("S") + QString::number(i + 1), c.values[size_t(i)] });
            sink.levels[*c.parent] = level;
        }
        // M1 and M2 start under another parent with 100 and 50; their final order follows the
        // block, not these values.
        store(task(QStringLiteral("M1"), QStringLiteral("Q"), 100));
        store(task(QStringLiteral("M2"), QStringLiteral("Q"), 50));
        // EMPTY has an empty parent so bottom placement at top level can be seen to count it: 20
        // gives 21.
        store(task(QStringLiteral("EMPTY"), QString(), 20));
        // Writes made while storing the setup are discarded, leaving only those of the placement.
        exec(QStringLiteral("delete from temp.writes"));
        std::map<QString, int> countersBefore;
        for (int i = 1; i <= int(c.values.size()); ++i) {
            const QString uid = QStringLiteral("S") + QString::number(i);
            countersBefore[uid] = load(uid).orderNewUsn();
        }
        std::vector<Task> records;
        for (const QString &uid : c.block)
            records.push_back(load(uid));
        // block points into records, which is fully built first so the pointers stay valid.
        std::vector<Task *> block;
        for (Task &t : records) {
            // Each block task is given the target parent before placement, so it belongs to the
            // level it goes to.
            t.setParentUid(c.parent);
            block.push_back(&t);
        }
        // placeBlock and the updates of the block rows run in one transaction on the queue's
        // connection.
        const Result<void> r = queue->sync([&](Database &db) {
            return db.transaction([&](Database &tx) -> Result<void> {
                if (Result<void> placed = TaskSiblingOrder::placeBlock(block, c.parent, c.slot, tx);
                    !placed.ok())
                    return placed;
                for (Task *t : block)
                    if (Result<void> w = t->update(tx); !w.ok())
                        return w;
                return {};
            });
        });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();

        std::map<QString, double> got = orders();
        for (const auto &[uid, value] : c.want)
            EXPECT_DOUBLE_EQ(got[uid], value) << uid.toStdString();
        // Block rows are written by the update loop anyway, so they are dropped; what remains are
        // the siblings placeBlock rewrote.
        QStringList written = strings(QStringLiteral("select uid from temp.writes order by uid"));
        for (const QString &uid : c.block)
            written.removeAll(uid);
        EXPECT_EQ(written, c.rewritten);
        for (const auto &[uid, before] : countersBefore) {
            const bool inBlock = std::find(c.block.begin(), c.block.end(), uid) != c.block.end();
            if (inBlock)
                continue;
            EXPECT_EQ(load(uid).orderNewUsn(), before + (c.rewritten.contains(uid) ? 1 : 0))
                << uid.toStdString() << ": a changed order raises its counter, no other does";
        }
    }
}

// A task's children come from the task cache when it answers: the table's level is not read.
TEST_F(TaskOrderTest, ALevelTheCacheHoldsIsNotReadFromTheTable)
{
    using Slot = TaskSiblingOrder::Slot;
    const QString p = QStringLiteral("P");
    siblings({ 1, 2 }, p);
    // The cache's answer stands for the level: the table's rows under P are not looked at.
    sink.levels[p] = { { QStringLiteral("S1"), 1 }, { QStringLiteral("S2"), 2 },
        { QStringLiteral("S9"), 7 } };
    // Bottom placement takes the cache's largest value, 7, and adds 1 and 2, giving 8 and 9, even
    // though S9 is not in the table.
    const Result<std::vector<double>> values = queue->sync([&](Database &db) {
        return TaskSiblingOrder::blockValues(2, {}, p, Slot::bottom(), db);
    });
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(*values, (std::vector<double> { 8, 9 }));
    // A level the cache cannot answer for is read from the table.
    sink.levels.clear();
    // With the cache empty, the table's values 1 and 2 give 3 and 4.
    const Result<std::vector<double>> read = queue->sync([&](Database &db) {
        return TaskSiblingOrder::blockValues(2, {}, p, Slot::bottom(), db);
    });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (std::vector<double> { 3, 4 }));
}
