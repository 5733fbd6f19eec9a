/*
 * Checks how the cache links task nodes into a tree, both from node lists through createTree and
 * from stored rows through downloadAllTasksFromDB. One table of cases drives both paths, so the
 * two must agree. Further tests cover duplicate uids, very deep chains and rings, which children
 * the view filter shows, appending and removing children, flattening order, the compare ordering,
 * index lookup, and building a list from root uids. A link that would close a ring is refused in
 * every path. The stored parent uid stays on the node whether or not a link is made.
 */
#include "TaskCacheFixture.h"

#include "Core/TaskCache/SDTaskListCellData.h"

#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// parentOf returns "<not cached>" for a missing node, so a missing node cannot be mistaken for one
// at the top level, which gives "".
class TaskTreeTest : public TaskCacheFixture
{
protected:
    // The parent uid of each cached node ("" at the top level).
    QString parentOf(const QString &uid)
    {
        const SDTaskListCellDataPtr n = node(uid);
        if (!n)
            return QStringLiteral("<not cached>");
        const SDTaskListCellDataPtr p = n->getParent();
        return p ? p->getUid() : QString();
    }
    // Uses the unfiltered children in their stored order. The node must be cached, because the
    // result of node(uid) is dereferenced.
    QStringList childrenOf(const QString &uid) { return uidsOf(node(uid)->children()); }
};

// items is in row order. Parents and children are checked only for the uids listed in the two
// maps.
struct TreeCase
{
    const char *name;
    std::vector<std::pair<const char *, const char *>> items; // uid, parent uid (null: none)
    std::map<QString, QString> parents;                       // uid → parent uid, "" = top
    std::map<QString, QStringList> children;
};

// Links are made in row order. In a ring of three, the link that would close the ring is refused,
// so the row order decides which node ends at the top: rows A→B, B→C, C→A leave C at the top, and
// the reversed order leaves A there. A pair that names each other, a self-parent and an unloaded
// parent all leave their nodes at the top level.
const TreeCase kTreeCases[] = {
    { "parent not loaded: top level", { { "A", "MISSING" }, { "B", "A" } },
        { { "A", "" }, { "B", "A" } }, {} },
    { "self-parent: top level", { { "A", "A" }, { "B", "A" } }, { { "A", "" }, { "B", "A" } },
        { { "A", { "B" } } } },
    { "two tasks naming each other: both top level", { { "A", "B" }, { "B", "A" }, { "C", "A" } },
        { { "A", "" }, { "B", "" }, { "C", "A" } }, { { "A", { "C" } }, { "B", {} } } },
    { "ring of three: the closing link is refused", { { "A", "B" }, { "B", "C" }, { "C", "A" } },
        { { "A", "B" }, { "B", "C" }, { "C", "" } }, { { "C", { "B" } }, { "B", { "A" } } } },
    { "ring of three in the other row order", { { "C", "A" }, { "B", "C" }, { "A", "B" } },
        { { "C", "A" }, { "B", "C" }, { "A", "" } }, { { "A", { "C" } }, { "C", { "B" } } } },
    { "ring of four with a tail", { { "A", "B" }, { "B", "C" }, { "C", "D" }, { "D", "A" }, { "T", "C" } },
        { { "A", "B" }, { "B", "C" }, { "C", "D" }, { "D", "" }, { "T", "C" } },
        { { "C", { "B", "T" } } } },
    { "children in row order, not orderNew order",
        { { "P", nullptr }, { "c3", "P" }, { "c1", "P" }, { "c2", "P" } },
        { { "c1", "P" }, { "c2", "P" }, { "c3", "P" } }, { { "P", { "c3", "c1", "c2" } } } },
};

} // namespace

