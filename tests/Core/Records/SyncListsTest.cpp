/*
 * Tests the lists exchanged during sync: the upload list of changed rows, the verification list of
 * uid/usn pairs, removal lists, the stage array merge through SDRecord::updateArrayField, and row
 * actions the server requests. Each test opens a fresh SQLite file in a temporary directory
 * through DbQueue and prepares the schema in SetUp. The helpers then run SQL on the queue's
 * thread. BoardWithStages extends the board key map with the order and stage fields, so board
 * uploads and merges carry them.
 */
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/Board.h"
#include "Core/Records/Stage.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TagRem.h"
#include "Core/Records/TaskRem.h"
#include "Core/Records/User.h"

#include "Core/Records/LogCapture.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// The board's stage list through the list merge, as the board's key map runs it.
class BoardWithStages : public Board::Meta
{
public:
    // Runs the base board mapping first, then OrderNew under its own usn_order_new counter, then
    // the stage array. Each step returns on the first failure, so later fields are not merged.
    Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                           RESULT_TYPE resType) const override
    {
        if (Result<void> r = Board::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
            return r;
        if (Result<void> r = SDRecord::updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_order_new"),
                                                   QStringLiteral("OrderNew"), Board::FN_orderNewUsn, Board::FN_orderNew);
            !r.ok())
            return r;
        // The stage array needs the database because stages live as rows in their own table, not
        // as a board column.
        return SDRecord::updateArrayField(inDic, inRow, resDic, resType, QStringLiteral("usn_stages"), QStringLiteral("Stages"),
                                Board::FN_stagesUsn, Board::FN_stages, *db);
    }
};

class SyncListsTest : public ::testing::Test
{
protected:
    // The ASSERTs stop the test if the database cannot be opened or prepared. Every helper assumes
    // queue is set.
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        // The queue takes ownership of the opened database.
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
    }

    // A failing statement fails the test and reports both the SQL and the error detail.
    void exec(const QString &sql, const QVariantList &args = {})
    {
        Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }
    // A query error or no row both come back as a null QVariant.
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    // A query error comes back as an empty list.
    QStringList strings(const QString &sql)
    {
        return queue->sync([&](Database &db) { return db.fetchStrings(sql).valueOr({}); });
    }
    // Sets the three sync columns explicitly. usn 0 means never sent, needSend forces a resend,
    // and temp marks a draft. The comment is stored as NULL.
    void addTag(const char *uid, int usn, int needSend, int temp)
    {
        exec(QStringLiteral("INSERT INTO tags (uid, usn, needSendObject, isTempEntity, name, creatorEmail, comment) "
                            "VALUES (?, ?, ?, ?, 'n', 'a@x', NULL)"),
             {QString::fromLatin1(uid), usn, needSend, temp});
    }

    // Declared before queue, so it is destroyed after it. The database is closed before the
    // directory is removed.
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

} // namespace

