/*
 * Tests how task and card messages map between server dictionaries and database rows, when a
 * stored message is marked as downloaded, what new messages start with, and how draft messages
 * become permanent. The key-map test runs one table of cases against both message kinds, changing
 * only the owner column, owner key and owner uid. The other tests store rows through the fixture's
 * helpers or the records' own inserts, run record code on the fixture's database queue, and read
 * results back with plain SQL through value and row.
 */
#include "Core/Records/CardMessage.h"
#include "Core/Records/TaskMessage.h"

#include "Core/Records/RecordsFixture.h"
#include "support/FakeClock.h"

#include <QJsonArray>

using namespace velmora;
using test::KeyMapCase;

namespace {

// Adds nothing to the records fixture, so every test here uses its database, its queue and its
// helpers (addMessage, exec, row, value) under this suite's name.
class TaskMessageTest : public test::RecordsFixture
{
};

// A server message with every field present, with counters and flags as strings. Cases build their
// variants from it with messageWith. Its text counter 2 and deleted counter 1 are below or equal
// to the counters the key-map test stores locally.
const QJsonObject kServerMessage { { "usn", "1" }, { "UID", "M1" }, { "TaskUID", "T1" },
    { "CardUID", "C1" }, { "EmailCreator", "a@x" }, { "Msg", "hello" }, { "usn_msg", "2" },
    { "Deleted", "0" }, { "usn_deleted", "1" }, { "DateCreate", "05.03.2024 12:00:00" },
    { "DateModify", "06.03.2024 12:00:00" }, { "QuoteUID", "Q" } };

// Returns a copy of dic with the changes inserted first, replacing equal keys, and the removed
// keys dropped after that, so a key named in both lists ends up missing. Example:
// messageWith(kServerMessage, {}, {"Deleted"}) is the full message without its deleted flag.
QJsonObject messageWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

// On insert every field is read from the server. On update only the text and the deleted flag
// follow the server, each guarded by its own counter. Owner, creator, dates and quote stay as they
// are stored.
TEST_F(TaskMessageTest, KeyMapFollowsOnlyTextAndDeletedFlagAfterTheInsert)
{
    // One stored message M1 per table. The updates give both rows the local text 'local', text
    // counter 3 and deleted counter 1, and the update and upload cases are measured against those
    // values.
    addMessage("TaskMessages", "M1", "T1");
    addMessage("CardMessages", "M1", "C1");
    exec(QStringLiteral("UPDATE TaskMessages SET msg = 'local', msgUsn = 3, isDeletedUsn = 1"));
    exec(QStringLiteral("UPDATE CardMessages SET msg = 'local', msgUsn = 3, isDeletedUsn = 1"));
    // One message kind: the trace name, its record meta, its table, the owner column in the row,
    // the owner key in the server dictionary, and the owner uid its row was added with.
    struct Kind
    {
        const char *name;
        const SDRecord::Meta &meta;
        const char *table;
        const char *ownerColumn;
        const char *ownerKey;
        const char *owner;
    };
    for (const Kind &k :
        { Kind { "task", TaskMessage::meta(), "TaskMessages", "taskUid", "TaskUID", "T1" },
            Kind { "card", CardMessage::meta(), "CardMessages", "cardUid", "CardUID", "C1" } }) {
        SCOPED_TRACE(k.name);
        // The row is read after the updates above, so every update and upload case starts from
        // msgUsn 3 and isDeletedUsn 1.
        const QVariantMap stored
            = row(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(k.table)))->toMap();
        // Each case gives a name, the result type, the server dictionary, the stored row, the keys
        // the result must hold with their values, the keys it must not hold and, when set, that
        // the mapping must fail. A missing owner, a missing deleted flag or an unreadable create
        // date fails an insert. Missing text, modification date or quote only leaves those keys
        // out.
        const std::vector<KeyMapCase> cases {
            { "insert", RESULT_TYPE::INSERT, kServerMessage, {},
                { { k.ownerColumn, k.owner }, { "creatorEmail", "a@x" }, { "msg", "hello" },
                    { "isDeleted", "0" }, { "quoteUID", "Q" } },
                { "nowDownloaded" } },
            { "no owner fails", RESULT_TYPE::INSERT, messageWith(kServerMessage, {}, { k.ownerKey }), {},
                {}, {}, true },
            { "no deleted flag fails", RESULT_TYPE::INSERT, messageWith(kServerMessage, {}, { "Deleted" }),
                {}, {}, {}, true },
            { "an unreadable date fails", RESULT_TYPE::INSERT,
                messageWith(kServerMessage, { { "DateCreate", "yesterday" } }), {}, {}, {}, true },
            { "no text, modification or quote is no fault", RESULT_TYPE::INSERT,
                messageWith(kServerMessage, {}, { "Msg", "DateModify", "QuoteUID" }), {},
                { { "isDeleted", "0" } }, { "msg", "modifyDate", "quoteUID" } },
            { "newer text", RESULT_TYPE::UPDATE, messageWith(kServerMessage, { { "usn_msg", "4" } }),
                stored, { { "msg", "hello" }, { "msgUsn", "4" } },
                { "modifyDate", "createDate", "quoteUID", "creatorEmail", k.ownerColumn } },
            { "newer deleted flag", RESULT_TYPE::UPDATE,
                messageWith(kServerMessage, { { "Deleted", "1" }, { "usn_deleted", "2" } }), stored,
                { { "isDeleted", "1" }, { "isDeletedUsn", "2" } }, { "msg" } },
            { "older text: sent again", RESULT_TYPE::UPDATE,
                messageWith(kServerMessage, { { "usn_msg", "1" } }), stored, { { "usn", "0" } },
                { "msg" } },
            { "upload", RESULT_TYPE::UPLOAD, {}, stored,
                { { k.ownerKey, k.owner }, { "Msg", "local" }, { "usn_msg", "3" },
                    { "Deleted", "0" }, { "DateCreate", "01.01.2024 00:00:00" } },
                { "DateModify", "QuoteUID", "nowDownloaded" } },
        };
        // In the update cases, text counter 4 beats the stored 3 and takes text and counter, while
        // counter 1 keeps the text and sets usn to 0 so the local row is sent again. Deleted
        // counter 2 beats the stored 1 and changes only the flag. Upload sends the stored owner,
        // text, counters, flag and create date, and sends no modification date, quote or
        // nowDownloaded.
        for (const KeyMapCase &c : cases)
            test::checkKeyMap(k.meta, c, nullptr);
    }
}

