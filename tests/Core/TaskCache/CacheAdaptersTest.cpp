#include "TaskCacheFixture.h"

#include "Core/Sync/SDJSONParser2.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/ScreenStateMonitor.h"
#include "Core/TaskCache/ScreenStateProvider.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

#include <map>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <string>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kMe = QStringLiteral("me@x.test");

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// A task as the server sends it, authored by the signed-in user, every counter at `counter`.
QJsonObject serverTask(const QString &uid, const QString &parentUid, int counter,
    const QString &name = QStringLiteral("from the server"))
{
    const QString c = QString::number(counter);
    QJsonObject d { { "UID", uid }, { "usn", c }, { "EmailCustomer", kMe }, { "Name", name },
        { "usn_name", c }, { "UIDParent", parentUid }, { "usn_uid_parent", c }, { "Status", "0" },
        { "usn_status", c }, { "OrderNew", "1" }, { "usn_order_new", c },
        { "UidMarker", "default" }, { "usn_uid_marker", c }, { "Readed", "1" }, { "usn_readed", c },
        { "Focus", "0" }, { "usn_focus", c }, { "PerformerReaded", "1" },
        { "usn_performerreaded", c }, { "OrderCustomer", "1" }, { "usn_customer_order", c },
        { "Collapsed", "0" }, { "usn_collapsed", c }, { "Order", "1" }, { "usn_order", c },
        { "usn_series", c }, { "CreateTime", "01.03.2024 08:00:00" }, { "usn_createtime", c } };
    for (const TaskSeriesColumns::Field &field : Task::seriesFields())
        d.insert(QLatin1String(field.serverKey), QStringLiteral("0"));
    return d;
}

QJsonObject tasksDocument(const QJsonArray &added, const QJsonArray &deleted = {})
{
    QJsonObject lists;
    if (!added.isEmpty())
        lists.insert(QStringLiteral("list_add_objects"), added);
    if (!deleted.isEmpty())
        lists.insert(QStringLiteral("list_delete_objects"), deleted);
    return QJsonObject { { "tasks", lists }, { "str_order", 1 } };
}

// The task list of the screens: a fixed membership test the test sets.
class ListScreens : public ScreenStateProvider
{
public:
    ScreenStateSnapshot screenState() const override { return state; }
    void recreateBoard() override { }
    void reloadTaskPanel() override { }
    void recreateTaskListIfNeed() override { }
    ScreenStateSnapshot state;
};

// Tasks in the database and the cache loaded from them:
//   P1 ── C1 ── G1
//   P2
class CacheAdaptersTest : public TaskCacheFixture
{
protected:
    void SetUp() override
    {
        TaskCacheFixture::SetUp();
        settings->setLogin(kMe);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        observer = std::make_unique<TaskCacheApplyObserver>(cache.get());
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return std::optional<QString>(kMe); };
        services = std::make_unique<TaskServices>(clock, sink.get(), hooks);
        scoped = std::make_unique<TaskServices::Scoped>(*services);
        resetTree();
    }

    void resetTree()
    {
        exec(QStringLiteral("delete from Tasks"));
        insertTask({ .uid = s("P1"), .orderNew = 1, .customerEmail = kMe });
        insertTask({ .uid = s("P2"), .orderNew = 2, .customerEmail = kMe });
        insertTask({ .uid = s("C1"), .parentUid = s("P1"), .orderNew = 1, .customerEmail = kMe });
        insertTask({ .uid = s("G1"), .parentUid = s("C1"), .orderNew = 1, .customerEmail = kMe });
        exec(QStringLiteral("update Tasks set usn = 1"));
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
    }

    void TearDown() override
    {
        scoped.reset();
        TaskCacheFixture::TearDown();
    }

    Result<ResultJSONData> applyBatch(const QJsonObject &document, ChangeApplyObserver *run)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = observer.get();
        SDJSONParser2 parser(env, run);
        QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return parser.applyBatch(buffer, { QStringLiteral("ProcessAll"), nullptr });
    }

    SDJSONParser2::RealTimeOutcome applyRealTime(const QJsonObject &document)
    {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = observer.get();
        return SDJSONParser2(env).applyRealTime(document);
    }

    // Texts for readable failures: "<not cached>", "<top>" or the parent's uid.
    std::string parentOf(const char *uid)
    {
        const auto n = node(s(uid));
        if (!n)
            return "<not cached>";
        const auto parent = n->getParent();
        return parent ? parent->getUid().toStdString() : "<top>";
    }
    // The uids of all children, joined by ",".
    std::string childrenOf(const char *uid)
    {
        return uidsOf(node(s(uid))->children()).join(QLatin1Char(',')).toStdString();
    }
    // Where each task of the tree hangs, "uid>parent" ("uid>" at the top), by uid, joined by
    // ", ": in the rows, or in the cache.
    std::string arrangement(bool cached)
    {
        QStringList out;
        for (const char *uid : { "C1", "G1", "P1", "P2" }) {
            QString parent;
            if (cached) {
                const std::string p = parentOf(uid);
                parent = p == "<top>" ? QString() : QString::fromStdString(p);
            } else {
                parent = value(QStringLiteral("select parentUid from Tasks where uid = ?"), { s(uid) })
                             .toString();
            }
            out << s(uid) + QLatin1Char('>') + parent;
        }
        return out.join(QStringLiteral(", ")).toStdString();
    }
    bool rowExists(const char *uid)
    {
        return value(QStringLiteral("select count(*) from Tasks where uid = ?"), { s(uid) }).toInt()
            == 1;
    }

    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskCacheApplyObserver> observer;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
};

} // namespace

