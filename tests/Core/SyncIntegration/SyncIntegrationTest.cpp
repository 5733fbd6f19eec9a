/*
 * Drives sync clients end to end against the fake server in stateful mode: full and incremental
 * exchanges, two devices converging by per-field counters, resend marks surviving a failed upload,
 * sign-out on a refused password, a revoked session being renewed, network failures, requests made
 * during a run, and hostile change documents. Each test gets clients from the fixture's makeClient
 * and edits tasks through its createTask, renameTask and editTask helpers. It then runs sync and
 * compares the client's Tasks table with the server store's records and with the requests the
 * server recorded. Scripted replies must be queued with server.enqueue before the sync they are
 * meant to answer. Every test ends with the fixture's check that the server logged no protocol
 * errors.
 */
#include "SyncIntegrationSupport.h"

#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTransportError.h"

#include "support/EventLoop.h"

#include <QJsonArray>

using namespace velmora;
using namespace velmora::test;

namespace {

using K = SETTINGS_KEY;

// Joins gtest's fixture with the shared one, so each test gets a fresh listening server that holds
// the single account, plus the shared settings store.
class SyncIntegrationTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    // The server's listen result is stored by the shared fixture's constructor; a test would only
    // time out against a server that is not listening.
    void SetUp() override { ASSERT_TRUE(listening); }
    void TearDown() override
    {
        // Runs after every test, so a request the server found against its protocol fails the test
        // even when all of the test's own expectations held.
        expectNoProtocolErrors();
    }
};

// No further run starts for a while (well past the follow-up delay after a failure).
bool staysAt(SyncClientHarness &c, std::size_t runs)
{
    // True when the run count has not gone past `runs` within the 600 given to waitUntil; for
    // example, staysAt(c, 2) fails as soon as a third run is recorded.
    return !waitUntil([&] { return c.runs().size() > runs; }, 600);
}

TEST_F(SyncIntegrationTest, FullThenIncrementalSyncExchangesRecords)
{
    // Another device of the account puts two tasks on the server.
    auto other = makeClient();
    ASSERT_TRUE(createTask(*other, QStringLiteral("S-1"), QStringLiteral("first")));
    ASSERT_TRUE(createTask(*other, QStringLiteral("S-2"), QStringLiteral("second")));
    ASSERT_TRUE(other->sync(true));
    ASSERT_FALSE(other->lastRun().error);

    auto client = makeClient();
    ASSERT_TRUE(client->sync(true));
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
    EXPECT_TRUE(client->lastRun().fullSync);
    // At least the two tasks uploaded by the other device must be written; the check is a lower
    // bound, not an exact count.
    EXPECT_GE(client->lastRun().recordsWritten, 2);
    for (const QString &uid : { QStringLiteral("S-1"), QStringLiteral("S-2") }) {
        const std::optional<Task> local = task(*client, uid);
        ASSERT_TRUE(local) << uid.toStdString();
        // The server keeps counters as text, so the local integer usn is turned into a string
        // before it is compared with the record's "usn".
        EXPECT_EQ(QString::number(local->usn()), text(serverTask(uid), "usn"));
    }
    EXPECT_EQ(task(*client, QStringLiteral("S-1"))->name(), QStringLiteral("first"));
    // The session stored by the full run must be one that the server's store still accepts, and
    // the next run relies on it to be incremental.
    const std::optional<QString> session = client->storedSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(server.store().isSessionValid(*session));

    // A local edit through the record's setters reaches the server with the next run, which is
    // incremental now that a session is known.
    ASSERT_TRUE(renameTask(*client, QStringLiteral("S-1"), QStringLiteral("first, renamed")));
    ASSERT_TRUE(createTask(*client, QStringLiteral("A-1"), QStringLiteral("made here")));
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_FALSE(client->lastRun().fullSync);
    EXPECT_EQ(text(serverTask(QStringLiteral("S-1")), "Name"), QStringLiteral("first, renamed"));
    EXPECT_EQ(text(serverTask(QStringLiteral("A-1")), "Name"), QStringLiteral("made here"));
    // The echo settled both: nothing waits to be sent again.
    EXPECT_EQ(client->value(QStringLiteral("select count(*) from Tasks where usn = 0")).toInt(), 0);
    EXPECT_EQ(QString::number(task(*client, QStringLiteral("A-1"))->usn()),
        text(serverTask(QStringLiteral("A-1")), "usn"));

    // What the other device changes arrives with GetSessionChanges.
    ASSERT_TRUE(renameTask(*other, QStringLiteral("S-2"), QStringLiteral("second, elsewhere")));
    ASSERT_TRUE(other->sync());
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_EQ(task(*client, QStringLiteral("S-2"))->name(), QStringLiteral("second, elsewhere"));

    // The incremental exchange on the wire.
    const QJsonObject processAll = server.lastRequest(QStringLiteral("ProcessAll")).jsonObject();
    // An incremental ProcessAll must not carry clear_session_changes. The acknowledgement goes in
    // its own ClearSessionChanges request, whose str_order is text that the store records as the
    // acknowledged order.
    EXPECT_FALSE(processAll.contains(QStringLiteral("clear_session_changes")));
    EXPECT_TRUE(processAll.value(QStringLiteral("ver_emps_fotos")).isArray());
    const QJsonValue order = server.lastRequest(QStringLiteral("ClearSessionChanges"))
                                 .jsonObject()
                                 .value(QStringLiteral("str_order"));
    EXPECT_TRUE(order.isString()) << "the integer mark goes back as text";
    EXPECT_EQ(server.store().acknowledgedOrder(*session), order.toString().toLongLong());
    // Reminders are rebuilt at least once per run, and exactly one sync-completed post is made per
    // run.
    EXPECT_GE(client->remindersRebuilt(), int(client->runs().size()));
    for (const SyncClientHarness::RunRecord &run : client->runs())
        EXPECT_FALSE(run.appliedOnGuiThread) << "documents are applied on the run's thread";
    EXPECT_EQ(client->syncCompletedPosts(), int(client->runs().size()));
}