// Uses four tags. CHANGED has never been sent, FORCED is synced but flagged, SYNCED is synced and
// unflagged, and DRAFT is a flagged draft.
TEST_F(SyncListsTest, UploadListHoldsChangedAndForcedRowsButNoDraftsAndClearsFlagsOnlyWhenAsked)
{
    addTag("CHANGED", 0, 0, 0);
    addTag("FORCED", 5, 1, 0);
    addTag("SYNCED", 5, 0, 0);
    addTag("DRAFT", 0, 1, 1);

    QJsonObject body;
    // The returned list names only the rows sent because of their needSendObject flag, so they can
    // be cleared once the upload succeeds.
    std::optional<QStringList> forced = Tag::meta().addObjectsToJSON(*queue, body, QStringLiteral("tags"));
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(*forced, QStringList{QStringLiteral("FORCED")});
    const QJsonArray list = body.value(QStringLiteral("tags")).toArray();
    // SYNCED is left out because its counter is nonzero and it has no flag. DRAFT is left out
    // because it is temporary, even though it is flagged.
    ASSERT_EQ(list.size(), 2);
    QStringList uids;
    for (const QJsonValue &entry : list) {
        const QJsonObject object = entry.toObject();
        uids << object.value(QStringLiteral("UID")).toString();
        // Every value in an uploaded object is text, counters included.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            EXPECT_TRUE(it->isString()) << it.key().toStdString();
        // Local bookkeeping columns never reach the server.
        EXPECT_FALSE(object.contains(QStringLiteral("id")));
        EXPECT_FALSE(object.contains(QStringLiteral("isTempEntity")));
        EXPECT_FALSE(object.contains(QStringLiteral("needSendObject")));
        EXPECT_FALSE(object.contains(QStringLiteral("Comment"))); // NULL: no value, but its counter
        EXPECT_EQ(object.value(QStringLiteral("usn_comment")).toString(), QStringLiteral("0"));
        // Collapsed is sent as "1" even though addTag never sets it.
        EXPECT_EQ(object.value(QStringLiteral("Collapsed")).toString(), QStringLiteral("1"));
    }
    EXPECT_EQ(uids, (QStringList{"CHANGED", "FORCED"}));
    // CHANGED keeps its usn of "0", which tells the server it is new.
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("usn")).toString(), QStringLiteral("0"));

    // Nothing cleared until the server accepted the upload: a failed upload lists it again.
    EXPECT_EQ(value(QStringLiteral("SELECT needSendObject FROM tags WHERE uid = 'FORCED'")).toInt(), 1);
    // Building again before the flags are cleared yields the same forced list.
    QJsonObject again;
    EXPECT_EQ(Tag::meta().addObjectsToJSON(*queue, again, QStringLiteral("tags")), forced);
    // Clears only the listed uids. DRAFT was not listed, so its flag stays 1.
    ASSERT_TRUE(Tag::meta().clearNeedSendObject(*queue, *forced));
    EXPECT_EQ(value(QStringLiteral("SELECT needSendObject FROM tags WHERE uid = 'FORCED'")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT needSendObject FROM tags WHERE uid = 'DRAFT'")).toInt(), 1);
}

// Tests that each list key is present as an empty array even when no rows exist.
TEST_F(SyncListsTest, EmptyTablesStillPutTheirKeys)
{
    QJsonObject body;
    ASSERT_TRUE(Tag::meta().addObjectsToJSON(*queue, body, QStringLiteral("tags")).has_value());
    // The verification list comes back as JSON text, which is parsed here into an array before it
    // is added to the body.
    const std::optional<QByteArray> verification = Tag::meta().verifyListJSON(*queue);
    ASSERT_TRUE(verification);
    body.insert(QStringLiteral("ver_tags"), QJsonDocument::fromJson(*verification).array());
    ASSERT_TRUE(TagRem::meta().addObjectsToRemoveJSON(*queue, body, QStringLiteral("rem_tags")));
    for (const char *key : {"tags", "ver_tags", "rem_tags"}) {
        ASSERT_TRUE(body.value(QString::fromLatin1(key)).isArray()) << key;
        EXPECT_TRUE(body.value(QString::fromLatin1(key)).toArray().isEmpty()) << key;
    }
}

// Tests that the verification list leaves out drafts but keeps unsent rows.
TEST_F(SyncListsTest, VerificationListNamesEveryRowButDrafts)
{
    addTag("A", 0, 0, 0);
    addTag("B", 7, 0, 0);
    addTag("DRAFT", 0, 0, 1);
    const std::optional<QByteArray> text = Tag::meta().verifyListJSON(*queue);
    ASSERT_TRUE(text);
    const QJsonArray list = QJsonDocument::fromJson(*text).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("A"));
    // Unlike the upload list, the counter here is a JSON number, not a string.
    EXPECT_TRUE(list[1].toObject().value(QStringLiteral("usn")).isDouble());
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("usn")).toInt(), 7);
}

// The list is written as text: whatever a uid holds, the server reads back the same values as
// QJson would have written them (both columns are NOT NULL).
TEST_F(SyncListsTest, VerificationListTextReadsBackAsEveryStoredValue)
{
    // The rows exercise JSON escaping: quotes and backslashes, control characters, non-ASCII text,
    // 2^53 (9007199254740992, the largest integer a double holds exactly at that scale), a
    // real-valued counter and a blob uid with an embedded zero byte.
    const struct
    {
        QVariant uid;
        QVariant usn;
    } rows[] = {
        { QStringLiteral("plain"), 3 },
        { QStringLiteral("quote\" back\\slash"), qint64(1) << 53 },
        { QStringLiteral("line\nfeed\ttab\x01\x1f"), 0 },
        { QStringLiteral("Задача ✓ 😀"), -5 },
        { QStringLiteral("real counter"), 1.5 },
        { QByteArray("blob\0uid", 8), 4 },
    };
    QJsonArray expected;
    for (const auto &row : rows) {
        exec(QStringLiteral("INSERT INTO tags (uid, usn, needSendObject, isTempEntity, name, creatorEmail) "
                            "VALUES (?, ?, 0, 0, 'n', 'a@x')"),
            { row.uid, row.usn });
        // The expected values come from QJsonValue::fromVariant, so the hand-built text must match
        // Qt's own conversion of each stored value.
        expected.append(QJsonObject { { QStringLiteral("uid"), QJsonValue::fromVariant(row.uid) },
            { QStringLiteral("usn"), QJsonValue::fromVariant(row.usn) } });
    }
    const std::optional<QByteArray> text = Tag::meta().verifyListJSON(*queue);
    ASSERT_TRUE(text);
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(*text, &error);
    // The text must parse without error before the comparison means anything.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(read.array(), expected);
}