// A message merged from the server is stored with nowDownloaded 1. A message created on this side
// and saved with insertToDB is stored with 0.
TEST_F(TaskMessageTest, MessagesFromTheServerWaitForTheFeedAndOwnOnesDoNot)
{
    // res starts with the uid that the first query below looks up; updateDic then adds the mapped
    // server fields to it.
    QVariantMap res { { QStringLiteral("uid"), QStringLiteral("M1") } };
    const ServerRecord serverMessage(kServerMessage);
    ASSERT_TRUE(queue
                    ->sync([&](Database &db) -> Result<void> {
                        // Mapping and merging run in one sync call. A failed mapping is returned
                        // as it is, so insertMerged never runs on a half-filled map.
                        if (Result<void> r = TaskMessage::meta().updateDic(
                                &db, &serverMessage, nullptr, res, RESULT_TYPE::INSERT);
                            !r.ok())
                            return r;
                        return TaskMessage::meta().insertMerged(db, res);
                    })
                    .ok());
    // A message written on this side for task T1. Its uid is made by the record and read back
    // through own.uid() for the second query.
    TaskMessage own(QStringLiteral("T1"), QStringLiteral("mine"), std::nullopt);
    ASSERT_TRUE(own.insertToDB());
    EXPECT_EQ(
        value(QStringLiteral("SELECT nowDownloaded FROM TaskMessages WHERE uid = 'M1'")).toInt(),
        1);
    EXPECT_EQ(
        value(QStringLiteral("SELECT nowDownloaded FROM TaskMessages WHERE uid = ?"), { own.uid() })
            .toInt(),
        0);
}

