/*
 * Builds the JSON bodies of the ProcessAll, GetSessionChanges, ClearSessionChanges and PutAll
 * messages against a migrated database and checks their members, values and JSON types. The queue,
 * context, defaults and fake server come from SoapFixture, and rows are seeded through them before
 * a body is built. Each body is read back through bodyOf, which parses the message's JSON string.
 * The last test also sends a PutAll through the fake server and applies its reply with
 * ParserChangeDocumentApplier, checking which local edits the reply settles.
 */
#include "SyncTestSupport.h"

#include "Core/Sync/MessageSyncTransport.h"
#include "Core/Sync/ParserChangeDocumentApplier.h"
#include "Core/Sync/SDClearSessionChangesRequestJSON.h"
#include "Core/Sync/SDGetSessionChangesRequestJSON.h"
#include "Core/Sync/SDProcessAllRequestJSON.h"
#include "Core/Sync/SDPutAllRequestJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/Task.h"
#include "Core/Database/GuiThreadGuard.h"
#include "support/DeadlineRelease.h"
#include "support/HeldQueue.h"

#include <QJsonArray>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject bodyOf(const SDSoapRequestJSON &message)
{
    // A missing JSON string fails here and falls back to an empty object, so later checks fail on
    // members instead of crashing.
    EXPECT_TRUE(message.jsonString());
    return QJsonDocument::fromJson(message.jsonString().value_or(QString()).toUtf8()).object();
}

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    // Sorted so key lists compare regardless of order.
    keys.sort();
    return keys;
}

const QStringList &removalKeys()
{
    // The eleven removal lists; both the full and the incremental ProcessAll body carry them.
    static const QStringList keys { "rem_task_files", "rem_files", "rem_tasks", "rem_task_msgs",
        "rem_card_msgs", "rem_card_files", "rem_boards", "rem_cards", "rem_prjs", "rem_tags",
        "rem_markers" };
    return keys;
}

const QStringList &verificationKeys()
{
    // The eleven verification lists; only the full ProcessAll body carries them.
    static const QStringList keys { "ver_tasks", "ver_emps", "ver_tags", "ver_markers",
        "ver_boards", "ver_cards", "ver_card_msgs", "ver_card_files", "ver_prjs", "ver_task_msgs",
        "ver_task_files" };
    return keys;
}

class ExchangeMessageTest : public ::testing::Test, public SoapFixture
{
protected:
    // The program exchanges these messages on the sync run's worker thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;

    void SetUp() override
    {
        // ready() comes from SoapFixture; asserting here stops the test before any body is built
        // on a half-made setup.
        ASSERT_TRUE(ready());
        // The login matches the creatorEmail given to every seeded task and file.
        defaults.setValue(QStringLiteral("a@b.c"), SETTINGS_KEY::Login);
    }

    // Same helpers as DatabaseFixture's, as this fixture runs on SoapFixture's queue.
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    // draft marks a temporary entity; needSend sets the flag that makes PutAll carry the task as a
    // server request.
    void addTask(const QString &uid, int usn, bool draft = false, bool needSend = false)
    {
        Task task(uid, QStringLiteral("Task ") + uid, QStringLiteral("a@b.c"));
        task.setUsn(usn);
        task.setIsTempEntity(draft);
        task.setNeedSendObject(needSend);
        ASSERT_TRUE(task.insertToDB(*queue));
    }
};

TEST_F(ExchangeMessageTest, ProcessAllBodyOnAnEmptyDatabase)
{
    struct Case
    {
        const char *name;
        bool full;
        QStringList keys;
    };
    // Full adds clear_session_changes and the verification lists; incremental has ver_emps_fotos
    // in their place.
    QStringList full = QStringList { "str_uid_session", "clear_session_changes", "ver_files" }
        + removalKeys() + verificationKeys();
    QStringList incremental
        = QStringList { "str_uid_session", "ver_files", "ver_emps_fotos" } + removalKeys();
    full.sort();
    incremental.sort();
    const Case cases[] = { { "full", true, full }, { "incremental", false, incremental } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SDProcessAllRequestJSON message(QStringLiteral("S-1"), c.full, context);
        EXPECT_EQ(message.soapAction(), QStringLiteral("ProcessAll"));
        const QJsonObject body = bodyOf(message);
        EXPECT_EQ(sortedKeys(body), c.keys);
        EXPECT_EQ(body.value(QStringLiteral("str_uid_session")).toString(), QStringLiteral("S-1"));
        // On an empty database every list member is present but empty.
        for (const QString &key : body.keys()) {
            if (body.value(key).isArray()) {
                EXPECT_TRUE(body.value(key).toArray().isEmpty()) << key.toStdString();
            }
        }
        if (c.full) {
            // The order mark travels as text: a one and nine zeros.
            EXPECT_EQ(body.value(QStringLiteral("clear_session_changes")).toObject(),
                (QJsonObject { { QStringLiteral("str_order"), QStringLiteral("1000000000") } }));
        }
    }
}