TEST_F(TaskTreeTest, CreateTreeLinksEachTaskOnceAndRefusesRings)
{
    for (const TreeCase &row : kTreeCases) {
        SCOPED_TRACE(row.name);
        std::vector<SDTaskListCellDataPtr> items;
        // Each row gets a lower orderNew than the one before (10, 9, 8 and so on). In the last
        // case, the children's orderNew is therefore not ascending, while their row order is kept.
        double order = 10;
        for (const auto &[uid, parent] : row.items) {
            items.push_back(makeNode(QString::fromLatin1(uid),
                parent ? std::optional<QString>(QString::fromLatin1(parent)) : std::nullopt));
            items.back()->setOrderNew(order--);
        }
        cache->createTree(items);
        // Every node is cached, including those whose link was refused.
        EXPECT_EQ(cache->taskCount(), int(items.size()));
        for (const auto &[uid, parent] : row.parents)
            EXPECT_EQ(parentOf(uid), parent) << uid.toStdString();
        for (const auto &[uid, children] : row.children)
            EXPECT_EQ(childrenOf(uid), children) << uid.toStdString();
        // Every walk ends: no node is its own ancestor.
        for (const auto &item : items) {
            // findAllParents must end even where the rows formed a ring.
            const QSet<QString> ancestors = node(item->getUid())->findAllParents();
            EXPECT_FALSE(ancestors.contains(item->getUid())) << item->getUid().toStdString();
        }
    }
}

// The loader resolves most parents while it reads (against the tasks read so far) and the rest
// afterwards: the same cases from stored rows, in the same row order, give the same tree.
TEST_F(TaskTreeTest, LoadingStoredRowsBuildsTheSameTreeAsCreateTree)
{
    for (const TreeCase &row : kTreeCases) {
        SCOPED_TRACE(row.name);
        // Each case starts from an empty table.
        exec(QStringLiteral("DELETE FROM Tasks"));
        for (const auto &[uid, parent] : row.items) {
            TaskRow task;
            task.uid = QString::fromLatin1(uid);
            if (parent)
                task.parentUid = QString::fromLatin1(parent);
            insertTask(task);
        }
        // The load must give the same parents and children as createTree did for the same rows.
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        EXPECT_EQ(cache->taskCount(), int(row.items.size()));
        for (const auto &[uid, parent] : row.parents)
            EXPECT_EQ(parentOf(uid), parent) << uid.toStdString();
        for (const auto &[uid, children] : row.children)
            EXPECT_EQ(childrenOf(uid), children) << uid.toStdString();
        for (const auto &[uid, parent] : row.items) {
            const SDTaskListCellDataPtr n = node(QString::fromLatin1(uid));
            ASSERT_TRUE(n);
            // The stored parent uid stays on the node, linked or not.
            EXPECT_EQ(n->getParentUid(),
                parent ? std::optional<QString>(QString::fromLatin1(parent)) : std::nullopt);
            EXPECT_FALSE(n->findAllParents().contains(n->getUid()));
        }
    }
}

TEST_F(TaskTreeTest, LoadingKeepsOddParentValuesAsStored)
{
    // A uid with non-ASCII characters must match its children's parentUid exactly.
    const QString accented = QStringLiteral("t\u00e2che-\u4efb\u52a1");
    insertTask({ .uid = accented });
    insertTask({ .uid = QStringLiteral("child"), .parentUid = accented });
    // The orphan's parent is only a prefix of the accented uid, so it must stay unlinked.
    insertTask({ .uid = QStringLiteral("orphan"), .parentUid = QStringLiteral("t\u00e2che") });
    // An empty parent uid leaves the node at the top level, but the node keeps "" rather than
    // std::nullopt.
    insertTask({ .uid = QStringLiteral("empty"), .parentUid = QString(QStringLiteral("")) });
    insertTask({ .uid = QStringLiteral("42") });
    insertTask({ .uid = QStringLiteral("numbered") });
    // A parent uid stored as a number (SQLite keeps what it is given) still names task "42".
    exec(QStringLiteral("UPDATE Tasks SET parentUid = 42 WHERE uid = 'numbered'"));
    // The numeric 42 stored in "numbered" must still link it to the task with text uid "42".
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    EXPECT_EQ(parentOf(QStringLiteral("child")), accented);
    EXPECT_EQ(node(QStringLiteral("child"))->getParentUid(), std::optional<QString>(accented));
    EXPECT_EQ(parentOf(QStringLiteral("orphan")), QString());
    EXPECT_EQ(node(QStringLiteral("orphan"))->getParentUid(), std::optional<QString>(QStringLiteral("t\u00e2che")));
    EXPECT_EQ(parentOf(QStringLiteral("empty")), QString());
    EXPECT_EQ(node(QStringLiteral("empty"))->getParentUid(), std::optional<QString>(QString()));
    EXPECT_EQ(parentOf(QStringLiteral("numbered")), QStringLiteral("42"));
}

