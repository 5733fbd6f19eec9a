/*
 * Tests how stages are ordered, how a server board's stage list is stored, and how a board's
 * stages are listed for upload. The fixture helpers write Stage rows directly and read back what
 * Stage::addObjectsToJSON puts under the "Stages" key. They rely on the RecordsFixture's exec,
 * strings and database queue.
 */
#include "Core/Records/Board.h"
#include "Core/Records/Stage.h"

#include "Core/Records/RecordsFixture.h"

#include <QJsonArray>

using namespace velmora;

namespace {

class StageTest : public test::RecordsFixture
{
protected:
    // Inserts a stage whose name equals its uid. The colour defaults to an empty string, and
    // passing QVariant() stores NULL instead.
    void addStage(
        const QString &uid, const QString &board, double order, const QVariant &color = QString())
    {
        exec(
            QStringLiteral(
                "INSERT INTO Stages (uid, name, boardUid, orderNew, color) VALUES (?, ?, ?, ?, ?)"),
            { uid, uid, board, order, color });
    }
    // Runs the build on the queue's thread and converts the map entry to a JSON array, so a
    // missing key reads as an empty array.
    QJsonArray uploadedStages(const QString &boardUid)
    {
        QVariantMap to;
        queue->sync([&](Database &db) {
            EXPECT_TRUE(Stage::addObjectsToJSON(to, QStringLiteral("Stages"), boardUid, db));
        });
        return QJsonValue::fromVariant(to.value(QStringLiteral("Stages"))).toArray();
    }
};

} // namespace

TEST_F(StageTest, NewStagesOrderAcrossAllBoards)
{
    // With no stages at all, both the bottom and the top position start at 1.0.
    EXPECT_EQ(Stage::calcNextOrderNew(true, *queue), 1.0);
    EXPECT_EQ(Stage::calcNextOrderNew(false, *queue), 1.0);
    addStage("s1", "A", 1);
    addStage("s2", "A", 2);
    addStage("s3", "A", 3);
    addStage("s7", "B", 7);
    // The bottom position is the maximum over every board plus one: the largest order is 7, on
    // board "B", so the next is 8.
    EXPECT_EQ(Stage::calcNextOrderNew(true, *queue), 8.0);
    // The top position is the minimum minus one: the smallest order is 1, so the next is 0.
    EXPECT_EQ(Stage::calcNextOrderNew(false, *queue), 0.0);
    // Without a database, newStage still places the stage at the bottom (8.0), and a missing
    // colour becomes an empty string.
    const Stage bottom
        = Stage::newStage(QStringLiteral("N"), QString(), QStringLiteral("A"), std::nullopt);
    EXPECT_EQ(bottom.orderNew(), std::optional<double>(8.0));
    EXPECT_EQ(bottom.color(), std::optional<QString>(QString()));
    const Stage top = queue->sync([](Database &db) {
        return Stage::newStage(QStringLiteral("T"), QStringLiteral("t"), QStringLiteral("A"),
            QStringLiteral("#fff"), false, &db);
    });
    EXPECT_EQ(top.orderNew(), std::optional<double>(0.0));
}

TEST_F(StageTest, AServerStageListComesBackInItsOrder)
{
    // Of the four list entries, only "B" and "A" are objects with a UID. The others must be
    // skipped.
    const QJsonObject board { { "UID", "B1" }, { "usn", "1" }, { "Name", "b" }, { "usn_name", "1" },
        { "EmailCreator", "a@x" }, { "UIDParent", "" }, { "PublicLinkStatus", "0" },
        { "Collapsed", "0" }, { "Admins", "" }, { "Favorite", "0" }, { "ShowDate", "0" },
        { "Reads", "" }, { "Color", "" }, { "Writes", "" }, { "OrderNew", "1" },
        { "usn_stages", "1" },
        { "Stages",
            QJsonArray { QJsonObject { { "UID", "B" }, { "Name", "Bee" }, { "Color", "#000" } },
                QJsonObject { { "Name", "no uid" } }, QJsonArray {},
                QJsonObject { { "UID", "A" } } } } };
    // A stage on another board at order 50 pushes the new board's stages to 51 and 52, because
    // positions are computed across all boards.
    addStage("elsewhere", "B9", 50);
    QVariantMap res { { QStringLiteral("uid"), QStringLiteral("B1") } };
    const ServerRecord boardRecord(board);
    // The key map fills res, and insertMerged stores the board. The stages are written on that
    // path.
    ASSERT_TRUE(queue
                    ->sync([&](Database &db) -> Result<void> {
                        if (Result<void> r = Board::meta().updateDic(
                                &db, &boardRecord, nullptr, res, RESULT_TYPE::INSERT);
                            !r.ok())
                            return r;
                        return Board::meta().insertMerged(db, res);
                    })
                    .ok());
    // In SQLite, || with a NULL gives NULL and drops the row. So "A:::52.0" shows that A's missing
    // name and colour are stored as empty strings.
    EXPECT_EQ(strings(QStringLiteral(
                  "SELECT uid || ':' || name || ':' || color || ':' || orderNew FROM Stages WHERE "
                  "boardUid = 'B1' ORDER BY orderNew")),
        (QStringList { "B:Bee:#000:51.0", "A:::52.0" }));
    const QJsonArray uploaded = uploadedStages(QStringLiteral("B1"));
    ASSERT_EQ(uploaded.size(), 2);
    EXPECT_EQ(uploaded[0].toObject(),
        (QJsonObject { { "UID", "B" }, { "Name", "Bee" }, { "Color", "#000" } }));
    EXPECT_EQ(
        uploaded[1].toObject(), (QJsonObject { { "UID", "A" }, { "Name", "" }, { "Color", "" } }));
}

// Tests that a NULL colour omits the Color key, while an empty colour is still sent.
TEST_F(StageTest, UploadLeavesOutOnlyAMissingColour)
{
    addStage("plain", "B1", 2, QVariant());
    addStage("empty", "B1", 1, QString());
    const QJsonArray uploaded = uploadedStages(QStringLiteral("B1"));
    ASSERT_EQ(uploaded.size(), 2);
    // The first entry is "empty", because it has the lower order (1), so its empty colour is sent
    // as "".
    EXPECT_EQ(uploaded[0].toObject().value(QStringLiteral("Color")), QJsonValue(QString()));
    EXPECT_FALSE(uploaded[1].toObject().contains(QStringLiteral("Color")));
    EXPECT_EQ(uploadedStages(QStringLiteral("none")), QJsonArray());
    // A uid full of quote characters matches no board and yields an empty list.
    EXPECT_EQ(uploadedStages(QStringLiteral("X' OR '1'='1")), QJsonArray());
}
