// A record deleted on one computer while its sync run is under way, when another computer changed
// it meanwhile: the reply to the body read before the deletion carries the other's change. The
// deletion must win on both computers, and nothing may be left waiting.

#include "SyncIntegrationSupport.h"

#include "Core/Database/Database.h"
#include "Core/Records/Card.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Task/TaskDeletion.h"

#include "support/EventLoop.h"
#include "support/HeldQueue.h"

#include <QJsonArray>

#include <mutex>
#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kTask = QStringLiteral("7E3A0000-0000-4000-8000-0000000000T1");
const QString kMessage = QStringLiteral("7E3A0000-0000-4000-8000-0000000000M1");
const QString kBoard = QStringLiteral("7E3A0000-0000-4000-8000-0000000000B1");
const QString kCard = QStringLiteral("7E3A0000-0000-4000-8000-0000000000C1");

const char *const kRemovalTables[] = { "TaskRem", "ProjectRem", "TagRem", "MarkerRem", "BoardRem",
    "CardRem", "CardFileRem", "CardMessageRem", "FileRem", "TaskFileRem", "TaskMessageRem" };

class RemovalDuringRunTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        a = makeClient();
        b = makeClient();
        // A's task with a message in its chat, and a board with a card; both computers hold them.
        ASSERT_TRUE(createTask(*a, kTask, QStringLiteral("deleted during a run")));
        TaskMessage message(kTask, QStringLiteral("hello"), std::nullopt);
        message.setUid(kMessage);
        ASSERT_TRUE(message.insertToDB(a->queue()));
        ASSERT_TRUE(server.store()
                        .putRecord(kLogin, QStringLiteral("boards"),
                            { { "UID", kBoard }, { "Name", "Board" }, { "usn_name", "1" },
                                { "Stages", QJsonArray() }, { "usn_stages", "1" },
                                { "EmailCreator", kLogin } })
                        .isEmpty());
        ASSERT_TRUE(server.store()
                        .putRecord(kLogin, QStringLiteral("cards"),
                            { { "UID", kCard }, { "Name", "A card" }, { "usn_name", "1" },
                                { "Board", kBoard }, { "usn_board", "1" },
                                { "DateCreate", "01.03.2024 08:15:00" },
                                { "DateMove", "01.03.2024 08:15:00" }, { "usn_datemove", "1" } })
                        .isEmpty());
        for (SyncClientHarness *client : { a.get(), b.get() }) {
            ASSERT_TRUE(client->sync(true));
            ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
        }
        for (SyncClientHarness *client : { a.get(), b.get() })
            for (const auto &[table, uid] :
                { std::pair { "Tasks", kTask }, { "TaskMessages", kMessage }, { "Cards", kCard } })
                ASSERT_EQ(count(*client, QLatin1String(table), uid), 1) << table;
    }
    void TearDown() override
    {
        expectNoProtocolErrors();
    }

    static qint64 count(SyncClientHarness &c, const QString &table, const QString &uid)
    {
        return c.value(QStringLiteral("select count(*) from %1 where uid = ?").arg(table), { uid })
            .toLongLong();
    }

    // What waits on `c` for the server: removals not confirmed, records not sent.
    static QStringList pending(SyncClientHarness &c)
    {
        QStringList waiting;
        for (const char *table : kRemovalTables)
            for (const Row &row :
                c.rows(QStringLiteral("select uid from %1").arg(QLatin1String(table))))
                waiting << QLatin1String(table) + QLatin1Char(' ')
                        + row.text(QStringLiteral("uid"));
        for (const char *table : { "Tasks", "TaskMessages", "Boards", "Cards" })
            for (const Row &row :
                c.rows(QStringLiteral("select uid from %1 where usn = 0 or needSendObject = 1")
                           .arg(QLatin1String(table))))
                waiting << QLatin1String(table) + QLatin1Char(' ')
                        + row.text(QStringLiteral("uid"));
        return waiting;
    }

    // B changes the record and sends the change.
    void changeOnB(const QString &kind)
    {
        if (kind == QLatin1String("tasks")) {
            ASSERT_TRUE(
                editTask(*b, kTask, [](Task &t) { t.setComment(QStringLiteral("from B")); }));
        } else if (kind == QLatin1String("cards")) {
            std::optional<Card> card = Card::fetchOneWithUid(b->queue(), kCard);
            ASSERT_TRUE(card);
            card->setComment(QStringLiteral("from B"));
            ASSERT_TRUE(card->updateInDB(b->queue()));
        } else {
            // As the chat deletes a message: the mark with its counter raised.
            std::optional<TaskMessage> message = TaskMessage::fetchOneWithUid(b->queue(), kMessage);
            ASSERT_TRUE(message);
            message->setIsDeleted(true);
            message->setIsDeletedUsn(message->isDeletedUsn() + 1);
            message->setUsn(0);
            ASSERT_TRUE(message->updateInDB(b->queue()));
        }
        ASSERT_TRUE(b->sync());
        ASSERT_FALSE(b->lastRun().error);
        ASSERT_TRUE(pending(*b).isEmpty()) << pending(*b).join(QLatin1String(", ")).toStdString();
    }

    // A deletes the record as its screens do: a task (with its chat) from the task list, a card
    // from the board.
    void deleteOnA(const QString &kind)
    {
        if (kind == QLatin1String("cards")) {
            ASSERT_TRUE(Card::removeCardAndOtherData(a->queue(), { kCard }, false, a->folder()));
            return;
        }
        ASSERT_TRUE(TaskDeletion(a->queue(), a->folder(), a->taskServices())
                        .removeTaskAndOtherData({ kTask }, false));
    }

    // The record is gone from both computers and from the server, and nothing waits anywhere.
    void expectGoneEverywhere(const QString &kind, const QString &table, const QString &uid)
    {
        for (SyncClientHarness *client : { a.get(), b.get() }) {
            SCOPED_TRACE(client == a.get() ? "the computer that deleted it" : "the other computer");
            EXPECT_EQ(count(*client, table, uid), 0) << "the deleted record came back";
            EXPECT_EQ(pending(*client), QStringList());
        }
        EXPECT_TRUE(server.store().isDeleted(kLogin, kind, uid));
    }

    std::unique_ptr<SyncClientHarness> a;
    std::unique_ptr<SyncClientHarness> b;
};