TEST_F(ExchangeMessageTest, ProcessAllListsWhatTheDatabaseHolds)
{
    addTask(QStringLiteral("T-5"), 5);
    addTask(QStringLiteral("T-0"), 0); // a local edit is verified too, with its counter 0
    // A draft with counter 9, which must still not be listed.
    addTask(QStringLiteral("T-DRAFT"), 9, true);
    exec(QStringLiteral("INSERT INTO files (uid, usn, creatorEmail, fileName) VALUES "
                        "('F-1', 3, 'a@b.c', 'a.txt')"));
    exec(QStringLiteral("INSERT INTO FileRem (uid) VALUES ('F-GONE')"));
    exec(QStringLiteral("INSERT INTO TaskRem (uid) VALUES ('T-GONE')"));
    // The photo row is for the incremental body; the full one leaves photos out.
    exec(QStringLiteral("INSERT INTO UserPhotos (userUid, photoUsn) VALUES ('U-1', 5)"));

    const QJsonObject full = bodyOf(SDProcessAllRequestJSON(QStringLiteral("S"), true, context));
    QJsonArray tasks = full.value(QStringLiteral("ver_tasks")).toArray();
    ASSERT_EQ(tasks.size(), 2) << "the draft is never verified";
    for (const QJsonValue &v : tasks) {
        const QJsonObject o = v.toObject();
        EXPECT_TRUE(o.value(QStringLiteral("usn")).isDouble()) << "a counter is a JSON number";
        // T-5 must carry 5 and T-0 must carry 0.
        EXPECT_EQ(o.value(QStringLiteral("usn")).toInt(),
            o.value(QStringLiteral("uid")).toString() == QStringLiteral("T-5") ? 5 : 0);
    }
    EXPECT_EQ(full.value(QStringLiteral("ver_files")).toArray(),
        (QJsonArray { QJsonObject {
            { QStringLiteral("uid"), QStringLiteral("F-1") }, { QStringLiteral("usn"), 3 } } }));
    // FileRem's uids go with ProcessAll only, under "rem_files".
    EXPECT_EQ(full.value(QStringLiteral("rem_files")).toArray(),
        (QJsonArray { QJsonObject { { QStringLiteral("uid"), QStringLiteral("F-GONE") } } }));
    EXPECT_EQ(full.value(QStringLiteral("rem_tasks")).toArray(),
        (QJsonArray { QJsonObject { { QStringLiteral("uid"), QStringLiteral("T-GONE") } } }));
    EXPECT_FALSE(full.contains(QStringLiteral("ver_emps_fotos")));

    const QJsonObject incremental
        = bodyOf(SDProcessAllRequestJSON(QStringLiteral("S"), false, context));
    // The incremental body lists no tasks and asks for no clearing.
    EXPECT_FALSE(incremental.contains(QStringLiteral("ver_tasks")));
    EXPECT_FALSE(incremental.contains(QStringLiteral("clear_session_changes")));
    // Unlike the verification lists, a photo's counter is text.
    EXPECT_EQ(incremental.value(QStringLiteral("ver_emps_fotos")).toArray(),
        (QJsonArray { QJsonObject { { QStringLiteral("uid"), QStringLiteral("U-1") },
            { QStringLiteral("usn"), QStringLiteral("5") } } }));

    // Building a body reads only.
    EXPECT_EQ(value(QStringLiteral("select count(*) from FileRem")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from TaskRem")).toInt(), 1);
}

TEST_F(ExchangeMessageTest, ProcessAllBodyIsReadWithoutWaitingForTheSharedQueue)
{
    // At a launch the screens' first reads hold the shared queue for most of a second, and a
    // write may be half done in it: the body tells the server of the committed state, at once.
    exec(QStringLiteral("INSERT INTO files (uid, usn, creatorEmail, fileName) VALUES "
                        "('F-1', 3, 'a@b.c', 'a.txt')"));
    // Holds the shared queue with an insert of F-2 still pending, as at a launch.
    HeldQueue held(*queue, [](Database &db) {
        return db.execute(QStringLiteral("INSERT INTO files (uid, usn, creatorEmail, fileName) "
                                         "VALUES ('F-2', 4, 'a@b.c', 'b.txt')"))
            .ok();
    });
    const QJsonArray onlyTheFirst { QJsonObject {
        { QStringLiteral("uid"), QStringLiteral("F-1") }, { QStringLiteral("usn"), 3 } } };
    {
        // If building a body blocked on the held queue, the deadline lets it go after 20 seconds,
        // so the test fails instead of hanging.
        DeadlineRelease deadline(std::chrono::seconds(20), [&] { held.release(); });
        for (const bool full : { true, false }) {
            const QJsonObject body = bodyOf(SDProcessAllRequestJSON(QStringLiteral("S"), full, context));
            // Only the committed F-1 is listed, never the pending F-2, in both kinds of body.
            EXPECT_EQ(body.value(QStringLiteral("ver_files")).toArray(), onlyTheFirst) << full;
        }
        EXPECT_FALSE(deadline.done()) << "the body waited for the queue to be let go";
    }
    // Once the scope ends, the held insert has been written, and the next body lists both files.
    EXPECT_TRUE(held.written());

    const QJsonObject after = bodyOf(SDProcessAllRequestJSON(QStringLiteral("S"), false, context));
    EXPECT_EQ(after.value(QStringLiteral("ver_files")).toArray().size(), 2);
}

TEST_F(ExchangeMessageTest, SessionChangeBodies)
{
    // The true flag adds nothing: the body is only the session uid.
    const SDGetSessionChangesRequestJSON get(QStringLiteral("S-2"), true, context);
    EXPECT_EQ(get.soapAction(), QStringLiteral("GetSessionChanges"));
    EXPECT_EQ(bodyOf(get),
        (QJsonObject { { QStringLiteral("str_uid_session"), QStringLiteral("S-2") } }));

    // The order mark goes back exactly as it came.
    for (const QString &order : { QStringLiteral("42"), QStringLiteral("0042") }) {
        // "0042" checks that leading zeros are not stripped.
        const SDClearSessionChangesRequestJSON clear(QStringLiteral("S-2"), false, order, context);
        EXPECT_EQ(clear.soapAction(), QStringLiteral("ClearSessionChanges"));
        EXPECT_EQ(bodyOf(clear),
            (QJsonObject { { QStringLiteral("str_uid_session"), QStringLiteral("S-2") },
                { QStringLiteral("str_order"), order } }));
    }
}

TEST_F(ExchangeMessageTest, PutAllCarriesTheChangesAndClearsNothing)
{
    // A local edit (counter 0), a server request with counter 7, and a settled task with counter 8
    // that PutAll must leave out.
    addTask(QStringLiteral("T-EDIT"), 0);
    addTask(QStringLiteral("T-ASKED"), 7, false, true);
    addTask(QStringLiteral("T-SETTLED"), 8);

    struct Case
    {
        const char *name;
        std::optional<QString> token;
    };
    const Case cases[]
        = { { "no push token", std::nullopt }, { "push token", QStringLiteral("a1b2") } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SDPutAllRequestJSON message(QStringLiteral("S-3"), false, c.token, context);
        EXPECT_EQ(message.soapAction(), QStringLiteral("PutAll"));
        const QJsonObject body = bodyOf(message);
        EXPECT_EQ(body.contains(QStringLiteral("push_token")), c.token.has_value());
        if (c.token) {
            EXPECT_EQ(body.value(QStringLiteral("push_token")).toString(), *c.token);
        }
        QStringList uids;
        for (const QJsonValue &v : body.value(QStringLiteral("tasks")).toArray())
            uids << v.toObject().value(QStringLiteral("UID")).toString();
        uids.sort();
        // The edit goes for its counter 0, the request for its flag; the settled task stays out.
        EXPECT_EQ(uids, (QStringList { "T-ASKED", "T-EDIT" }));
        // sent() records what the body carried: the edit under tasks, and the request separately
        // under forced.
        EXPECT_TRUE(message.sent().contains(QStringLiteral("tasks"), QStringLiteral("T-EDIT")));
        EXPECT_EQ(message.sent().forced.value(QStringLiteral("tasks")),
            QStringList { QStringLiteral("T-ASKED") });
        // Removed files travel only with ProcessAll, never with PutAll.
        EXPECT_FALSE(body.contains(QStringLiteral("rem_files")));
    }
    // The server's request stays until an upload succeeded.
    EXPECT_EQ(
        value(QStringLiteral("select needSendObject from Tasks where uid = 'T-ASKED'")).toInt(), 1);

    // The run clears exactly the rows the server asked for, per record class.
    SDPutAllRequestJSON message(QStringLiteral("S-3"), false, std::nullopt, context);
    // forcedSends groups the forced uids per record class; only Task has any here.
    const std::vector<SyncTransport::ForcedSend> forced
        = MessageSyncTransport::forcedSends(message.sent());
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ(forced.front().meta, &Task::meta());
    EXPECT_EQ(forced.front().uids, QStringList { QStringLiteral("T-ASKED") });
}

TEST_F(ExchangeMessageTest, PushTokenOfTheScheduler)
{
    // The two-argument constructor takes the token set on ServerAPI; it is reset right after
    // building so no other test sees it.
    ServerAPI::setDeviceToken(QStringLiteral("feed01"));
    const QJsonObject body = bodyOf(SDPutAllRequestJSON(QStringLiteral("S"), false, context));
    ServerAPI::setDeviceToken(std::nullopt);
    EXPECT_EQ(body.value(QStringLiteral("push_token")).toString(), QStringLiteral("feed01"));
}

// A PutAll reply settles a local edit only when the edit went out with that PutAll: an edit
// made after the body was built stays pending, though its counter now equals the server's.
TEST_F(ExchangeMessageTest, PutAllReplySettlesOnlyWhatTheBodyCarried)
{
    struct Case
    {
        const char *name;
        bool editedAfterBuilding;
        int usnAfter;
    };
    // A settled edit takes the server's 77; an unsettled one keeps its local counter 0.
    const Case cases[]
        = { { "sent with the body", false, 77 }, { "edited after building", true, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM Tasks"));
        addTask(QStringLiteral("T-1"), 70);
        // Editing before the message is built puts the edit into that body.
        if (!c.editedAfterBuilding)
            exec(QStringLiteral("UPDATE Tasks SET usn = 0, nameUsn = 1 WHERE uid = 'T-1'"));
        auto message = std::make_shared<SDPutAllRequestJSON>(
            QStringLiteral("S"), false, std::nullopt, context);
        // Editing only after building leaves the body with the earlier, already settled state.
        if (c.editedAfterBuilding)
            exec(QStringLiteral("UPDATE Tasks SET usn = 0, nameUsn = 1 WHERE uid = 'T-1'"));

        // The echo: the record as this client uploads it now, with the server's record usn.
        const QJsonArray uploaded
            = bodyOf(SDPutAllRequestJSON(QStringLiteral("S"), false, std::nullopt, context))
                  .value(QStringLiteral("tasks"))
                  .toArray();
        ASSERT_EQ(uploaded.size(), 1);
        QJsonObject echo = uploaded.first().toObject();
        // The server's counter comes back as text.
        echo.insert(QStringLiteral("usn"), QStringLiteral("77"));
        // The reply sends str_order as a JSON number; the outcome below must report it as the text
        // "5".
        server.enqueue(QStringLiteral("PutAll"),
            FakeReply::json(QJsonObject { { QStringLiteral("tasks"),
                                              QJsonObject { { QStringLiteral("list_change_objects"),
                                                  QJsonArray { echo } } } },
                { QStringLiteral("str_order"), 5 } }));

        SDJSONParser2::Environment environment;
        environment.queue = queue.get();
        // The reply is written to a file and applied to the same queue the test reads from.
        const SendOutcome o = sendToFile(
            message, std::make_shared<ParserChangeDocumentApplier>(nullptr, environment));
        ASSERT_FALSE(o.error) << o.error->detail.toStdString();
        EXPECT_EQ(o.result.str_order, QStringLiteral("5"));
        // Reads the counter the applier left on T-1 after applying the reply.
        EXPECT_EQ(
            value(QStringLiteral("select usn from Tasks where uid = 'T-1'")).toInt(), c.usnAfter);
    }
}

} // namespace