// Two devices edit one task; they end equal, on the server and on both devices.
TEST_F(SyncIntegrationTest, TwoClientsConvergeByCounters)
{
    // One scenario: the number of renames on each side, which side uploads first, and the side
    // whose last name must win.
    struct Case
    {
        const char *name;
        int renamesA;
        int renamesB;
        bool bUploadsFirst;
        const char *winner; // whose last name every copy ends with
    };
    // Worked example: in the first case A renames twice and B once, with B uploading first, so A2
    // wins on the higher name counter. In the third case both rename once, B uploads first, and B1
    // stays.
    const Case cases[] = {
        { "more edits here win, though uploaded later", 2, 1, true, "A" },
        { "more edits there win, though uploaded later", 1, 2, false, "B" },
        { "equal counters: the first upload stays", 1, 1, true, "B" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the uid from the first ten characters of the case name, upper-cased, with spaces,
        // commas and colons turned into '-'; "equal counters: ..." gives T-EQUAL-COUN.
        const QString uid = QStringLiteral("T-")
            + QString::fromLatin1(c.name)
                  .left(10)
                  .toUpper()
                  .replace(QLatin1Char(' '), QLatin1Char('-'))
                  .replace(QLatin1Char(','), QLatin1Char('-'))
                  .replace(QLatin1Char(':'), QLatin1Char('-'));
        // Every case uses a new pair of clients; a creates the task and b takes it in with a full
        // run before either side edits it.
        auto a = makeClient();
        auto b = makeClient();
        ASSERT_TRUE(createTask(*a, uid, QStringLiteral("original")));
        ASSERT_TRUE(a->sync(true));
        ASSERT_TRUE(b->sync(true));
        ASSERT_TRUE(task(*b, uid));

        QString lastA;
        QString lastB;
        // lastA ends as "A" followed by renamesA, for example A2 when renamesA is 2, and lastB is
        // built the same way.
        for (int i = 1; i <= c.renamesA; ++i)
            ASSERT_TRUE(renameTask(*a, uid, lastA = QStringLiteral("A%1").arg(i)));
        for (int i = 1; i <= c.renamesB; ++i)
            ASSERT_TRUE(renameTask(*b, uid, lastB = QStringLiteral("B%1").arg(i)));
        // Different fields edited on each side both survive.
        ASSERT_TRUE(editTask(*a, uid, [](Task &t) { t.setCheckList(QStringLiteral("[A list]")); }));
        ASSERT_TRUE(editTask(*b, uid, [](Task &t) { t.setComment(QStringLiteral("B comment")); }));

        SyncClientHarness &first = c.bUploadsFirst ? *b : *a;
        SyncClientHarness &second = c.bUploadsFirst ? *a : *b;
        // Two rounds in the chosen order, so each client uploads its own edits and then receives
        // what the other uploaded after it.
        for (SyncClientHarness *client : { &first, &second, &first, &second }) {
            ASSERT_TRUE(client->sync());
            ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
        }

        const QString winner = QString::fromLatin1(c.winner) == QLatin1String("A") ? lastA : lastB;
        const std::optional<QJsonObject> onServer = serverTask(uid);
        EXPECT_EQ(text(onServer, "Name"), winner);
        EXPECT_EQ(text(onServer, "CheckList"), QStringLiteral("[A list]"));
        EXPECT_EQ(text(onServer, "Comment"), QStringLiteral("B comment"));
        for (SyncClientHarness *client : { a.get(), b.get() }) {
            const std::optional<Task> local = task(*client, uid);
            ASSERT_TRUE(local);
            EXPECT_EQ(local->name(), winner);
            EXPECT_EQ(local->checkList(), QStringLiteral("[A list]"));
            EXPECT_EQ(local->comment(), QStringLiteral("B comment"));
            // The per-field name counter and the overall usn must match the server on both
            // clients, which shows that both ended settled.
            EXPECT_EQ(QString::number(local->nameUsn()), text(onServer, "usn_name"));
            EXPECT_EQ(QString::number(local->usn()), text(onServer, "usn")) << "settled";
        }
    }
}

// What the server asked for again, and a changed synchronised setting, wait until an upload
// succeeded: a failed PutAll leaves both marked, so the next ordinary run sends them.
TEST_F(SyncIntegrationTest, ResendMarksAreClearedOnlyByASuccessfulUpload)
{
    auto client = makeClient();
    ASSERT_TRUE(client->sync(true));
    // A task this client holds as settled, which the server has lost.
    ASSERT_TRUE(createTask(*client, QStringLiteral("ASKED"), QStringLiteral("asked for again")));
    // A non-zero usn makes the row look already sent, so only the server's list_send_objects
    // request can make it go up.
    ASSERT_TRUE(client->exec(QStringLiteral("update Tasks set usn = 5 where uid = 'ASKED'")));
    client->syncSettings().set_showTagsInNavigator(false);

    // The scripted ProcessAll reply asks for ASKED again with str_order 1; the PutAll that follows
    // is answered with HTTP 500.
    server.enqueue(QStringLiteral("ProcessAll"),
        FakeReply::json(QJsonObject { { QStringLiteral("tasks"),
                                          QJsonObject { { QStringLiteral("list_send_objects"),
                                              QJsonArray { QStringLiteral("ASKED") } } } },
            { QStringLiteral("str_order"), 1 } }));
    server.enqueue(QStringLiteral("PutAll"), FakeReply::httpStatus(500));
    ASSERT_TRUE(client->sync());
    ASSERT_TRUE(client->lastRun().error);
    const QJsonObject failedBody = server.lastRequest(QStringLiteral("PutAll")).jsonObject();
    // The failed upload did carry the one task and the settings, so what is tested is that the
    // marks were kept, not that the payload was left out.
    EXPECT_EQ(failedBody.value(QStringLiteral("tasks")).toArray().size(), 1);
    EXPECT_TRUE(failedBody.contains(QStringLiteral("settings")));
    EXPECT_TRUE(task(*client, QStringLiteral("ASKED"))->needSendObject())
        << "kept for the next run";
    EXPECT_TRUE(client->syncSettings().values().needUploadData);

    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_EQ(text(serverTask(QStringLiteral("ASKED")), "Name"), QStringLiteral("asked for again"));
    EXPECT_EQ(server.store().settings(kLogin).value(QStringLiteral("nav_show_tags")).toString(),
        QStringLiteral("0"));
    EXPECT_FALSE(task(*client, QStringLiteral("ASKED"))->needSendObject());
    EXPECT_FALSE(client->syncSettings().values().needUploadData);

    // Nothing is sent twice once it arrived.
    ASSERT_TRUE(client->sync());
    // A third run finds nothing marked: its PutAll has an empty tasks array and no settings key.
    const QJsonObject quietBody = server.lastRequest(QStringLiteral("PutAll")).jsonObject();
    EXPECT_TRUE(quietBody.value(QStringLiteral("tasks")).toArray().isEmpty());
    EXPECT_FALSE(quietBody.contains(QStringLiteral("settings")));
}

// A refused password signs out without costing unsent work: the same account signing in again
// uploads what it had.
TEST_F(SyncIntegrationTest, WrongPasswordKeepsTheDataForTheSameAccountsNextSignIn)
{
    auto client = makeClient();
    ASSERT_TRUE(createTask(*client, QStringLiteral("T-1"), QStringLiteral("kept on the server")));
    ASSERT_TRUE(client->sync(true));
    ASSERT_FALSE(client->lastRun().error);
    // This rename is not sent yet, and the password refusal below must not lose it.
    ASSERT_TRUE(renameTask(*client, QStringLiteral("T-1"), QStringLiteral("renamed, not sent")));

    // Gives the account another password on the server, so the password the client has stored is
    // refused.
    server.store().addAccount(kLogin, QStringLiteral("changed elsewhere"));
    ASSERT_TRUE(client->sync(true));
    ASSERT_TRUE(client->lastRun().error);
    EXPECT_EQ(client->lastRun().error->code, 3);
    EXPECT_EQ(client->signInRequests(), 1);
    // The sign-out comes after the failed run has returned, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return client->signOuts() == 1; }));
    EXPECT_EQ(client->wipes(), 0);
    EXPECT_EQ(task(*client, QStringLiteral("T-1"))->name(), QStringLiteral("renamed, not sent"));
    // The stored login, the password and the session are all cleared, while the Tasks table stays
    // untouched, as the zero wipes show.
    EXPECT_FALSE(client->defaults().stringValue(K::Login));
    EXPECT_FALSE(client->defaults().stringValue(K::Password));
    EXPECT_FALSE(client->storedSession());
    EXPECT_FALSE(client->api().getSessionUid());
    // Two runs so far, the first full run and the refused one; no retry starts after it.
    EXPECT_TRUE(staysAt(*client, 2)) << "syncing stops";
    EXPECT_EQ(text(serverTask(QStringLiteral("T-1")), "Name"), QStringLiteral("kept on the server"));

    // The same account with its new password.
    client->api().createSessionAndSync(kLogin, QStringLiteral("changed elsewhere"), false);
    ASSERT_TRUE(client->waitForRuns(3));
    ASSERT_FALSE(client->lastRun().error);
    EXPECT_EQ(text(serverTask(QStringLiteral("T-1")), "Name"), QStringLiteral("renamed, not sent"));
}

TEST_F(SyncIntegrationTest, RevokedSessionIsForgottenAndRenewed)
{
    auto client = makeClient();
    ASSERT_TRUE(client->sync(true));
    const std::optional<QString> revoked = client->storedSession();
    ASSERT_TRUE(revoked);
    // The session is revoked only on the server; the client still holds it and uses it in the next
    // run.
    server.store().revokeSession(*revoked);
    const int sessionsBefore = server.requestCount(QStringLiteral("CreateSession"));

    ASSERT_TRUE(createTask(*client, QStringLiteral("T-1"), QStringLiteral("after the revoke")));
    client->api().startSync();
    // The failed run, the full run with a new session at once, and the delayed second request.
    ASSERT_TRUE(client->waitForRuns(4));
    ASSERT_TRUE(client->runs()[1].error);
    EXPECT_EQ(client->runs()[1].error->code, 25);
    EXPECT_TRUE(client->runs()[2].fullSync);
    for (std::size_t i = 2; i < client->runs().size(); ++i)
        EXPECT_FALSE(client->runs()[i].error) << "run " << i;
    // At least one new CreateSession shows that the session was renewed rather than reused.
    EXPECT_GT(server.requestCount(QStringLiteral("CreateSession")), sessionsBefore);
    const std::optional<QString> renewed = client->storedSession();
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *revoked);
    EXPECT_TRUE(server.store().isSessionValid(*renewed));
    EXPECT_EQ(client->api().getSessionUid(), renewed);
    EXPECT_EQ(text(serverTask(QStringLiteral("T-1")), "Name"), QStringLiteral("after the revoke"));
}