// B comes after the first "A" and before the second in row order. Even so, it ends up under the
// second, which also replaces the first in the index. The cache then holds 3 tasks.
TEST_F(TaskTreeTest, LaterDuplicateUidReplacesTheEarlierOneInIndexAndTree)
{
    auto first = makeNode(QStringLiteral("A"));
    first->setName(QStringLiteral("first"));
    auto child = makeNode(QStringLiteral("B"), QStringLiteral("A"));
    auto second = makeNode(QStringLiteral("A"));
    second->setName(QStringLiteral("second"));
    auto grandChild = makeNode(QStringLiteral("C"), QStringLiteral("B"));
    cache->createTree({ first, child, second, grandChild });

    EXPECT_EQ(cache->taskCount(), 3);
    EXPECT_EQ(node(QStringLiteral("A")), second);
    EXPECT_EQ(child->getParent(), second);
    EXPECT_EQ(uidsOf(second->children()), QStringList { QStringLiteral("B") });
    EXPECT_TRUE(first->children().empty());
    EXPECT_EQ(uidsOf(child->children()), QStringList { QStringLiteral("C") });
}

// Building, walking and releasing a 10,000-node chain must finish in each row order and for a
// ring.
TEST_F(TaskTreeTest, TenThousandDeepChainBuildsWalksAndDiesWithoutRecursion)
{
    constexpr int kDepth = 10000;
    const auto uid = [](int i) { return QStringLiteral("n%1").arg(i); };
    struct Order
    {
        const char *name;
        bool reversed;
        bool ring;
    };
    for (const Order &order : { Order { "rows root first", false, false },
             Order { "rows leaf first", true, false }, Order { "a ring of 10,000", false, true } }) {
        SCOPED_TRACE(order.name);
        std::vector<SDTaskListCellDataPtr> items;
        // n0 has no parent, and each later node hangs under the one before it. In the ring case,
        // n0's parent is n9999.
        for (int i = 0; i < kDepth; ++i) {
            std::optional<QString> parent;
            if (i > 0)
                parent = uid(i - 1);
            else if (order.ring)
                parent = uid(kDepth - 1);
            items.push_back(makeNode(uid(i), parent));
            // Every node is unfolded, so that flatChildren lists the whole depth.
            ASSERT_TRUE(items.back()->setupColapsed(0, *cache)); // no row id: the node only
        }
        if (order.reversed)
            std::reverse(items.begin(), items.end());
        cache->createTree(items);

        // The ring's closing link is the last in row order, n9999 → n9998: n9999 heads the
        // chain n9999 → n0 → … → n9998.
        const SDTaskListCellDataPtr root = node(uid(order.ring ? kDepth - 1 : 0));
        const SDTaskListCellDataPtr leaf = node(uid(order.ring ? kDepth - 2 : kDepth - 1));
        ASSERT_TRUE(root && leaf);
        EXPECT_EQ(root->getParent(), nullptr);
        // The leaf has 9,999 ancestors.
        EXPECT_EQ(leaf->findAllParents().size(), kDepth - 1);

        // The flat list holds the root and every descendant, 10,000 rows in all.
        const std::vector<SDTaskListCellDataPtr> rows = root->flatChildren(false, -1);
        ASSERT_EQ(int(rows.size()), kDepth);
        EXPECT_EQ(rows.back(), leaf);
        // The level counts from the start value passed to flatChildren: start -1 gives the root
        // level 0, so the leaf 9,999 steps down is at level 9,999.
        EXPECT_EQ(leaf->getLevel(), kDepth - 1);
        EXPECT_EQ(SDTaskListCellData::findChildrensWithCompletedAndHide({}, { root }).size(), kDepth);
        // The leaf is the only child of its parent, so its place in that innermost list is 0.
        EXPECT_EQ(SDTaskListCellData::findIndexForUid({ root }, leaf->getUid(), false), 0);

        // Removing the head's node leaves the rest of the chain cached, headed by the next
        // node; emptying the index releases the chain node by node.
        cache->removeTask(root->getUid());
        EXPECT_EQ(cache->taskCount(), kDepth - 1);
        // Removing the head also empties the removed node's own list of children.
        EXPECT_EQ(root->children().size(), 0u);
        cache->removeTasksInCache();
        EXPECT_EQ(cache->taskCount(), 0);
        // Drops the test's last references to the nodes before the next order is built.
        items.clear();
    }
}

