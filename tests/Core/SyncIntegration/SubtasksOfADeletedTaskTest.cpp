// A task deleted on another computer: the server deletes its row and keeps its subtasks, the
// one made here and a colleague's. This computer's lists must go on showing both, by their
// names, at the top level where the database now holds them, and a later change from the
// server must reach them whole.

#include "SyncIntegrationSupport.h"

#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kDeletedParent = QStringLiteral("5B7D0000-0000-4000-8000-0000000000F1");
const QString kSubtaskMadeHere = QStringLiteral("5B7D0000-0000-4000-8000-0000000000F2");
const QString kColleaguesSubtask = QStringLiteral("5B7D0000-0000-4000-8000-0000000000F3");
const QString kPatternTask = QStringLiteral("5B7D0000-0000-4000-8000-0000000000F4");

struct DeletionCase
{
    const char *name;
    // The server lifts the subtasks to the top level in the change set that deletes the task.
    bool liftedInTheSameChangeSet;
};

void PrintTo(const DeletionCase &row, std::ostream *out)
{
    *out << row.name;
}

class SubtasksOfADeletedTaskTest : public ::testing::TestWithParam<DeletionCase>,
                                   public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        client = makeClient();
        // A task of this computer's own gives the server's form of a task; the colleague's task
        // and subtask are made from it on the server, as the colleague's computer would send
        // them.
        ASSERT_TRUE(createTask(*client, kPatternTask, QStringLiteral("a task of this computer")));
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_NO_FATAL_FAILURE(putColleaguesTask(
            kPatternTask, kDeletedParent, QStringLiteral("the colleague's task"), QString()));
        ASSERT_NO_FATAL_FAILURE(putColleaguesTask(kPatternTask, kColleaguesSubtask,
            QStringLiteral("the colleague's subtask"), kDeletedParent));
        ASSERT_TRUE(client->sync());
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_TRUE(createTask(
            *client, kSubtaskMadeHere, QStringLiteral("a subtask made here"), kDeletedParent));
        ASSERT_TRUE(client->sync());
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_TRUE(serverTask(kSubtaskMadeHere));
        ASSERT_EQ(parentOf(kSubtaskMadeHere), kDeletedParent);
        ASSERT_EQ(parentOf(kColleaguesSubtask), kDeletedParent);
    }
    void TearDown() override
    {
        expectNoProtocolErrors();
    }

    // A change made on another computer: `key` takes `value` under its counter raised by one.
    void changeOnTheServer(
        const QString &uid, const char *key, const char *counter, const QString &value)
    {
        std::optional<QJsonObject> record = serverTask(uid);
        ASSERT_TRUE(record);
        record->insert(QLatin1String(key), value);
        record->insert(QLatin1String(counter),
            QString::number(record->value(QLatin1String(counter)).toString().toInt() + 1));
        ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), *record).isEmpty());
    }

    TasksCache::NodePtr node(const QString &uid) const
    {
        return client->taskCache()->getUnsafeTaskData(uid);
    }
    // The uid of the node the task's node hangs under: "<top>" at the top level, "<no node>"
    // when the cache lacks the task.
    QString parentOf(const QString &uid) const
    {
        const TasksCache::NodePtr n = node(uid);
        if (!n)
            return QStringLiteral("<no node>");
        const TasksCache::NodePtr parent = n->getParent();
        return parent ? parent->getUid() : QStringLiteral("<top>");
    }
    QString rowName(const QString &uid)
    {
        return client->value(QStringLiteral("select name from Tasks where uid = ?"), { uid })
            .toString();
    }
    int rowStatus(const QString &uid)
    {
        return client->value(QStringLiteral("select status from Tasks where uid = ?"), { uid })
            .toInt();
    }

    std::unique_ptr<SyncClientHarness> client;
};

TEST_P(SubtasksOfADeletedTaskTest, TheSubtasksStayWholeAtTheTopLevel)
{
    const DeletionCase &row = GetParam();
    server.store().deleteRecord(kLogin, QStringLiteral("tasks"), kDeletedParent);
    if (row.liftedInTheSameChangeSet)
        for (const QString &uid : { kSubtaskMadeHere, kColleaguesSubtask })
            changeOnTheServer(uid, "UIDParent", "usn_uid_parent", QString());
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();

    EXPECT_FALSE(task(*client, kDeletedParent));
    EXPECT_EQ(parentOf(kDeletedParent), QStringLiteral("<no node>"));
    const std::pair<QString, QString> subtasks[] = {
        { kSubtaskMadeHere, QStringLiteral("a subtask made here") },
        { kColleaguesSubtask, QStringLiteral("the colleague's subtask") },
    };
    for (const auto &[uid, name] : subtasks) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(task(*client, uid)) << "the server kept its row";
        ASSERT_TRUE(node(uid)) << "the lists lost it";
        EXPECT_EQ(parentOf(uid), QStringLiteral("<top>"));
        EXPECT_EQ(node(uid)->getName(), name);
        EXPECT_EQ(node(uid)->getStatus(), rowStatus(uid));
        EXPECT_EQ(node(uid)->getCustomerEmail(),
            uid == kSubtaskMadeHere ? std::optional<QString>(kLogin)
                                    : std::optional<QString>(kColleagueLogin));
    }
    // A list whose query selects them shows both at its top level.
    EXPECT_EQ(client->taskCache()
                  ->getTreeFromRootItemsUids({ kSubtaskMadeHere, kColleaguesSubtask }, false)
                  .size(),
        2u);

    // A later change on another computer reaches the node it has, name and status intact.
    changeOnTheServer(
        kColleaguesSubtask, "Comment", "usn_comment", QStringLiteral("noted elsewhere"));
    changeOnTheServer(kSubtaskMadeHere, "Status", "usn_status", QStringLiteral("4")); // in work
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);
    ASSERT_EQ(task(*client, kColleaguesSubtask)->comment(), QStringLiteral("noted elsewhere"));
    ASSERT_EQ(rowStatus(kSubtaskMadeHere), 4);
    for (const auto &[uid, name] : subtasks) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(node(uid));
        EXPECT_EQ(node(uid)->getName(), name);
        EXPECT_EQ(node(uid)->getStatus(), rowStatus(uid));
        EXPECT_EQ(parentOf(uid), QStringLiteral("<top>"));
    }
    EXPECT_TRUE(node(kColleaguesSubtask)->getCellDataItem().existComment);
}

INSTANTIATE_TEST_SUITE_P(ServerChangeSets, SubtasksOfADeletedTaskTest,
    ::testing::Values(DeletionCase { "the_task_deleted_alone", false },
        DeletionCase { "the_subtasks_lifted_in_the_same_change_set", true }),
    [](const ::testing::TestParamInfo<DeletionCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