TEST_F(SyncIntegrationTest, NetworkFailuresEndTheRunWithoutFollowUp)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeSyncServer &)> fault;
        int code;
        bool toast;
    };
    // Each case gives a fault to inject, the error code the run must end with, and whether a toast
    // is shown.
    const Case cases[] = {
        // A missing network (-1009, -1003 and the server's 6) and a server that is down (a
        // refused connection) are both said, each in its own words.
        { "connection refused", [](FakeSyncServer &s) { s.refuseConnections(); },
            SDTransportError::CannotConnectToHost, true },
        { "server says no network (6)",
            [](FakeSyncServer &s) {
                s.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(6));
            },
            6, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto client = makeClient();
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_TRUE(createTask(*client, QStringLiteral("T-1"), QStringLiteral("waits")));
        // Counted before the fault, so that exactly one more sync-completed post is expected for
        // the failed run.
        const int completed = client->syncCompletedPosts();

        c.fault(server);
        ASSERT_TRUE(client->sync());
        // Connections are accepted again at once, so that the next case's client can reach the
        // server.
        ASSERT_TRUE(server.acceptConnections());
        ASSERT_TRUE(client->lastRun().error);
        EXPECT_EQ(client->lastRun().error->code, c.code);
        EXPECT_EQ(client->toasts(), c.toast ? 1 : 0);
        EXPECT_EQ(client->syncCompletedPosts(), completed + 1);
        // Two runs in total, the first full run and the failed one, with no follow-up after the
        // failure.
        EXPECT_TRUE(staysAt(*client, 2)) << "no follow-up run";
        EXPECT_TRUE(client->api().getSessionUid()) << "the session is kept";
        EXPECT_EQ(
            client->value(QStringLiteral("select usn from Tasks where uid = 'T-1'")).toInt(), 0)
            << "the edit still waits";
    }
}