// children() and childrens(false) always list both A and B. Only childrens(true) hides finished
// tasks.
TEST_F(TaskTreeTest, FinishedSubtaskStaysAChildAndOnlyTheViewFilterHidesIt)
{
    auto parent = makeNode(QStringLiteral("P"));
    auto a = makeNode(QStringLiteral("A"), QStringLiteral("P"));
    auto b = makeNode(QStringLiteral("B"), QStringLiteral("P"));
    cache->createTree({ parent, a, b });
    ASSERT_EQ(uidsOf(parent->childrens(true)), (QStringList { "A", "B" }));

    struct Step
    {
        const char *name;
        SDTaskListCellDataPtr child;
        qint32 status;
        bool parentPerforms;
        QStringList shown;
    };
    // A child with status 1 or 7 is hidden. A child with status 5 or 8 is hidden only when the
    // user performs the parent. A child with status 0 shows again at once.
    const Step steps[] = {
        { "completed: hidden", a, 1, false, { "B" } },
        { "reopened: shown at once", a, 0, false, { "A", "B" } },
        { "cancelled: hidden", b, 7, false, { "A" } },
        { "ready while the parent's author performs it: shown", b, 5, false, { "A", "B" } },
        { "ready while the user performs the parent: hidden", b, 5, true, { "A" } },
        { "rejected likewise", b, 8, true, { "A" } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        parent->setPerformer(true, step.parentPerforms, QStringLiteral("me@x.test"));
        step.child->setStatus(step.status);
        EXPECT_EQ(uidsOf(parent->children()), (QStringList { "A", "B" }));
        EXPECT_EQ(uidsOf(parent->childrens(true)), step.shown);
        EXPECT_EQ(uidsOf(parent->childrens(false)), (QStringList { "A", "B" }));
        // count() includes the hidden child.
        EXPECT_EQ(parent->count(), 2);
    }
    // A finished task keeps its place for the cascade delete of its parent.
    EXPECT_EQ(SDTaskListCellData::findChildrensWithCompletedAndHide({}, { parent }),
        (QStringList { "P", "A", "B" }));
    // After the last step, B has status 8 while the user performs P, so the filtered walk leaves
    // it out.
    EXPECT_EQ(SDTaskListCellData::findChildrens({}, { parent }, true), (QStringList { "P", "A" }));
}

// With true, the new child goes at the end; with false, at the front. A child whose uid is already
// present is refused.
TEST_F(TaskTreeTest, AppendingSkipsDuplicatesRefusesRingsAndPlacesFirstOrLast)
{
    auto parent = makeNode(QStringLiteral("P"));
    auto a = makeNode(QStringLiteral("A"), QStringLiteral("P"));
    cache->createTree({ parent, a });

    EXPECT_TRUE(parent->appendNewChild(makeNode(QStringLiteral("last")), true));
    EXPECT_TRUE(parent->appendNewChild(makeNode(QStringLiteral("first")), false));
    EXPECT_FALSE(parent->appendNewChild(makeNode(QStringLiteral("A")), true));
    EXPECT_FALSE(parent->appendUnsafeNewChild(makeNode(QStringLiteral("A"))));
    // "first" went to the front and "last" to the end, around the A linked by createTree.
    EXPECT_EQ(uidsOf(parent->children()), (QStringList { "first", "A", "last" }));

    // A node never becomes its own ancestor.
    EXPECT_FALSE(a->appendNewChild(parent, true));
    // A node cannot be appended to itself.
    EXPECT_FALSE(a->appendNewChild(a, true));
    EXPECT_FALSE(a->appendUnsafeNewChild(parent));
    EXPECT_TRUE(a->children().empty());

    // Removal is by identity: another node with a child's uid removes nothing.
    EXPECT_FALSE(parent->removeChild(makeNode(QStringLiteral("A"))));
    EXPECT_TRUE(parent->removeChild(a));
    // removeChild takes the child out of the parent's list only and leaves the child's parent
    // pointer in place.
    EXPECT_EQ(a->getParent(), parent); // the detached child keeps its link
}

// Children are sorted by ascending orderNew, and ties are shown in reverse row order. x and z both
// have 2, and x comes first in the rows, so z is listed before x.
TEST_F(TaskTreeTest, FlatChildrenShowsOrderNewAscendingWithTiesReversedAndSkipsFoldedOrFinished)
{
    auto root = makeNode(QStringLiteral("R"));
    std::vector<SDTaskListCellDataPtr> items { root };
    const std::pair<const char *, double> kids[] = { { "x", 2 }, { "y", 1 }, { "z", 2 }, { "done", 0 } };
    for (const auto &[uid, order] : kids) {
        items.push_back(makeNode(QString::fromLatin1(uid), QStringLiteral("R")));
        items.back()->setOrderNew(order);
    }
    items.push_back(makeNode(QStringLiteral("y1"), QStringLiteral("y")));
    cache->createTree(items);
    node(QStringLiteral("done"))->setStatus(1);

    // A node from makeNode starts folded, so only R is listed.
    EXPECT_EQ(uidsOf(root->flatChildren(false, -1)), QStringList { "R" }); // folded
    ASSERT_TRUE(root->setupColapsed(0, *cache));
    // done, which is finished, is still listed here, as the first argument is false.
    EXPECT_EQ(uidsOf(root->flatChildren(false, -1)), (QStringList { "R", "done", "y", "z", "x" }));
    ASSERT_TRUE(node(QStringLiteral("y"))->expand(*cache));
    // With true, the finished done is dropped, and the expanded y shows y1.
    EXPECT_EQ(uidsOf(root->flatChildren(true, 4)), (QStringList { "R", "y", "y1", "z", "x" }));
    EXPECT_EQ(root->getLevel(), 5);
    // The start value 4 puts R at level 5, and y1, two steps down, at 7.
    EXPECT_EQ(node(QStringLiteral("y1"))->getLevel(), 7);
}

TEST_F(TaskTreeTest, CompareOrdersByRoleAuthorOrderNewAndTitleByScalarValues)
{
    // The last argument is the author order used by compare: 5 for high and 1 for the rest.
    insertUser(QStringLiteral("u1"), QStringLiteral("high@x.test"), QStringLiteral("Zed"), 5);
    insertUser(QStringLiteral("u2"), QStringLiteral("low@x.test"), QStringLiteral("Amy"), 1);
    insertUser(QStringLiteral("u3"), QStringLiteral("accent@x.test"), QStringLiteral("\u00e9"), 1);
    insertUser(QStringLiteral("u4"), QStringLiteral("plain@x.test"), QStringLiteral("z"), 1);
    cache->downloadAllTasksFromDB(); // the users, for the author keys

    struct Side
    {
        bool mine;
        const char *customer; // null: none
        double orderNew;
        QString name;
    };
    struct CompareCase
    {
        const char *name;
        Side a;
        Side b;
        bool aFirst;
        bool bFirst;
    };
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString fullwidthA = QString::fromUcs4(U"\uFF21");
    // Keys are compared in turn. A task the user did not author comes first. Then the greater
    // author order, then the greater author title, then the greater orderNew, then the greater
    // title. If one author is unknown, the author keys are skipped. Titles are compared by Unicode
    // scalar values.
    const CompareCase cases[] = {
        { "other author's task first", { false, nullptr, 0, "a" }, { true, nullptr, 9, "z" }, true, false },
        { "greater author order first", { false, "high@x.test", 0, "a" }, { false, "low@x.test", 9, "z" }, true, false },
        { "author title by scalar values: é after z", { false, "accent@x.test", 0, "a" }, { false, "plain@x.test", 0, "a" }, true, false },
        { "one author unknown: orderNew decides", { false, "nobody@x.test", 1, "a" }, { false, "high@x.test", 2, "a" }, false, true },
        { "greater orderNew first whatever the title", { true, nullptr, 2, "a" }, { true, nullptr, 1, "z" }, true, false },
        { "title by scalar values, not UTF-16 units", { true, nullptr, 1, emoji }, { true, nullptr, 1, fullwidthA }, true, false },
        { "equal on all keys: false both ways", { true, nullptr, 1, "same" }, { true, nullptr, 1, "same" }, false, false },
    };
    for (const CompareCase &row : cases) {
        SCOPED_TRACE(row.name);
        const auto make = [](const Side &s) {
            // Both sides use uid "t" and are not cached. All their values arrive through the merge
            // map as text.
            auto n = std::make_shared<SDTaskListCellData>(QStringLiteral("t"), 1);
            SDTaskListCellData::Ptr p = n;
            QVariantMap m { { "customerIsCurrentUser", QString(s.mine ? "1" : "0") },
                { "orderNew", QString::number(s.orderNew) }, { "name", s.name } };
            if (s.customer)
                m.insert("customerEmail", QString::fromLatin1(s.customer));
            return std::make_pair(p, m);
        };
        auto [a, am] = make(row.a);
        auto [b, bm] = make(row.b);
        a->updateTask(am, *cache);
        b->updateTask(bm, *cache);
        EXPECT_EQ(a->compare(*b, *cache), row.aFirst);
        // Tasks equal on every key give false in both directions, so compare is a strict ordering.
        EXPECT_EQ(b->compare(*a, *cache), row.bFirst);
    }
    EXPECT_LT(SDTaskListCellData::compareByScalarValues(fullwidthA, emoji), 0);
    // In UTF-16 the emoji starts with a surrogate unit 0xD83D, below 0xFF21, so a plain compare
    // would put it first. By scalar value, U+1F600 comes after U+FF21.
    EXPECT_GT(QString::compare(fullwidthA, emoji), 0); // why the plain compare is not used
}

TEST_F(TaskTreeTest, FindIndexForUidGivesThePlaceInTheInnermostList)
{
    auto a = makeNode(QStringLiteral("A"));
    auto b = makeNode(QStringLiteral("B"));
    auto c = makeNode(QStringLiteral("C"), QStringLiteral("B"));
    auto d = makeNode(QStringLiteral("D"), QStringLiteral("B"));
    cache->createTree({ a, b, c, d });
    const std::vector<SDTaskListCellDataPtr> list { a, b };
    // D is the second child of B, so it gets index 1. B itself is second in the list, and C is B's
    // first child.
    EXPECT_EQ(SDTaskListCellData::findIndexForUid(list, QStringLiteral("D"), false), 1);
    EXPECT_EQ(SDTaskListCellData::findIndexForUid(list, QStringLiteral("B"), false), 1);
    EXPECT_EQ(SDTaskListCellData::findIndexForUid(list, QStringLiteral("C"), false), 0);
    // A missing uid and an unknown uid both give std::nullopt.
    EXPECT_EQ(SDTaskListCellData::findIndexForUid(list, std::nullopt, false), std::nullopt);
    EXPECT_EQ(SDTaskListCellData::findIndexForUid(list, QStringLiteral("X"), false), std::nullopt);
}

TEST_F(TaskTreeTest, ListAssemblyDropsWhatShowsElsewhereAndKeepsTheRest)
{
    // G ─ P ─ C ─ D ; S (no parent); E below completed F
    std::vector<SDTaskListCellDataPtr> items {
        makeNode("G"), makeNode("P", QStringLiteral("G")), makeNode("C", QStringLiteral("P")),
        makeNode("D", QStringLiteral("C")), makeNode("S"), makeNode("F"),
        makeNode("E", QStringLiteral("F")), makeNode("E2", QStringLiteral("E")),
    };
    // Two chains forty levels deep, longer than a walk searches in place: L0 is finished, M0 not.
    constexpr int kLongChain = 40;
    // Builds L0 to L40 and M0 to M40, each node under the one before it.
    for (const char *chain : { "L", "M" })
        for (int i = 0; i <= kLongChain; ++i)
            items.push_back(makeNode(QStringLiteral("%1%2").arg(QLatin1String(chain)).arg(i),
                i == 0 ? std::optional<QString>()
                       : std::optional<QString>(QStringLiteral("%1%2").arg(QLatin1String(chain)).arg(i - 1))));
    cache->createTree(items);
    node("F")->setStatus(1);
    // Only the L chain has a finished root.
    node("L0")->setStatus(1);

    struct AssemblyCase
    {
        const char *name;
        bool hide;
        bool v1fOnly;
        QStringList listed;
        QStringList expected;
    };
    // With hiding on, a listed task below a finished ancestor is dropped, even one forty levels
    // up. A finished listed task is itself kept. With v1fOnly false, a task listed under its
    // listed parent or grandparent is dropped, while one whose parent is unlisted stays.
    const AssemblyCase cases[] = {
        { "uncached uids are dropped", false, true, { "nope", "S" }, { "S" } },
        { "hidden finished grandparent drops the task", true, true, { "E2", "S" }, { "S" } },
        { "finished ancestor, hiding off: kept", false, true, { "E2", "S" }, { "E2", "S" } },
        { "a finished listed task itself is not dropped by the first pass", true, true, { "F" }, { "F" } },
        { "counters keep nested tasks", false, true, { "P", "C", "D" }, { "P", "C", "D" } },
        { "lists show nested tasks under their listed parent", false, false, { "P", "C", "D", "S" }, { "P", "S" } },
        { "a listed task under an unlisted parent stays", false, false, { "C", "S" }, { "C", "S" } },
        { "a finished ancestor forty levels up drops the task", true, true, { "L40", "M40" }, { "M40" } },
    };
    for (const AssemblyCase &row : cases) {
        SCOPED_TRACE(row.name);
        setHideCompleted(row.hide);
        EXPECT_EQ(uidsOf(cache->getTreeFromRootItemsUids(row.listed, row.v1fOnly)), row.expected);
    }

    node("S")->setIsReaded(true);
    node("P")->setIsReaded(true);
    EXPECT_FALSE(TasksCache::checkReadedInArray({ node("S"), node("P") })); // C below is unread
    EXPECT_TRUE(TasksCache::checkReadedInArray({ node("S"), node("C") }));
    // An empty array gives false.
    EXPECT_FALSE(TasksCache::checkReadedInArray({}));
}
