/*
 * Each Fault row injects one failure into one sync run against the fake server, after both the
 * server and the client were given a rename, a new task and a deletion. The test checks the failed
 * run's error code and how many PutAll requests reached the server. It then syncs again with the
 * fault gone and checks that every edit crossed over exactly once. expectSameTasks compares the
 * server's stored records with the client's database, both for the healed client and for a new
 * client that downloads the whole account.
 */
#include "SyncIntegrationSupport.h"

#include "Core/Files/DataFolder.h"
#include "Core/Sync/SDTransportError.h"

#include "support/EventLoop.h"

#include <QSet>

#include <chrono>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

using namespace std::chrono_literals;

// One fault injected into one run. After it, a good run must leave the server holding every
// local edit and the client holding every server change, each applied once.
struct Fault
{
    // Used by operator<< for gtest's output and, with only its letters and digits kept, as the
    // test's name.
    const char *name;
    // Called on the server just before the faulty run. It queues a scripted reply for one request
    // or refuses connections.
    std::function<void(FakeSyncServer &)> inject;
    // The failed run's error code; none: the run gets through (the client never notices).
    std::optional<int> code;
    // How often PutAll reached the server during the faulty run.
    int putAllRequests = 0;
    // Shorter message time-out for the faulty run (a stall).
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

// Returns a copy of the reply with its fault set, so a reply that stores the request can still
// stall or close afterwards.
FakeReply withFault(FakeReply reply, FakeReply::Fault fault)
{
    reply.fault = fault;
    return reply;
}

// Lets gtest print a row by its name instead of dumping its bytes.
std::ostream &operator<<(std::ostream &out, const Fault &fault)
{
    return out << fault.name;
}

// Rows are filled by position: name, inject, code, putAllRequests, timeout. For example, "PutAll
// answers 500" gives code 1 and one PutAll, and the GetSessionChanges stall gives TimedOut, no
// PutAll and a 1500 ms time-out.
const Fault kFaults[] = {
    { "refused before ProcessAll", [](FakeSyncServer &s) { s.refuseConnections(); },
        SDTransportError::CannotConnectToHost },
    { "ProcessAll answers 500",
        [](FakeSyncServer &s) { s.enqueue("ProcessAll", FakeReply::httpStatus(500)); }, 1 },
    { "ProcessAll carried out, its reply cut mid-body",
        [](FakeSyncServer &s) {
            // The server applies ProcessAll and only the reply is lost, so the client must cope
            // with a change it never saw confirmed.
            s.enqueue("ProcessAll", FakeReply::closeMidBody(FakeReply::store()));
        },
        SDTransportError::NetworkConnectionLost },
    { "GetSessionChanges answers a truncated change document",
        [](FakeSyncServer &s) {
            // The reply declares a length that differs from the body by 40, so the change document
            // arrives broken.
            s.enqueue("GetSessionChanges", FakeReply::wrongContentLength(FakeReply::store(), 40));
        },
        1 },
    { "GetSessionChanges answers 500",
        [](FakeSyncServer &s) { s.enqueue("GetSessionChanges", FakeReply::httpStatus(500)); }, 1 },
    { "GetSessionChanges stalls past the time-out",
        [](FakeSyncServer &s) { s.enqueue("GetSessionChanges", FakeReply::stall()); },
        SDTransportError::TimedOut, 0, 1500ms },
    { "ClearSessionChanges answers 500 after the changes were applied",
        [](FakeSyncServer &s) { s.enqueue("ClearSessionChanges", FakeReply::httpStatus(500)); },
        1 },
    { "PutAll answers 500",
        [](FakeSyncServer &s) { s.enqueue("PutAll", FakeReply::httpStatus(500)); }, 1, 1 },
    { "PutAll carried out, its reply cut mid-body",
        [](FakeSyncServer &s) { s.enqueue("PutAll", FakeReply::closeMidBody(FakeReply::store())); },
        SDTransportError::NetworkConnectionLost, 1 },
    { "PutAll carried out, then stalls past the time-out",
        [](FakeSyncServer &s) {
            // The upload is stored before the stall, so the good run must not apply the same edits
            // a second time.
            s.enqueue("PutAll", withFault(FakeReply::store(), FakeReply::Fault::Stall));
        },
        SDTransportError::TimedOut, 1, 1500ms },
    // Qt sends the request again by itself: the server carries the same PutAll out twice.
    { "PutAll carried out, connection closed before the reply",
        [](FakeSyncServer &s) {
            // This is the only row without a code; the resend makes the expected PutAll count 2.
            s.enqueue("PutAll", withFault(FakeReply::store(), FakeReply::Fault::CloseWithoutReply));
        },
        std::nullopt, 2 },
};

class FaultRecoveryTest : public ::testing::TestWithParam<Fault>, public SyncIntegrationFixture
{
protected:
    // Without a listening fake server every run would fail for the wrong reason.
    void SetUp() override { ASSERT_TRUE(listening); }
};

// The account's tasks on the server and on the client: the same uids, names, comments, name
// counters and record counters, and nothing left to send.
void expectSameTasks(FakeSyncServer &server, SyncClientHarness &client)
{
    // The two uid sets must be equal, so an extra task on either side fails the test.
    QSet<QString> onServer;
    for (const QJsonObject &record : server.store().records(kLogin, QStringLiteral("tasks")))
        onServer.insert(record.value(QStringLiteral("UID")).toString());
    QSet<QString> local;
    for (const Row &row : client.rows(QStringLiteral("select uid from Tasks")))
        local.insert(row.text(QStringLiteral("uid")));
    EXPECT_EQ(local, onServer);

    for (const QString &uid : std::as_const(local)) {
        SCOPED_TRACE(uid.toStdString());
        const std::optional<QJsonObject> record
            = server.store().record(kLogin, QStringLiteral("tasks"), uid);
        // Read through the client's own database queue, as the app reads it.
        const std::optional<Task> t = Task::fetchOneWithUid(client.queue(), uid);
        ASSERT_TRUE(record && t);
        EXPECT_EQ(t->name(), record->value(QStringLiteral("Name")).toString());
        EXPECT_EQ(
            t->comment().value_or(QString()), record->value(QStringLiteral("Comment")).toString());
        // One rename is one step of the counter, wherever it was applied.
        EXPECT_EQ(
            QString::number(t->nameUsn()), record->value(QStringLiteral("usn_name")).toString());
        EXPECT_EQ(QString::number(t->usn()), record->value(QStringLiteral("usn")).toString());
        // A task still marked for sending would mean an edit was not confirmed by the server.
        EXPECT_FALSE(t->needSendObject());
    }
    // Local deletions wait in TaskRem until the server confirms them.
    EXPECT_EQ(client.value(QStringLiteral("select count(*) from TaskRem")).toInt(), 0)
        << "every local deletion confirmed";
}

TEST_P(FaultRecoveryTest, AGoodSyncAfterTheFaultLosesNothingAndAppliesNothingTwice)
{
    const Fault &fault = GetParam();
    auto client = makeClient();
    for (const char *uid : { "LOCAL-EDIT", "SERVER-EDIT", "SERVER-DELETE", "LOCAL-DELETE" })
        ASSERT_TRUE(createTask(*client, QString::fromLatin1(uid), QStringLiteral("as created")));
    ASSERT_TRUE(client->sync(true));
    ASSERT_FALSE(client->lastRun().error);
    // Counters are taken after the first full sync, so they match the server's copies.
    const qint32 localEditCounter = task(*client, QStringLiteral("LOCAL-EDIT"))->nameUsn();
    const qint32 serverEditCounter = task(*client, QStringLiteral("SERVER-EDIT"))->nameUsn();

    // Another device: a rename, a new task and a deletion.
    std::optional<QJsonObject> edited = serverTask(QStringLiteral("SERVER-EDIT"));
    ASSERT_TRUE(edited);
    edited->insert(QStringLiteral("Name"), QStringLiteral("renamed elsewhere"));
    // One above the client's counter, so the server's rename outranks the client's copy.
    edited->insert(QStringLiteral("usn_name"), QString::number(serverEditCounter + 1));
    ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), *edited).isEmpty());
    // Copies the edited record so the new task carries every field a valid task record needs.
    QJsonObject added = *edited;
    added.insert(QStringLiteral("UID"), QStringLiteral("SERVER-NEW"));
    added.insert(QStringLiteral("Name"), QStringLiteral("made elsewhere"));
    ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), added).isEmpty());
    server.store().deleteRecord(kLogin, QStringLiteral("tasks"), QStringLiteral("SERVER-DELETE"));

    // Here: a rename, a comment, a new task and a deletion.
    ASSERT_TRUE(renameTask(*client, QStringLiteral("LOCAL-EDIT"), QStringLiteral("renamed here")));
    ASSERT_TRUE(editTask(*client, QStringLiteral("SERVER-EDIT"),
        [](Task &t) { t.setComment(QStringLiteral("noted here")); }));
    ASSERT_TRUE(createTask(*client, QStringLiteral("LOCAL-NEW"), QStringLiteral("made here")));
    {
        // As the task list deletes: its node leaves the client's cache too.
        const TaskServices::Scoped scope(client->taskServices());
        ASSERT_TRUE(Task::removeTaskAndOtherData(
            client->queue(), client->folder(), { QStringLiteral("LOCAL-DELETE") }, false));
    }

    // The faulty run.
    const int putAllsBefore = server.requestCount(QStringLiteral("PutAll"));
    // Set before inject, so a stall outlasts the shorter time-out instead of the default one.
    if (fault.timeout)
        client->setTimeout(*fault.timeout);
    fault.inject(server);
    // sync() returning true only means a run took place; whether it succeeded is read from
    // lastRun().
    ASSERT_TRUE(client->sync());
    const SyncClientHarness::RunRecord faulty = client->lastRun();
    if (fault.code) {
        ASSERT_TRUE(faulty.error) << "the run must fail";
        EXPECT_EQ(faulty.error->code, *fault.code) << faulty.error->detail.toStdString();
    } else {
        EXPECT_FALSE(faulty.error) << faulty.error->detail.toStdString();
    }
    EXPECT_EQ(server.requestCount(QStringLiteral("PutAll")) - putAllsBefore, fault.putAllRequests);
    // A truncated or failed document must be rejected before any of it is written, so nothing
    // needs undoing.
    EXPECT_EQ(faulty.documentsRolledBack, 0) << "a broken document is refused before writing";

    // The good run.
    client->setTimeout(SyncClientHarness::Options().timeout);
    // Undoes refuseConnections; the other faults used only queued replies, which are consumed by
    // now.
    ASSERT_TRUE(server.acceptConnections());
    // A leftover queued reply would make the good run fail as well.
    ASSERT_EQ(server.queuedReplies(QStringLiteral("PutAll")), 0);
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();

    EXPECT_EQ(
        task(*client, QStringLiteral("SERVER-EDIT"))->name(), QStringLiteral("renamed elsewhere"));
    EXPECT_EQ(
        task(*client, QStringLiteral("SERVER-EDIT"))->comment(), QStringLiteral("noted here"));
    EXPECT_TRUE(task(*client, QStringLiteral("SERVER-NEW")));
    EXPECT_FALSE(task(*client, QStringLiteral("SERVER-DELETE")));
    EXPECT_EQ(
        text(serverTask(QStringLiteral("LOCAL-EDIT")), "Name"), QStringLiteral("renamed here"));
    // Exactly one step above the old counter, even when the same PutAll was carried out twice.
    EXPECT_EQ(text(serverTask(QStringLiteral("LOCAL-EDIT")), "usn_name"),
        QString::number(localEditCounter + 1));
    EXPECT_EQ(
        text(serverTask(QStringLiteral("SERVER-EDIT")), "Comment"), QStringLiteral("noted here"));
    EXPECT_EQ(text(serverTask(QStringLiteral("LOCAL-NEW")), "Name"), QStringLiteral("made here"));
    EXPECT_TRUE(
        server.store().isDeleted(kLogin, QStringLiteral("tasks"), QStringLiteral("LOCAL-DELETE")));
    expectSameTasks(server, *client);

    // A device that starts from nothing sees the same account.
    auto fresh = makeClient();
    ASSERT_TRUE(fresh->sync(true));
    ASSERT_FALSE(fresh->lastRun().error);
    expectSameTasks(server, *fresh);
    expectNoProtocolErrors();
}

// Names keep only letters and digits, so "PutAll answers 500" becomes "PutAllanswers500".
INSTANTIATE_TEST_SUITE_P(EveryStepOfARun, FaultRecoveryTest, ::testing::ValuesIn(kFaults),
    [](const ::testing::TestParamInfo<Fault> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        }
        return name;
    });

} // namespace