// Inserts stage SX on board B2 so that the test can show stages of other boards are excluded.
TEST_F(SyncListsTest, UploadListOfABoardCarriesItsStagesAsAnArray)
{
    exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, stagesUsn) VALUES ('B1', 'Board', 'a@x', 2)"));
    exec(QStringLiteral("INSERT INTO Stages (uid, name, color, boardUid, orderNew) VALUES ('S2', 'Done', NULL, 'B1', 2), "
                        "('S1', 'Todo', '#fff', 'B1', 1), ('SX', 'Other', '', 'B2', 0)"));
    const BoardWithStages meta;
    QJsonObject body;
    ASSERT_TRUE(meta.addObjectsToJSON(*queue, body, QStringLiteral("boards")).has_value());
    const QJsonObject board = body.value(QStringLiteral("boards")).toArray().at(0).toObject();
    // The board's stagesUsn of 2 is sent as the text "2".
    EXPECT_EQ(board.value(QStringLiteral("usn_stages")).toString(), QStringLiteral("2"));
    const QJsonArray stages = board.value(QStringLiteral("Stages")).toArray();
    ASSERT_EQ(stages.size(), 2);
    // Stages follow orderNew, so S1 (order 1) comes before S2 (order 2).
    EXPECT_EQ(stages[0].toObject(), (QJsonObject{{"UID", "S1"}, {"Name", "Todo"}, {"Color", "#fff"}}));
    // A NULL colour drops the Color key, where '#fff' is kept.
    EXPECT_EQ(stages[1].toObject(), (QJsonObject{{"UID", "S2"}, {"Name", "Done"}}));
}

// Tests the text form of each board's orderNew.
TEST_F(SyncListsTest, UploadedOrderTextsAreTheShortestThatReadBack)
{
    exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, orderNew) VALUES ('B1', 'a', 'a@x', 2.5), ('B2', 'b', "
                        "'a@x', 3.0), ('B3', 'c', 'a@x', 1e-7), ('B4', 'd', 'a@x', 0.1), ('B5', 'e', 'a@x', NULL)"));
    const BoardWithStages meta;
    QJsonObject body;
    ASSERT_TRUE(meta.addObjectsToJSON(*queue, body, QStringLiteral("boards")).has_value());
    QStringList orders;
    for (const QJsonValue &board : body.value(QStringLiteral("boards")).toArray())
        orders << board.toObject().value(QStringLiteral("OrderNew")).toString(QStringLiteral("<none>"));
    // 3.0 is written as "3", 1e-7 as "1e-07", and 0.1 as "0.1" rather than its longer exact binary
    // expansion. A NULL order leaves the key out.
    EXPECT_EQ(orders, (QStringList{"2.5", "3", "1e-07", "0.1", "<none>"}));
}