struct RemovalCase
{
    const char *name;
    const char *kind; // the record B changes and A deletes
    const char *table;
    QString uid;
    bool fullRun;
};

void PrintTo(const RemovalCase &row, std::ostream *out)
{
    *out << row.name;
}

class RemovalDuringRunCases : public RemovalDuringRunTest,
                              public ::testing::WithParamInterface<RemovalCase>
{
};

// Deleted on A between the read of the run's body and the reply that brings B's change: the full
// run's ProcessAll reply (its body named the record with its old counter), or the incremental
// run's GetSessionChanges reply.
TEST_P(RemovalDuringRunCases, ARecordDeletedWhileTheReplyIsOnItsWayStaysDeleted)
{
    const RemovalCase &row = GetParam();
    const QString kind = QLatin1String(row.kind);
    changeOnB(kind);

    const QString held = QLatin1String(row.fullRun ? "ProcessAll" : "GetSessionChanges");
    server.enqueue(held, FakeReply::store().heldBack());
    const std::size_t runs = a->runs().size();
    a->api().startSync(row.fullRun);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    deleteOnA(kind);
    server.releaseHeld();
    ASSERT_TRUE(a->waitForRuns(int(runs) + 1));
    ASSERT_FALSE(a->lastRun().error) << a->lastRun().error->detail.toStdString();
    EXPECT_EQ(a->lastRun().fullSync, row.fullRun);
    EXPECT_EQ(count(*a, QLatin1String(row.table), row.uid), 0) << "the run stored it again";

    ASSERT_TRUE(b->sync());
    expectGoneEverywhere(kind, QLatin1String(row.table), row.uid);
    for (SyncClientHarness *client : { a.get(), b.get() }) {
        ASSERT_TRUE(client->sync());
        ASSERT_FALSE(client->lastRun().error);
    }
    expectGoneEverywhere(kind, QLatin1String(row.table), row.uid);
}

