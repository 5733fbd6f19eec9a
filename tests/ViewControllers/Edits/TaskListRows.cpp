#include "SyncBetweenRows.h"

#include "Core/Records/TaskMessage.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListServices.h"

#include "support/RecordingAlertPresenter.h"
#include "support/ServerRecordSamples.h"

#include <QJsonArray>

namespace velmora::test {
namespace {

using Field = SyncBetweenReadAndWrite;

// The task list showing every task, its edits waited for.
class ListOnScreen
{
public:
    explicit ListOnScreen(EditsFixture &f)
    {
        TaskListServices services;
        services.context = f.context();
        m_list = std::make_unique<TaskListLogic>(services);
        const int before = m_list->builds();
        m_list->setDataSource(std::make_shared<SDDataSourceAllTasks>(QString(), services.context));
        EXPECT_TRUE(waitUntil([&] { return m_list->builds() > before && m_list->idle(); }));
        idle();
    }
    ~ListOnScreen()
    {
        m_list.reset();
        TaskListLogic::waitForWorker();
        drainEvents();
    }
    TaskListLogic &operator*() { return *m_list; }
    TaskListLogic *operator->() { return m_list.get(); }
    void idle()
    {
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(waitUntil([&] { return m_list->idle(); }));
            TaskListLogic::waitForWorker();
            drainEvents();
        }
    }

private:
    std::unique_ptr<TaskListLogic> m_list;
};

QJsonObject serverComment(EditsFixture &f, const char *uid)
{
    return f.sync->taskChange(QString::fromLatin1(uid), { Field::taskComment(QStringLiteral("from the server")) });
}

void expectServerComment(EditsFixture &f, const char *uid)
{
    EXPECT_EQ(f.column(QString::fromLatin1(uid), QStringLiteral("comment")).toString(),
        QStringLiteral("from the server"));
}

// A Ctrl+arrow on the selected row, as the outline's keys move it.
void moveWithKeys(EditsFixture &f, const char *uid, int key, const std::function<void()> &arm)
{
    ListOnScreen list(f);
    ASSERT_TRUE(list->findTaskForSelect(QString::fromLatin1(uid), false));
    arm();
    ASSERT_TRUE(list->keyDown(key, Qt::ControlModifier, QString()));
    list.idle();
}

// The user deletes the selected task "T" from the list and confirms. The deletion is one block,
// its first: the server's change lands right after it, as a colleague's change does in the reply
// to a sync whose body was read before the deletion.
void deleteWithTheList(EditsFixture &f, const std::function<void()> &arm)
{
    RecordingAlertPresenter alerts;
    alerts.answers = { 0 }; // Delete
    ListOnScreen list(f);
    ASSERT_TRUE(list->findTaskForSelect(QStringLiteral("T"), false));
    arm();
    list->tableViewDeleteItemClicked();
    list.idle();
    EXPECT_EQ(alerts.requests.size(), 1);
}

qint64 storedCount(EditsFixture &f, const QString &sql)
{
    return f.queue->sync(
        [&](Database &db) { return db.fetchValue(sql).valueOr(QVariant()).toLongLong(); });
}

// A colleague's change to the task "T" as a sync brings it: the whole record, every key of its
// wire format, as the server holds it (a record this computer no longer has is taken whole).
QJsonObject serverTaskChange()
{
    QJsonObject task = serverTask(QStringLiteral("T"), 1, QStringLiteral("60"));
    task.insert(QStringLiteral("EmailCustomer"), QString::fromLatin1(EditsFixture::kMe));
    task.insert(QStringLiteral("Comment"), QStringLiteral("from the server"));
    task.insert(QStringLiteral("usn_comment"), QStringLiteral("50"));
    return QJsonObject { { "tasks", QJsonObject { { "list_add_objects", QJsonArray { task } } } },
        { "str_order", "1" } };
}

// The deleted task stays deleted: not stored, its deletion still waiting for the server, and
// neither the task cache nor a list shown afterwards has it.
void expectTaskStaysDeleted(EditsFixture &f)
{
    EXPECT_EQ(storedCount(f, QStringLiteral("select count(*) from Tasks where uid = 'T'")), 0);
    EXPECT_EQ(storedCount(f, QStringLiteral("select count(*) from TaskRem where uid = 'T'")), 1);
    EXPECT_FALSE(f.cache->getUnsafeTaskData(QStringLiteral("T")));
    ListOnScreen list(f);
    EXPECT_FALSE(list->model().rowOf(QStringLiteral("T")));
}

} // namespace