TEST_F(SyncListsTest, StageListMergeReplacesStagesInTheServersOrderOrKeepsThemAll)
{
    exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, stagesUsn) VALUES ('B1', 'Board', 'a@x', 3)"));
    exec(QStringLiteral("INSERT INTO Stages (uid, name, boardUid, orderNew) VALUES ('OLD1', 'a', 'B1', 1), ('OLD2', 'b', "
                        "'B1', 2)"));
    const BoardWithStages meta;
    // Reads B1's current row, whose stagesUsn is 3, and merges the given dictionary as an UPDATE
    // against it. res is not written back to Boards.
    auto mergeUpdate = [&](const QJsonObject &dic, QVariantMap &res) {
        return queue->sync([&](Database &db) -> Result<void> {
            Result<std::optional<Row>> row = db.fetchOne(QStringLiteral("SELECT * FROM Boards WHERE uid = 'B1'"));
            if (!row.ok())
                return row.error();
            const ServerRecord record(dic);
            return SDRecord::updateArrayField(&record, &**row, res, RESULT_TYPE::UPDATE, QStringLiteral("usn_stages"),
                                              QStringLiteral("Stages"), Board::FN_stagesUsn, Board::FN_stages, db);
        });
    };
    // Lists B1's stage uids in orderNew order as one comma-separated string.
    const QString stageUids = QStringLiteral("SELECT group_concat(uid, ',') FROM (SELECT uid FROM Stages WHERE boardUid = "
                                             "'B1' ORDER BY orderNew)");

    {
        SCOPED_TRACE("a failing insert rolls the replacement back");
        // The trigger refuses only "BAD". Because N1 comes first, a rollback is needed to restore
        // OLD1 and OLD2.
        exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON Stages WHEN NEW.uid = 'BAD' BEGIN SELECT "
                            "RAISE(ABORT, 'refused'); END"));
        const QJsonObject dic{{"UID", "B1"},
                              {"usn_stages", "4"},
                              {"Stages", QJsonArray{QJsonObject{{"UID", "N1"}}, QJsonObject{{"UID", "BAD"}}}}};
        QVariantMap res;
        EXPECT_FALSE(mergeUpdate(dic, res).ok());
        // On failure, res is left empty, so nothing would be written to the board.
        EXPECT_TRUE(res.isEmpty());
        EXPECT_EQ(value(stageUids).toString(), QStringLiteral("OLD1,OLD2"));
        // Dropped so that the later blocks can insert.
        exec(QStringLiteral("DROP TRIGGER temp.refuse"));
    }
    {
        SCOPED_TRACE("a missing list changes nothing");
        test::LogCapture log;
        QVariantMap res;
        // Counter 4 beats the stored 3, but without a Stages key the merge succeeds, logs one
        // error and changes nothing.
        EXPECT_TRUE(mergeUpdate(QJsonObject{{"UID", "B1"}, {"usn_stages", "4"}}, res).ok());
        EXPECT_TRUE(res.isEmpty());
        EXPECT_EQ(log.messages(Log::Level::Error), QStringList{QStringLiteral("resDic not have update value, only usn")});
        EXPECT_EQ(value(stageUids).toString(), QStringLiteral("OLD1,OLD2"));
    }
    {
        SCOPED_TRACE("a newer list replaces the stages in its order");
        // Entries without a UID and the non-object are skipped. The two that remain replace OLD1
        // and OLD2 in list order, N2 then N1.
        const QJsonObject dic{{"UID", "B1"},
                              {"usn_stages", "4"},
                              {"Stages", QJsonArray{QJsonObject{{"UID", "N2"}, {"Name", "Second"}}, QJsonObject{{"Name", "no uid"}},
                                                    QString("not a dictionary"), QJsonObject{{"UID", "N1"}, {"Color", 5}}}}};
        QVariantMap res;
        ASSERT_TRUE(mergeUpdate(dic, res).ok());
        // The new counter is returned in res for the board row.
        EXPECT_EQ(res.value(QStringLiteral("stagesUsn")), QStringLiteral("4"));
        EXPECT_EQ(value(stageUids).toString(), QStringLiteral("N2,N1"));
        // A numeric Color is not stored as text: the column reads back empty.
        EXPECT_EQ(value(QStringLiteral("SELECT color FROM Stages WHERE uid = 'N1'")).toString(), QString());
    }
    {
        SCOPED_TRACE("an older counter asks to send again");
        QVariantMap res;
        // Counter 1 is below the stored 3, so the empty list is ignored and usn "0" asks for the
        // board to be sent again.
        ASSERT_TRUE(mergeUpdate(QJsonObject{{"UID", "B1"}, {"usn_stages", "1"}, {"Stages", QJsonArray{}}}, res).ok());
        EXPECT_EQ(res.value(QStringLiteral("usn")), QStringLiteral("0"));
        EXPECT_EQ(value(stageUids).toString(), QStringLiteral("N2,N1"));
    }
}

// Tests an INSERT with no stored row, where the board uid comes from res.
TEST_F(SyncListsTest, StageListInsertStoresTheNewBoardsStages)
{
    const QJsonObject dic{{"usn_stages", "2"},
                          {"Stages", QJsonArray{QJsonObject{{"UID", "S1"}, {"Name", "Todo"}},
                                                QJsonObject{{"UID", "S2"}, {"Name", "Done"}}}}};
    QVariantMap res{{QStringLiteral("uid"), QStringLiteral("B9")}};
    Result<void> r = queue->sync([&](Database &db) {
        const ServerRecord record(dic);
        // With a null row, boardUid for each stage is taken from res's "uid" (B9).
        return SDRecord::updateArrayField(&record, nullptr, res, RESULT_TYPE::INSERT, QStringLiteral("usn_stages"),
                                          QStringLiteral("Stages"), Board::FN_stagesUsn, Board::FN_stages, db);
    });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(res.value(QStringLiteral("stagesUsn")), QStringLiteral("2"));
    // Orders are assigned 1.0, 2.0 in the order of the server's list.
    EXPECT_EQ(strings(QStringLiteral("SELECT uid || '@' || boardUid || '@' || orderNew FROM Stages ORDER BY orderNew")),
              (QStringList{"S1@B9@1.0", "S2@B9@2.0"}));
}