// A task message and a card message made at the same fake time share creator and create date. The
// task message has no modification date and no quote. The card message takes the creation time as
// its modification date and an empty string as its quote, and the uploads repeat that difference.
TEST_F(TaskMessageTest, NewTaskAndCardMessagesDifferInQuoteAndModificationDate)
{
    // A fixed clock lets createDate and the card's modifyDate be compared exactly with
    // clock.now().
    test::FakeClock clock;
    TaskMessage task(QStringLiteral("T1"), QStringLiteral("hi"), std::nullopt, clock);
    CardMessage card(QStringLiteral("C1"), QStringLiteral("hi"), std::nullopt, clock);
    // The creator e-mail is not among the constructor arguments; the test expects the signed-in
    // address the fixture provides.
    EXPECT_EQ(task.creatorEmail(), QStringLiteral("me@x.com"));
    EXPECT_EQ(task.createDate(), clock.now());
    EXPECT_FALSE(task.modifyDate().has_value());
    EXPECT_FALSE(task.quoteUID().has_value());
    EXPECT_EQ(card.modifyDate(), std::optional<QDateTime>(clock.now()));
    EXPECT_EQ(card.quoteUID(), std::optional<QString>(QString()));
    EXPECT_FALSE(task.nowDownloaded());
    ASSERT_TRUE(task.insertToDB());
    ASSERT_TRUE(card.insertToDB());
    // Reading the row back checks that the owner and the create date survive the round trip
    // through the database.
    std::optional<TaskMessage> read = TaskMessage::fetchOneWithUid(task.uid());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->taskUid(), QStringLiteral("T1"));
    EXPECT_EQ(read->createDate(), clock.now());

    // Both metas write their pending rows into one body under separate keys. has_value only
    // reports that the call succeeded, so each array's first element is read back as the message
    // just inserted.
    QJsonObject body;
    ASSERT_TRUE(TaskMessage::meta()
                    .addObjectsToJSON(*queue, body, QStringLiteral("task_msgs"))
                    .has_value());
    ASSERT_TRUE(CardMessage::meta()
                    .addObjectsToJSON(*queue, body, QStringLiteral("card_msgs"))
                    .has_value());
    const QJsonObject taskUpload
        = body.value(QStringLiteral("task_msgs")).toArray().at(0).toObject();
    const QJsonObject cardUpload
        = body.value(QStringLiteral("card_msgs")).toArray().at(0).toObject();
    EXPECT_FALSE(taskUpload.contains(QStringLiteral("QuoteUID")));
    EXPECT_FALSE(taskUpload.contains(QStringLiteral("DateModify")));
    // The card upload carries an empty quote and the fake clock's time as formatted text.
    EXPECT_EQ(cardUpload.value(QStringLiteral("QuoteUID")).toString(), QString());
    EXPECT_EQ(cardUpload.value(QStringLiteral("DateModify")).toString(),
        QStringLiteral("05.03.2024 12:00:00"));
}

// setAllTempFilesIs0 clears isTempEntity for one owner's drafts in one table and returns how many
// rows changed. A second call finds none, a uid containing quotes matches no row, other owners and
// the other table are left alone, and a failed update returns 0.
TEST_F(TaskMessageTest, DraftsBecomePermanentAndAFailureCountsNone)
{
    // With the last argument true the rows are stored as drafts, and the check on D3 below reads
    // that as isTempEntity 1.
    addMessage("TaskMessages", "D1", "T1", true);
    addMessage("TaskMessages", "D2", "T1", true);
    addMessage("TaskMessages", "D3", "T2", true);
    addMessage("CardMessages", "E1", "C1", true);
    EXPECT_EQ(TaskMessage::setAllTempFilesIs0(*queue, QStringLiteral("T1")), 2);
    EXPECT_EQ(TaskMessage::setAllTempFilesIs0(*queue, QStringLiteral("T1")), 0);
    // The quoted text is taken as one literal uid, so it matches no row rather than every row.
    EXPECT_EQ(TaskMessage::setAllTempFilesIs0(*queue, QStringLiteral("X' OR '1'='1")), 0);
    EXPECT_EQ(CardMessage::setAllTempFilesIs0(*queue, QStringLiteral("C1")), 1);
    // D3 belongs to T2, so the calls for T1 left it a draft.
    EXPECT_EQ(
        value(QStringLiteral("SELECT isTempEntity FROM TaskMessages WHERE uid = 'D3'")).toInt(), 1);
    // The temporary trigger aborts every update on TaskMessages, so the T2 call fails. Its
    // expected 0 shows that a failure counts no rows even though D3 is still a draft.
    exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON TaskMessages BEGIN SELECT "
                        "RAISE(ABORT, 'no'); END"));
    EXPECT_EQ(TaskMessage::setAllTempFilesIs0(*queue, QStringLiteral("T2")), 0);
}