// The list reads the task in its first block: the server's change lands after that read.
std::vector<SyncCase> taskListSyncCases()
{
    return {
        { "task list completes a task",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("T"));
                f.loadCache();
            },
            [](EditsFixture &f) { return serverComment(f, "T"); }, 1,
            [](EditsFixture &f, const std::function<void()> &arm) {
                ListOnScreen list(f);
                arm();
                list->setStatus(QStringLiteral("T"), TASK_STATUS::COMPLETED);
                list.idle();
            },
            [](EditsFixture &f) {
                EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("status")).toInt(), 1);
                expectServerComment(f, "T");
            } },
        { "task list indents a task",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("P"), { { QStringLiteral("orderNew"), 1 } });
                f.insertTask(QStringLiteral("T"), { { QStringLiteral("orderNew"), 2 } });
                f.loadCache();
            },
            [](EditsFixture &f) { return serverComment(f, "T"); }, 1,
            [](EditsFixture &f, const std::function<void()> &arm) {
                moveWithKeys(f, "T", Qt::Key_Right, arm);
            },
            [](EditsFixture &f) {
                EXPECT_EQ(f.column(QStringLiteral("T"), QStringLiteral("parentUid")).toString(),
                    QStringLiteral("P"));
                expectServerComment(f, "T");
            } },
        { "task list outdents a task",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("P"), { { QStringLiteral("orderNew"), 1 } });
                f.insertTask(QStringLiteral("T"),
                    { { QStringLiteral("orderNew"), 1 }, { QStringLiteral("parentUid"), QStringLiteral("P") } });
                f.loadCache();
                f.exec(QStringLiteral("update Tasks set collapsed = 0"));
                f.loadCache();
            },
            [](EditsFixture &f) { return serverComment(f, "T"); }, 1,
            [](EditsFixture &f, const std::function<void()> &arm) {
                moveWithKeys(f, "T", Qt::Key_Left, arm);
            },
            [](EditsFixture &f) {
                EXPECT_FALSE(f.column(QStringLiteral("T"), QStringLiteral("parentUid")).isValid());
                expectServerComment(f, "T");
            } },
        // The server moves A, which the re-sort gives another value, between the list's read
        // and its write: a re-sort that writes what it computed from the rows read earlier
        // overwrites the server's value with a newer counter.
        { "task list re-sorts by creation time",
            [](EditsFixture &f) {
                for (const auto &[uid, day] : { std::pair { "A", 1 }, { "B", 2 }, { "C", 3 } })
                    f.insertTask(QString::fromLatin1(uid),
                        { { QStringLiteral("orderNew"), double(day) },
                            { QStringLiteral("createTime"),
                                QDateTime(QDate(2024, 3, day), QTime(9, 0), QTimeZone::utc()) } });
                f.loadCache();
            },
            [](EditsFixture &f) {
                return f.sync->taskChange(QStringLiteral("A"),
                    { { QStringLiteral("OrderNew"), QStringLiteral("10"),
                        QStringLiteral("usn_order_new"), QStringLiteral("orderNewUsn") } });
            },
            1,
            [](EditsFixture &f, const std::function<void()> &arm) {
                ListOnScreen list(f);
                arm();
                list->sortCreationDateItemMenuClicked();
                list.idle();
            },
            [](EditsFixture &f) {
                // Newest first, A with the server's value.
                QStringList byOrder;
                f.queue->sync([&](Database &db) {
                    (void)db.forEach(QStringLiteral("select uid from Tasks order by orderNew"), {},
                        [&](const Row &row) {
                            byOrder << row.text(QStringLiteral("uid"));
                            return true;
                        });
                });
                EXPECT_EQ(byOrder, (QStringList { "C", "B", "A" }));
                EXPECT_EQ(f.column(QStringLiteral("A"), QStringLiteral("orderNew")).toDouble(), 10);
            } },
        // A deletion keeps only the user's change: the server's change to the deleted task does
        // not bring it back.
        { "task list deletes a task",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("T"));
                f.loadCache();
            },
            [](EditsFixture &) { return serverTaskChange(); }, 1, deleteWithTheList,
            expectTaskStaysDeleted },
        // The server's change to a message of the task: the deletion took the task's chat along.
        { "task list deletes a task with its chat",
            [](EditsFixture &f) {
                f.insertTask(QStringLiteral("T"));
                const Result<void> stored = f.queue->sync([&](Database &db) -> Result<void> {
                    TaskMessage m(
                        QStringLiteral("T"), QStringLiteral("Mine"), std::nullopt, f.clock);
                    m.setUid(QStringLiteral("M"));
                    m.setUsn(1);
                    return m.insert(db);
                });
                ASSERT_TRUE(stored.ok()) << stored.error().detail.toStdString();
                f.loadCache();
            },
            [](EditsFixture &) {
                // The whole message, as a sync brings it.
                const QJsonObject message { { "UID", "M" }, { "usn", "60" }, { "TaskUID", "T" },
                    { "EmailCreator", QString::fromLatin1(EditsFixture::kMe) },
                    { "Msg", "Edited on the server" }, { "usn_msg", "50" }, { "Deleted", "0" },
                    { "usn_deleted", "1" }, { "DateCreate", "05.03.2024 12:00:00" },
                    { "DateModify", "06.03.2024 12:00:00" } };
                return QJsonObject {
                    { "task_msgs", QJsonObject { { "list_add_objects", QJsonArray { message } } } },
                    { "str_order", "1" }
                };
            },
            1, deleteWithTheList,
            [](EditsFixture &f) {
                expectTaskStaysDeleted(f);
                EXPECT_EQ(storedCount(f, QStringLiteral("select count(*) from TaskMessages")), 0);
                EXPECT_EQ(
                    storedCount(
                        f, QStringLiteral("select count(*) from TaskMessageRem where uid = 'M'")),
                    1);
            } },
    };
}

} // namespace velmora::test