TEST_F(SyncIntegrationTest, RequestsDuringARunGiveOneFollowUp)
{
    auto client = makeClient();
    ASSERT_TRUE(client->sync(true));
    const int sessions = server.requestCount(QStringLiteral("CreateSession"));

    // The PutAll reply is held back, which keeps the run in progress until releaseHeld is called.
    server.enqueue(QStringLiteral("PutAll"), FakeReply::store().heldBack());
    client->api().startSync();
    // The run is known to be blocked in its upload before the extra requests arrive.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // Five requests that alternate between true and false arrive while the run is blocked.
    for (int i = 0; i < 5; ++i)
        client->api().startSync(i % 2 == 0);
    drainEvents(); // the requests reach the scheduler while the run still waits
    EXPECT_TRUE(client->api().syncInProgress());
    server.releaseHeld();

    ASSERT_TRUE(client->waitForRuns(3));
    // Three runs in total: the first run, the held run and a single follow-up that stands for all
    // five requests.
    EXPECT_TRUE(staysAt(*client, 3)) << "exactly one follow-up";
    EXPECT_FALSE(client->runs()[1].fullSync);
    EXPECT_TRUE(client->runs()[2].fullSync) << "the follow-up is always a full run";
    EXPECT_FALSE(client->runs()[2].error);
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateSession")), sessions + 1);
}

} // namespace