TEST_F(CacheAdaptersTest, AppliedDocumentsKeepTheCacheInStep)
{
    struct Row
    {
        const char *name;
        QJsonObject document;
        bool realTime;
        std::function<void()> check;
        std::function<void()> before = {};
    };
    const Row rows[] = {
        { "a new subtask appears under its parent",
            tasksDocument({ serverTask(s("N"), s("P1"), 3) }), false,
            [&] {
                EXPECT_EQ(parentOf("N"), "P1");
                EXPECT_EQ(childrenOf("P1"), "C1,N");
                EXPECT_EQ(node(s("N"))->getName(), s("from the server"));
            } },
        { "a moved task changes parent and keeps its subtasks",
            tasksDocument({ serverTask(s("C1"), s("P2"), 5) }), false,
            [&] {
                EXPECT_EQ(parentOf("C1"), "P2");
                EXPECT_EQ(childrenOf("P1"), "");
                EXPECT_EQ(childrenOf("P2"), "C1");
                EXPECT_EQ(parentOf("G1"), "C1");
            } },
        { "a server delete removes the task's node only; its subtask shows at the top level",
            tasksDocument({}, { s("P1") }), false,
            [&] {
                // The server deletes only the row it names: the subtasks' rows stay, and so do
                // their nodes, as the next full load would show them.
                EXPECT_FALSE(rowExists("P1"));
                EXPECT_TRUE(rowExists("C1"));
                EXPECT_TRUE(rowExists("G1"));
                EXPECT_EQ(parentOf("P1"), "<not cached>");
                EXPECT_EQ(parentOf("C1"), "<top>");
                EXPECT_EQ(parentOf("G1"), "C1");
                ASSERT_TRUE(node(s("C1")));
                EXPECT_EQ(node(s("C1"))->getName(), s("task"));
                EXPECT_TRUE(node(s("P2")));
            } },
        { "a task the cache lacks gets its node from its whole row, not from the columns written",
            tasksDocument({ serverTask(s("C1"), s("P1"), 5, s("renamed")) }), false,
            [&] {
                // Only the name and the counters were written: the author and the status come
                // from the row.
                ASSERT_TRUE(node(s("C1")));
                EXPECT_EQ(node(s("C1"))->getName(), s("renamed"));
                EXPECT_EQ(node(s("C1"))->getCustomerEmail(), kMe);
                EXPECT_EQ(node(s("C1"))->getStatus(), 0);
                EXPECT_EQ(parentOf("C1"), "P1");
                EXPECT_EQ(childrenOf("P1"), "C1");
                EXPECT_EQ(parentOf("G1"), "C1") << "its subtask hangs under it again";
            },
            [&] { cache->removeTask(s("C1")); } },
        { "a real-time document's new subtask is linked at once",
            tasksDocument({ serverTask(s("N"), s("C1"), 3) }), true,
            [&] {
                EXPECT_EQ(parentOf("N"), "C1");
                EXPECT_EQ(childrenOf("C1"), "G1,N");
                EXPECT_TRUE(cache->syncTasks().empty());
            } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        resetTree();
        if (row.before)
            row.before();
        if (row.realTime) {
            // The channel's order mark is a text.
            QJsonObject document = row.document;
            document.insert(QStringLiteral("str_order"), QStringLiteral("1"));
            ASSERT_EQ(applyRealTime(document).kind, SDJSONParser2::RealTimeOutcome::Kind::Applied);
        } else {
            Result<ResultJSONData> r = applyBatch(row.document, nullptr);
            ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        }
        row.check();
    }
}

// The run's collector decides after the cache was told: a membership test that reads the cache
// sees the record as applied.
TEST_F(CacheAdaptersTest, TheCollectorDecidesOnTheUpdatedCache)
{
    ListScreens screens;
    ScreenStateSnapshot::TaskList list;
    list.taskEnteredInDataSource = [this](const QString &uid) {
        const auto n = cache->getUnsafeTaskData(uid);
        return n && n->getParentUid() == QStringLiteral("P2");
    };
    screens.state.taskList = list;
    ScreenStateMonitor monitor;
    monitor.setProvider(&screens);
    // The scheduler holds the run's collector as a SyncChangeList; the transport hands it to
    // the applier as the observer it also is.
    const std::shared_ptr<SyncChangeList> run
        = std::make_shared<SDChangingList>(cache.get(), monitor, center, *settings);
    auto *collector = dynamic_cast<SDChangingList *>(run.get());
    ASSERT_TRUE(collector);

    ASSERT_TRUE(applyBatch(tasksDocument({ serverTask(s("C1"), s("P2"), 5) }),
        dynamic_cast<ChangeApplyObserver *>(run.get()))
            .ok());
    EXPECT_TRUE(collector->needUpdateTaskList());
    EXPECT_FALSE(collector->existChangingsTasksInserts());
    monitor.setProvider(nullptr);
}

TEST_F(CacheAdaptersTest, ARolledBackDocumentReloadsTheCache)
{
    TaskCacheApplyObserver &own = *observer;
    own.recordRemoved(Task::meta(), s("C1"));
    own.recordWritten(Task::meta(), 2, s("P2"),
        { { QStringLiteral("usn"), 3 }, { QStringLiteral("name"), s("never stored") } });
    // A task without a node gets none from its written columns alone.
    own.recordWritten(Task::meta(), 99, s("GHOST"),
        { { QStringLiteral("usn"), 3 }, { QStringLiteral("name"), s("never stored") } });
    ASSERT_FALSE(node(s("C1")));
    ASSERT_EQ(parentOf("G1"), "<top>");
    ASSERT_EQ(node(s("P2"))->getName(), s("never stored"));
    ASSERT_FALSE(node(s("GHOST")));

    own.documentRolledBack();
    EXPECT_EQ(parentOf("C1"), "P1");
    EXPECT_EQ(parentOf("G1"), "C1");
    EXPECT_EQ(node(s("P2"))->getName(), s("task"));
    EXPECT_FALSE(node(s("GHOST")));

    // A document that changed nothing in the cache costs no reload.
    const auto p1 = node(s("P1"));
    own.documentRolledBack();
    EXPECT_EQ(node(s("P1")), p1);
}

// A task record edited through its setters: each change reaches the node through the sink.
TEST_F(CacheAdaptersTest, RecordEditsReachTheNode)
{
    const QDateTime yesterday(QDate(2024, 3, 4), QTime(9, 0), QTimeZone::utc());
    struct Row
    {
        const char *name;
        std::function<void(Task &)> edit;
        std::function<void(const SDTaskListCellDataItem &)> check;
    };
    const Row rows[] = {
        { "name", [](Task &t) { t.setName(s("Renamed")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.name, s("Renamed")); } },
        { "comment", [](Task &t) { t.setComment(s("a note")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_TRUE(n.existComment); } },
        { "term ended yesterday",
            [&](Task &t) { t.setTerm(yesterday, yesterday.addSecs(3600), true, true); },
            [&](const SDTaskListCellDataItem &n) {
                EXPECT_EQ(n.termEnd, yesterday.addSecs(3600));
                EXPECT_TRUE(n.isOverdue);
            } },
        { "status", [](Task &t) { t.setStatus(TASK_STATUS::COMPLETED); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.status, 1); } },
        { "order", [](Task &t) { t.setOrderNew(7.5); },
            [&](const SDTaskListCellDataItem &) { EXPECT_EQ(node(s("C1"))->getOrderNew(), 7.5); } },
        { "tags", [](Task &t) { t.setTagUidsStr(s("T1..T2")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.tagUidsStr, s("T1..T2")); } },
        { "marker", [](Task &t) { t.setMarkerUid(s("M1")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.markerUid, s("M1")); } },
        { "project", [](Task &t) { t.setProjectUid(s("PR")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.projectUid, s("PR")); } },
        { "shared access", [](Task &t) { t.setSharedAccess(s("a@x..b@x")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.sharedAccess, s("a@x..b@x")); } },
        { "check list", [](Task &t) { t.setCheckList(s("1\nmilk")); },
            [](const SDTaskListCellDataItem &n) { EXPECT_EQ(n.checkList, s("1\nmilk")); } },
        { "performer", [](Task &t) { t.setPerformerEmail(s("other@x.test")); },
            [](const SDTaskListCellDataItem &n) {
                EXPECT_TRUE(n.existPerformer);
                EXPECT_FALSE(n.performerIsCurrentUser);
                EXPECT_FALSE(n.isPerformerReaded);
            } },
        { "read mark", [](Task &t) { t.setIsReaded(true); },
            [](const SDTaskListCellDataItem &n) { EXPECT_TRUE(n.isReaded); } },
        { "focus", [](Task &t) { t.setIsFocused(true); },
            [](const SDTaskListCellDataItem &n) { EXPECT_TRUE(n.isFocused); } },
        // The node takes the record's values, not a flip of its own: one that differed from its
        // record agrees again after the record's next change.
        { "read mark set, then cleared", [](Task &t) {
                t.setIsReaded(true);
                t.setIsReaded(false);
            },
            [](const SDTaskListCellDataItem &n) { EXPECT_FALSE(n.isReaded); } },
        { "focus set on a node that already showed it", [&](Task &t) {
                t.setIsFocused(false);
                node(s("C1"))->setIsFocused(true);
                t.setIsFocused(true);
            },
            [](const SDTaskListCellDataItem &n) { EXPECT_TRUE(n.isFocused); } },
        { "performer read cleared on a node that already showed it", [&](Task &t) {
                t.setIsPerformerReaded(true);
                node(s("C1"))->setIsPerformerReaded(false);
                t.setIsPerformerReaded(false);
            },
            [](const SDTaskListCellDataItem &n) { EXPECT_FALSE(n.isPerformerReaded); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<Task> task = Task::fetchOneWithUid(*queue, s("C1"));
        ASSERT_TRUE(task);
        row.edit(*task);
        row.check(node(s("C1"))->getCellDataItem());
    }
    // A finished subtask stays among its parent's children; the list's filter hides it.
    EXPECT_EQ(childrenOf("P1"), "C1");
    EXPECT_TRUE(node(s("P1"))->childrens(true).empty());
    // A record without a node changes nothing.
    Task loose(s("LOOSE"), s("x"), kMe);
    loose.setName(s("still loose"));
    EXPECT_FALSE(node(s("LOOSE")));
}

TEST_F(CacheAdaptersTest, HeldStepsReachTheNodesOnlyOnCommit)
{
    TasksCacheNodeSink &own = *sink;
    struct Row
    {
        const char *name;
        bool innerCommits;
        bool outerCommits;
        double expected;
    };
    const Row rows[] = {
        { "committed", true, true, 5 },
        { "dropped", true, false, 1 },
        { "inner dropped", false, true, 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        node(s("P1"))->setOrderNew(1);
        {
            TasksCacheNodeSink::HeldSteps outer;
            {
                TasksCacheNodeSink::HeldSteps inner;
                own.setOrderNew(s("P1"), 5);
                EXPECT_EQ(node(s("P1"))->getOrderNew(), 1);
                if (row.innerCommits)
                    inner.commit();
            }
            EXPECT_EQ(node(s("P1"))->getOrderNew(), 1);
            if (row.outerCommits)
                outer.commit();
        }
        EXPECT_EQ(node(s("P1"))->getOrderNew(), row.expected);
        // Nothing held any more: a step goes through at once.
        own.setName(s("P1"), s("direct"));
        EXPECT_EQ(node(s("P1"))->getName(), s("direct"));
    }
}

TEST_F(CacheAdaptersTest, MovesNextToATaskWriteTheRowAndThenTheNode)
{
    insertTask({ .uid = s("P3"), .orderNew = 3, .customerEmail = kMe });
    insertTask({ .uid = s("THEIRS"),
        .orderNew = 4,
        .customerIsCurrentUser = false,
        .customerEmail = s("other@x.test") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    auto order = [&](const char *uid) {
        return value(QStringLiteral("select orderNew from Tasks where uid = ?"), { s(uid) })
            .toDouble();
    };

    ASSERT_TRUE(node(s("P3"))->insertAfterTask(node(s("P1")), *cache));
    EXPECT_GT(order("P3"), 1);
    EXPECT_LT(order("P3"), 2);
    EXPECT_EQ(node(s("P3"))->getOrderNew(), order("P3"));

    ASSERT_TRUE(node(s("P2"))->insertBeforeTask(node(s("P1")), *cache));
    EXPECT_LT(order("P2"), 1);
    EXPECT_EQ(node(s("P2"))->getOrderNew(), order("P2"));

    // Nothing moves next to itself or next to another author's task.
    const double before = order("P1");
    EXPECT_FALSE(node(s("P1"))->insertAfterTask(node(s("P1")), *cache));
    EXPECT_FALSE(node(s("P1"))->insertBeforeTask(node(s("THEIRS")), *cache));
    EXPECT_EQ(order("P1"), before);
    EXPECT_EQ(node(s("P1"))->getOrderNew(), before);
}

TEST_F(CacheAdaptersTest, RemovingThroughTheNodeDeletesRowsAndNodesOfTheSubtree)
{
    EXPECT_EQ(sink->descendantUids(s("P1")).join(QLatin1Char(',')).toStdString(), "C1,G1");
    EXPECT_TRUE(sink->descendantUids(s("UNKNOWN")).isEmpty());

    ASSERT_TRUE(node(s("P1"))->removeTaskAndOtherData(false, *cache));
    for (const char *gone : { "P1", "C1", "G1" }) {
        EXPECT_FALSE(rowExists(gone)) << gone;
        EXPECT_FALSE(node(s(gone))) << gone;
    }
    EXPECT_TRUE(rowExists("P2"));
    EXPECT_TRUE(node(s("P2")));
}

TEST_F(CacheAdaptersTest, AFailedMoveLeavesEveryNodeAsItWas)
{
    // No double fits between P1 and P2: the move renumbers the top level first, then writes P3.
    exec(QStringLiteral("update Tasks set orderNew = 1.0000000001 where uid = 'P2'"));
    insertTask({ .uid = s("P3"), .orderNew = 3, .customerEmail = kMe });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    exec(QStringLiteral("CREATE TRIGGER refuseP3 BEFORE UPDATE ON Tasks WHEN NEW.uid = 'P3' "
                        "AND NEW.orderNew < 3 BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_FALSE(node(s("P3"))->insertAfterTask(node(s("P1")), *cache));
    for (const auto &[uid, order] :
        { std::pair { "P1", 1.0 }, { "P2", 1.0000000001 }, { "P3", 3.0 } }) {
        EXPECT_EQ(value(QStringLiteral("select orderNew from Tasks where uid = ?"), { s(uid) })
                      .toDouble(),
            order)
            << uid;
        EXPECT_EQ(node(s(uid))->getOrderNew(), order) << uid;
    }

    // The same move without the refusal renumbers rows and nodes alike.
    exec(QStringLiteral("DROP TRIGGER refuseP3"));
    ASSERT_TRUE(node(s("P3"))->insertAfterTask(node(s("P1")), *cache));
    for (const char *uid : { "P1", "P2", "P3" })
        EXPECT_EQ(node(s(uid))->getOrderNew(),
            value(QStringLiteral("select orderNew from Tasks where uid = ?"), { s(uid) })
                .toDouble())
            << uid;
    EXPECT_GT(node(s("P3"))->getOrderNew(), node(s("P1"))->getOrderNew());
    EXPECT_LT(node(s("P3"))->getOrderNew(), node(s("P2"))->getOrderNew());
}

// A parent stored with an empty parent uid is a top-level task: moving its child up places it
// among all top-level tasks, those without a parent uid included.
TEST_F(CacheAdaptersTest, MovingUpFromATopLevelParentWithAnEmptyParentUid)
{
    exec(QStringLiteral("update Tasks set parentUid = '' where uid = 'P1'"));
    settings->setValue(true, SETTINGS_KEY::addingTasksToBottom);
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    ASSERT_TRUE(node(s("C1"))->moveToParent(*cache));
    EXPECT_EQ(value(QStringLiteral("select orderNew from Tasks where uid = 'C1'")).toDouble(), 3.0);
    EXPECT_EQ(node(s("C1"))->getOrderNew(), 3.0);
}

// Moving a task by keyboard or drag: the record's parent with its counter, and its node with
// its subtree, in one step; a move that would hang the task below itself is refused.
TEST_F(CacheAdaptersTest, SettingTheParentMovesTheNodeWithItsSubtree)
{
    using Move = Task::ParentMove;
    struct Row
    {
        const char *name;
        const char *task;
        std::optional<QString> newParent;
        Move result;
        // Where the task's node hangs afterwards, and the children of the first top-level task.
        std::string parentAfter;
        std::string childrenOfP1;
    };
    const Row rows[] = {
        { "under another task", "C1", s("P2"), Move::moved, "P2", "" },
        { "to the top", "C1", std::nullopt, Move::moved, "<top>", "" },
        { "a top-level task under another", "P2", s("G1"), Move::moved, "G1", "C1" },
        { "the current parent", "C1", s("P1"), Move::unchanged, "P1", "C1" },
        { "under itself", "C1", s("C1"), Move::unchanged, "P1", "C1" },
        { "under its child", "C1", s("G1"), Move::underItself, "P1", "C1" },
        { "under its grandchild", "P1", s("G1"), Move::underItself, "<top>", "C1" },
        { "under a task not cached", "C1", s("NOPE"), Move::noNode, "P1", "C1" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(resetTree());
        std::optional<Task> task = Task::fetchOneWithUid(*queue, s(row.task));
        ASSERT_TRUE(task);
        const std::optional<QString> parentBefore = task->parentUid();
        const qint32 counterBefore = task->parentUidUsn();

        EXPECT_EQ(task->setParentUidNewParent(row.newParent), row.result);
        EXPECT_EQ(parentOf(row.task), row.parentAfter);
        EXPECT_EQ(childrenOf("P1"), row.childrenOfP1);
        if (row.result == Move::moved) {
            EXPECT_EQ(task->parentUid(), row.newParent);
            EXPECT_EQ(task->parentUidUsn(), counterBefore + 1);
            EXPECT_EQ(task->usn(), 0);
            EXPECT_EQ(node(s(row.task))->getParentUid(), row.newParent);
            if (row.newParent) {
                EXPECT_EQ(uidsOf(node(*row.newParent)->children()).count(s(row.task)), 1);
            }
        } else {
            EXPECT_EQ(task->parentUid(), parentBefore);
            EXPECT_EQ(task->parentUidUsn(), counterBefore);
            EXPECT_EQ(task->usn(), 1);
        }
        // The subtree travels with its task.
        EXPECT_EQ(parentOf("G1"), "C1");
        // Nothing reaches the database: the caller saves the task.
        EXPECT_EQ(value(QStringLiteral("select parentUid from Tasks where uid = 'C1'")).toString(),
            s("P1"));
    }

    // A record whose task has no node is left alone.
    Task loose(s("LOOSE"), s("x"), kMe);
    EXPECT_EQ(loose.setParentUidNewParent(s("P2")), Move::noNode);
    EXPECT_FALSE(loose.parentUid());
}

// Crossing moves: this device moved one task under another, the server brings the other under
// the first. The ring is cut by one rule, whichever side made which move: the rows, the cache,
// and the cache a restart loads all hold the same tree, and the cut waits to be uploaded.
TEST_F(CacheAdaptersTest, AParentRingAnAppliedDocumentClosesIsCutInTheRowsAndTheCache)
{
    struct Row
    {
        const char *name;
        const char *localMove; // moved here first (stored, not uploaded), under localParent
        const char *localParent;
        QJsonObject document;
        bool realTime;
        std::string tree; // as arrangement()
        const char *cut;
        int cutCounter; // its parent counter once cut (the loaded rows have 0)
    };
    const std::string crossed = "C1>P1, G1>C1, P1>, P2>P1";
    const Row rows[] = {
        { "the server's record is the ring's smallest", "P2", "P1",
            tasksDocument({ serverTask(s("P1"), s("P2"), 5) }), false, crossed, "P1", 6 },
        { "the record moved here is the ring's smallest", "P1", "P2",
            tasksDocument({ serverTask(s("P2"), s("P1"), 5) }), false, crossed, "P1", 2 },
        { "a real-time document", "P2", "P1", tasksDocument({ serverTask(s("P1"), s("P2"), 5) }),
            true, crossed, "P1", 6 },
        { "a ring of three through a subtree", nullptr, nullptr,
            tasksDocument({ serverTask(s("P1"), s("G1"), 5) }), false,
            "C1>, G1>C1, P1>G1, P2>", "C1", 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(resetTree());
        if (row.localMove) {
            std::optional<Task> task = Task::fetchOneWithUid(*queue, s(row.localMove));
            ASSERT_TRUE(task);
            ASSERT_EQ(task->setParentUidNewParent(s(row.localParent)), Task::ParentMove::moved);
            ASSERT_TRUE(task->updateInDB(*queue));
        }

        if (row.realTime) {
            QJsonObject document = row.document;
            document.insert(QStringLiteral("str_order"), QStringLiteral("1"));
            const SDJSONParser2::RealTimeOutcome outcome = applyRealTime(document);
            ASSERT_EQ(outcome.kind, SDJSONParser2::RealTimeOutcome::Kind::Applied);
            EXPECT_TRUE(outcome.needsSync()) << "the cut waits for an upload";
        } else {
            Result<ResultJSONData> r = applyBatch(row.document, nullptr);
            ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        }

        EXPECT_EQ(arrangement(false), row.tree);
        EXPECT_EQ(arrangement(true), row.tree) << "the cache holds the rows' tree";
        // A local edit the next upload sends, its parent counter raised past the stored one.
        EXPECT_EQ(value(QStringLiteral("select usn from Tasks where uid = ?"), { s(row.cut) }).toInt(), 0);
        EXPECT_EQ(value(QStringLiteral("select parentUidUsn from Tasks where uid = ?"), { s(row.cut) })
                      .toInt(),
            row.cutCounter);

        // A restart arranges the same tree.
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        EXPECT_EQ(arrangement(true), row.tree);
    }
}

// A move the lists allowed on what the cache held, stored after the rows had changed beneath
// it: the ring it closes is cut as it is stored, and the cut task leaves its parent in the cache
// too. The rows-only moves of the nodes cut the rings they close in the same transaction.
TEST_F(CacheAdaptersTest, StoredMovesCutTheRingsTheyClose)
{
    // Behind the cache's back: P2 now hangs under G1 (P1 ─ C1 ─ G1 ─ P2).
    exec(QStringLiteral("update Tasks set parentUid = 'G1' where uid = 'P2'"));
    std::optional<Task> p1 = Task::fetchOneWithUid(*queue, s("P1"));
    ASSERT_TRUE(p1);
    ASSERT_EQ(p1->setParentUidNewParent(s("P2")), Task::ParentMove::moved);
    ASSERT_TRUE(p1->updateInDB(*queue));
    // The ring P1 → P2 → G1 → C1 → P1 loses the link of its smallest uid, C1.
    EXPECT_EQ(arrangement(false), "C1>, G1>C1, P1>P2, P2>G1");
    EXPECT_EQ(parentOf("C1"), "<top>");
    EXPECT_EQ(childrenOf("C1"), "G1");
    EXPECT_EQ(parentOf("P1"), "P2");

    // Making a task a subtask of its own grandchild (P1 under G1): the ring P1 → G1 → C1 → P1
    // loses C1's link in the same write; the nodes follow the sync, as for any of these moves.
    ASSERT_NO_FATAL_FAILURE(resetTree());
    ASSERT_TRUE(node(s("G1"))->addSubtasksAndReorder({ node(s("P1")) }, *cache));
    EXPECT_EQ(arrangement(false), "C1>, G1>C1, P1>G1, P2>");
    EXPECT_EQ(value(QStringLiteral("select usn from Tasks where uid = 'C1'")).toInt(), 0);
}


namespace {

// The task cache's clock, counting how often the user's time zone is asked for: each ask is a
// look at the system's zone (a file stat).
class ZoneCountingClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc()); }
    QTimeZone timeZone() const override
    {
        ++reads;
        return QTimeZone::utc();
    }
    mutable std::atomic<int> reads { 0 };
};

} // namespace

// The overdue marks of a document's tasks are decided against one day boundary, read once per
// document, not once per task.
// A first sync brings the whole account into a cache that holds no task: its document is loaded
// whole from the committed rows, once, instead of node by node; the documents after it (the cache
// holds tasks now) change their own nodes only. Either way the cache ends as the database is.
TEST_F(CacheAdaptersTest, ADocumentIntoACacheWithoutTasksIsLoadedWholeAtItsCommit)
{
    TasksCache fresh(queue.get(), clock, *settings, center);
    TaskCacheApplyObserver freshObserver(&fresh);
    const auto apply = [&](const QJsonArray &tasks) {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = &freshObserver;
        QByteArray bytes = QJsonDocument(tasksDocument(tasks)).toJson(QJsonDocument::Compact);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return SDJSONParser2(env).applyBatch(buffer, { QStringLiteral("ProcessAll"), nullptr });
    };
    ASSERT_EQ(fresh.taskCount(), 0);
    const int loadsBefore = fresh.loadCount();
    ASSERT_TRUE(apply({ serverTask(s("NEW-PARENT"), {}, 1), serverTask(s("NEW-CHILD"), s("NEW-PARENT"), 1) })
                    .ok());
    EXPECT_EQ(fresh.loadCount(), loadsBefore + 1);
    // The rows the fixture stored before are there as well: the load reads the table.
    EXPECT_EQ(fresh.taskCount(), 6);
    const auto child = fresh.getUnsafeTaskData(s("NEW-CHILD"));
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->getParent());
    EXPECT_EQ(child->getParent()->getUid(), s("NEW-PARENT"));
    EXPECT_TRUE(fresh.getUnsafeTaskData(s("G1")));

    ASSERT_TRUE(apply({ serverTask(s("NEW-CHILD"), s("NEW-PARENT"), 2, s("renamed")),
                          serverTask(s("NEWER"), s("P1"), 1) })
                    .ok());
    EXPECT_EQ(fresh.loadCount(), loadsBefore + 1) << "taken record by record";
    EXPECT_EQ(fresh.getUnsafeTaskData(s("NEW-CHILD"))->getCellDataItem().name, s("renamed"));
    ASSERT_TRUE(fresh.getUnsafeTaskData(s("NEWER")));
    EXPECT_EQ(fresh.getUnsafeTaskData(s("NEWER"))->getParent()->getUid(), s("P1"));
}

TEST_F(CacheAdaptersTest, TheDayBoundaryIsReadOncePerDocument)
{
    ZoneCountingClock zone;
    TasksCache counted(queue.get(), zone, *settings, center);
    TaskCacheApplyObserver countedObserver(&counted);
    const auto apply = [&](const QJsonArray &tasks) {
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.taskCache = &countedObserver;
        QByteArray bytes = QJsonDocument(tasksDocument(tasks)).toJson(QJsonDocument::Compact);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return SDJSONParser2(env).applyBatch(buffer, { QStringLiteral("ProcessAll"), nullptr });
    };
    // Ended yesterday, ends tomorrow, and no term.
    const auto withTerm = [](QJsonObject task, const char *begin, const char *end) {
        task.insert(QStringLiteral("TermBegin"), QLatin1String(begin));
        task.insert(QStringLiteral("TermEnd"), QLatin1String(end));
        task.insert(QStringLiteral("usn_term"), QStringLiteral("1"));
        return task;
    };
    QJsonArray tasks { withTerm(serverTask(s("LATE"), {}, 1), "04.03.2024 09:00:00",
                           "04.03.2024 10:00:00"),
        withTerm(serverTask(s("SOON"), {}, 1), "06.03.2024 09:00:00", "06.03.2024 10:00:00") };
    for (int i = 0; i < 20; ++i)
        tasks.append(serverTask(QStringLiteral("PLAIN-%1").arg(i), {}, 1));
    ASSERT_TRUE(apply(tasks).ok());
    EXPECT_EQ(zone.reads, 1);
    ASSERT_TRUE(counted.getUnsafeTaskData(s("LATE")));
    EXPECT_TRUE(counted.getUnsafeTaskData(s("LATE"))->getCellDataItem().isOverdue);
    EXPECT_FALSE(counted.getUnsafeTaskData(s("SOON"))->getCellDataItem().isOverdue);
    EXPECT_FALSE(counted.getUnsafeTaskData(s("PLAIN-3"))->getCellDataItem().isOverdue);

    // The next document reads it afresh (the day may have changed in between).
    QJsonArray newer;
    for (int i = 0; i < 5; ++i)
        newer.append(serverTask(QStringLiteral("PLAIN-%1").arg(i), {}, 2, s("renamed")));
    ASSERT_TRUE(apply(newer).ok());
    EXPECT_EQ(zone.reads, 2);
    EXPECT_EQ(counted.getUnsafeTaskData(s("PLAIN-4"))->getCellDataItem().name, s("renamed"));
}

// The level a paste or drop places tasks on, as the cache holds it: a cached task's children
// with their order values; nothing for a task the cache lacks, nor while a sync's moved nodes
// wait to be linked to their new parents.
TEST_F(CacheAdaptersTest, ChildOrdersComeFromTheNodesWhileTheyAreLinked)
{
    insertTask({ .uid = s("C2"), .parentUid = s("P1"), .orderNew = 4.5, .customerEmail = kMe });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    std::optional<std::vector<TaskNodeSink::ChildOrder>> level = sink->childOrders(s("P1"));
    ASSERT_TRUE(level);
    std::map<QString, double> got;
    for (const TaskNodeSink::ChildOrder &child : *level)
        got[child.uid] = child.orderNew;
    EXPECT_EQ(got, (std::map<QString, double> { { s("C1"), 1 }, { s("C2"), 4.5 } }));
    ASSERT_TRUE(sink->childOrders(s("G1")));
    EXPECT_TRUE(sink->childOrders(s("G1"))->empty());
    EXPECT_FALSE(sink->childOrders(s("NOT-CACHED")));

    // A sync moves C2 under P2: until the run links it, P2's children may miss it.
    cache->addOrUpdateTask(0, s("C2"), { { QStringLiteral("parentUid"), s("P2") } });
    EXPECT_FALSE(sink->childOrders(s("P2")));
    cache->finishSyncCreateTree();
    ASSERT_TRUE(sink->childOrders(s("P2")));
    EXPECT_EQ(sink->childOrders(s("P2"))->size(), 1u);
}