INSTANTIATE_TEST_SUITE_P(EveryRecordAndRun, RemovalDuringRunCases,
    ::testing::Values(RemovalCase { "task_full_run", "tasks", "Tasks", kTask, true },
        RemovalCase { "task_incremental_run", "tasks", "Tasks", kTask, false },
        RemovalCase { "card_full_run", "cards", "Cards", kCard, true },
        RemovalCase { "card_incremental_run", "cards", "Cards", kCard, false },
        RemovalCase {
            "message_of_a_deleted_task_full_run", "task_msgs", "TaskMessages", kMessage, true },
        RemovalCase { "message_of_a_deleted_task_incremental_run", "task_msgs", "TaskMessages",
            kMessage, false }),
    [](const ::testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.name); });

// Deleted on A in a transaction still open while the run reads its ProcessAll body (on a
// connection of its own, which sees only what is committed): the body names the task with its
// old counter and no removal, and the reply brings B's change once the deletion has committed.
TEST_F(RemovalDuringRunTest, ADeletionOpenWhileTheBodyIsReadStaysDeleted)
{
    changeOnB(QStringLiteral("tasks"));
    std::mutex mutex;
    std::unique_ptr<HeldQueue> deletion;
    a->setBeforeMessage([&](const QString &action) {
        std::lock_guard lock(mutex);
        if (action != QLatin1String("ProcessAll") || deletion)
            return;
        // What the task list's deletion writes for a task without subtasks, chat or files.
        deletion = std::make_unique<HeldQueue>(a->queue(), [](Database &db) {
            return db.execute(QStringLiteral("insert or ignore into TaskRem (uid) select uid from "
                                             "Tasks where uid = ?"),
                         { kTask })
                       .ok()
                && db.execute(
                         QStringLiteral("delete from TaskMessages where taskUid = ?"), { kTask })
                       .ok()
                && db.execute(
                         QStringLiteral("insert or ignore into TaskMessageRem (uid) values (?)"),
                         { kMessage })
                       .ok()
                && db.execute(QStringLiteral("delete from Tasks where uid = ?"), { kTask }).ok();
        });
    });
    const int processAlls = server.requestCount(QStringLiteral("ProcessAll"));
    const std::size_t runs = a->runs().size();
    a->api().startSync(true);
    ASSERT_TRUE(
        waitUntil([&] { return server.requestCount(QStringLiteral("ProcessAll")) > processAlls; }));
    const QJsonObject body = server.lastRequest(QStringLiteral("ProcessAll")).jsonObject();
    EXPECT_EQ(body.value(QStringLiteral("rem_tasks")).toArray(), QJsonArray())
        << "the body saw the open deletion";
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(deletion);
        deletion->release();
        EXPECT_TRUE(deletion->written());
    }
    // The task list takes the deleted task's node out once its deletion has committed.
    a->taskCache()->removeTask(kTask);
    a->setBeforeMessage({}); // the runs from now on are plain ones
    ASSERT_TRUE(a->waitForRuns(int(runs) + 1));
    ASSERT_FALSE(a->lastRun().error) << a->lastRun().error->detail.toStdString();
    EXPECT_EQ(count(*a, QStringLiteral("Tasks"), kTask), 0) << "the run stored it again";

    for (SyncClientHarness *client : { a.get(), b.get(), a.get(), b.get() }) {
        ASSERT_TRUE(client->sync());
        ASSERT_FALSE(client->lastRun().error);
    }
    expectGoneEverywhere(QStringLiteral("tasks"), QStringLiteral("Tasks"), kTask);
    expectGoneEverywhere(QStringLiteral("task_msgs"), QStringLiteral("TaskMessages"), kMessage);
}

} // namespace