namespace {

// Change documents written to hurt, end to end: the program keeps running, a broken document
// costs one run, one broken record costs only itself, and local edits still reach the server.
TEST_F(SyncIntegrationTest, HostileChangeDocumentsNeitherCrashNorStopSync)
{
    auto client = makeClient();
    ASSERT_TRUE(createTask(*client, QStringLiteral("LOCAL-EDIT"), QStringLiteral("as created")));
    ASSERT_TRUE(client->sync(true));
    ASSERT_FALSE(client->lastRun().error);
    const std::optional<QJsonObject> model = serverTask(QStringLiteral("LOCAL-EDIT"));
    ASSERT_TRUE(model);
    // Copies the server's form of LOCAL-EDIT with a new uid and name, so that injected records
    // carry every field the server sends.
    auto serverRecord = [&](const char *uid, const char *name) {
        QJsonObject record = *model;
        record.insert(QStringLiteral("UID"), QLatin1String(uid));
        record.insert(QStringLiteral("Name"), QLatin1String(name));
        return record;
    };

    // A document of 35,000 nested arrays (it overflowed a recursive reader's stack): the run
    // fails, nothing is applied.
    const QByteArray nested = QByteArray(35000, '[') + QByteArray(35000, ']');
    server.enqueue(QStringLiteral("GetSessionChanges"), FakeReply::raw(nested));
    ASSERT_TRUE(client->sync());
    ASSERT_TRUE(client->lastRun().error);
    // The parse failure ends only this run; the next sync below succeeds and applies a record put
    // on the server meanwhile.
    EXPECT_EQ(client->lastRun().error->code, 1);

    // The next good sync applies what another device did meanwhile.
    ASSERT_TRUE(server.store()
                    .putRecord(kLogin, QStringLiteral("tasks"), serverRecord("SERVER-NEW", "new"))
                    .isEmpty());
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
    EXPECT_TRUE(task(*client, QStringLiteral("SERVER-NEW")));

    // One record that cannot be read (a lone surrogate) among good ones: it alone is skipped, and
    // the local edit goes up in the same run.
    ASSERT_TRUE(renameTask(*client, QStringLiteral("LOCAL-EDIT"), QStringLiteral("renamed here")));
    const QByteArray good
        = QJsonDocument(serverRecord("GOOD-NEW", "good")).toJson(QJsonDocument::Compact);
    // Replaces the record's name, quotes included, with a JSON escape of a lone surrogate, so that
    // only this record cannot be read.
    const QByteArray bad = QJsonDocument(serverRecord("BAD-NEW", "@BAD@"))
                               .toJson(QJsonDocument::Compact)
                               .replace("\"@BAD@\"", R"("\ud800")");
    // The bad record comes first and the good one after it; str_order is the store's current
    // order.
    server.enqueue(QStringLiteral("GetSessionChanges"),
        FakeReply::raw("{\"tasks\":{\"list_add_objects\":[" + bad + "," + good + "]},\"str_order\":"
            + QByteArray::number(server.store().currentOrder()) + "}"));
    // Exactly one PutAll is made in that run, and it carries the rename even though one incoming
    // record was skipped.
    const int putAllsBefore = server.requestCount(QStringLiteral("PutAll"));
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
    EXPECT_TRUE(task(*client, QStringLiteral("GOOD-NEW")));
    EXPECT_FALSE(task(*client, QStringLiteral("BAD-NEW")));
    EXPECT_EQ(server.requestCount(QStringLiteral("PutAll")) - putAllsBefore, 1);
    EXPECT_EQ(text(serverTask(QStringLiteral("LOCAL-EDIT")), "Name"), QStringLiteral("renamed here"));
}

} // namespace