// Tests how the removal list is built and when its entries are removed.
TEST_F(SyncListsTest, RemovalListsAndConfirmations)
{
    TagRem first(QStringLiteral("T1"));
    TagRem second(QStringLiteral("T2"));
    TagRem again(QStringLiteral("T1"));
    queue->sync([&](Database &db) {
        EXPECT_TRUE(first.insert(db).ok());
        EXPECT_TRUE(second.insert(db).ok());
        // A second pending removal of T1 fails, and its id stays unset.
        EXPECT_FALSE(again.insert(db).ok()); // a pending uid is stored once
    });
    EXPECT_TRUE(first.id().has_value());
    EXPECT_FALSE(again.id().has_value());

    // The removal list is unchanged on each build until the server confirms the removals.
    for (int round = 0; round < 2; ++round) { // sent again until confirmed
        QJsonObject body;
        ASSERT_TRUE(TagRem::meta().addObjectsToRemoveJSON(*queue, body, QStringLiteral("rem_tags")));
        EXPECT_EQ(body.value(QStringLiteral("rem_tags")).toArray(),
                  (QJsonArray{QJsonObject{{"uid", "T1"}}, QJsonObject{{"uid", "T2"}}}));
    }

    queue->sync([&](Database &db) {
        // processDeleted drops T1 from TagRem. An unknown uid still succeeds.
        EXPECT_TRUE(Tag::meta().processDeleted(db, QStringLiteral("T1")).ok());
        EXPECT_TRUE(Tag::meta().processDeleted(db, QStringLiteral("NOT-PENDING")).ok());
        // Users have no removal table, so T2 stays pending in TagRem.
        EXPECT_TRUE(User::meta().processDeleted(db, QStringLiteral("T2")).ok()); // no removal table: nothing
    });
    EXPECT_EQ(strings(QStringLiteral("SELECT uid FROM TagRem")), QStringList{QStringLiteral("T2")});
}

// Tests the actions the server can request on a single row.
TEST_F(SyncListsTest, ServerOrdersOnRows)
{
    addTag("A", 5, 0, 0);
    queue->sync([&](Database &db) {
        // Sets A's needSendObject flag so that it is uploaded again.
        EXPECT_TRUE(Tag::meta().needSendObject(db, QStringLiteral("A")).ok());
        // Deleting an unknown uid is not an error: it reports false.
        Result<bool> missing = Tag::meta().deleteObject(db, QStringLiteral("NONE"));
        ASSERT_TRUE(missing.ok());
        EXPECT_FALSE(*missing);
    });
    EXPECT_EQ(value(QStringLiteral("SELECT needSendObject FROM tags WHERE uid = 'A'")).toInt(), 1);
    queue->sync([&](Database &db) {
        EXPECT_FALSE(*Tag::meta().noRecords(db));
        // The where clause takes bound arguments, here A's uid and the flag that was just set.
        EXPECT_FALSE(*Tag::meta().noRecords(db, QStringLiteral("uid = ? and needSendObject = ?"), {QStringLiteral("A"), 1}));
        // Reports true once A's row is deleted.
        Result<bool> deleted = Tag::meta().deleteObject(db, QStringLiteral("A"));
        ASSERT_TRUE(deleted.ok());
        EXPECT_TRUE(*deleted);
    });
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM tags")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM TagRem")).toInt(), 0); // the server knows of it
    // After the deletion, the table counts as having no records.
    queue->sync([&](Database &db) { EXPECT_TRUE(*Tag::meta().noRecords(db)); });
}

// Tests that a build which fails to read its rows adds nothing to the body.
TEST_F(SyncListsTest, AFailedBuildPutsNoKeyAndLogsOnce)
{
    test::LogCapture log;
    // The non-numeric text 'x' in orderIntUsn makes the build fail.
    exec(QStringLiteral("INSERT INTO tags (uid, usn, name, creatorEmail, orderIntUsn) VALUES ('A', 0, 'n', 'a@x', 'x')"));
    QJsonObject body;
    // A failed build returns nullopt and adds no key, so a partial list is never sent.
    EXPECT_FALSE(Tag::meta().addObjectsToJSON(*queue, body, QStringLiteral("tags")).has_value());
    EXPECT_FALSE(body.contains(QStringLiteral("tags")));
    ASSERT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_TRUE(log.messages(Log::Level::Error).first().startsWith(QStringLiteral("error addObjectsTo: ")));
}
