/*
 * Tests Card records: the order and defaults of new cards and the cover fields' shared counter. It
 * also covers the mapping of server records, stored rows and uploads, and the query that reads a
 * card with counts and a cover path computed from other tables. Finally it covers removing cards
 * with their links, messages and files, where the fixture's calls counters record the update and
 * sync notices sent.
 */
#include "Core/Records/Card.h"

#include "Core/Records/RecordsFixture.h"

#include <QJsonArray>

using namespace velmora;
using test::KeyMapCase;

namespace {

class CardTest : public test::RecordsFixture
{
protected:
    void addCard(const QString &uid, const QString &board, double order)
    {
        exec(QStringLiteral("INSERT INTO Cards (uid, name, board, orderNew) VALUES (?, ?, ?, ?)"),
            { uid, uid, board, order });
    }
    // Lists the uids of every table a removal can touch, plus whether F1 and F2 are on disk, so
    // one before-and-after comparison catches any change.
    QStringList snapshot()
    {
        QStringList out;
        for (const char *table : { "Cards", "CardFiles", "CardMessages", "files", "CardRem",
                 "CardFileRem", "CardMessageRem", "FileRem", "TaskFiles" })
            out << QString::fromLatin1(table) + QLatin1Char('=')
                    + uids(QString::fromLatin1(table)).join(QLatin1Char(','));
        for (const char *file : { "F1", "F2" })
            out << QString::fromLatin1(file) + (bytesExist(QString::fromLatin1(file)) ? "+" : "-");
        return out;
    }
    // The rows added with a trailing true are removed with c1 but left out of the removal logs, as
    // the removal test shows.
    void buildCards()
    {
        addCard("c1", "B", 1);
        addCard("c2", "B", 2);
        addFile("F1");
        addFile("F2");
        addLink("CardFiles", "L1", "c1", "F1");
        addLink("CardFiles", "L1b", "c1", "F1"); // the same file twice on one card
        addLink("CardFiles", "L2", "c1", "F2");
        addLink("TaskFiles", "T2", "task", "F2"); // F2 is also a task's attachment
        addLink("CardFiles", "Ld", "c1", "F2", true);
        addMessage("CardMessages", "m1", "c1");
        addMessage("CardMessages", "m2", "c1", true);
        addMessage("CardMessages", "m3", "c2");
    }
};

// A whole card from the server. Dates are given as day.month.year with time, and one usn_cover
// counter covers CoverFile, CoverColor and both sizes.
const QJsonObject kServerCard { { "usn", "1" }, { "UID", "C1" }, { "Name", "Deal" },
    { "usn_name", "1" }, { "DateCreate", "01.02.2024 10:00:00" }, { "Comment", "c" },
    { "usn_comment", "1" }, { "Board", "B" }, { "usn_board", "1" }, { "Stage", "S" },
    { "usn_stage", "1" }, { "Cost", "100" }, { "usn_cost", "1" }, { "User", "u@x" },
    { "usn_user", "1" }, { "CoverFile", "L9" }, { "CoverColor", "" }, { "CoverSizeX", "10" },
    { "CoverSizeY", "20" }, { "usn_cover", "5" }, { "DateMove", "02.02.2024 10:00:00" },
    { "usn_datemove", "1" }, { "OrderNew", "3.5" }, { "usn_order", "1" } };

QJsonObject cardWith(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

TEST_F(CardTest, NewCardsGoAfterEveryCardOfEveryBoard)
{
    // With no cards yet the order is 1.0, the cost is an empty string rather than none, and the
    // move date equals the creation date.
    Card first(QStringLiteral("a"), std::nullopt, QStringLiteral("B"), *queue);
    EXPECT_EQ(first.orderNew(), 1.0);
    EXPECT_EQ(first.cost(), std::optional<QString>(QString()));
    EXPECT_EQ(first.createDate(), first.dateMove());
    EXPECT_FALSE(first.stage().has_value());
    // Orders across all boards count. The highest is 9 on Other, so the next card gets 10.0. With
    // false the result is one below the lowest, -2, giving -3.0.
    addCard("x", "B", 4);
    addCard("y", "Other", 9);
    addCard("z", "Other", -2);
    Card next(QStringLiteral("b"), QStringLiteral("S"), QStringLiteral("vl://planning?{T}"),
        QStringLiteral("B"), *queue);
    EXPECT_EQ(next.orderNew(), 10.0);
    EXPECT_EQ(next.comment(), std::optional<QString>(QStringLiteral("vl://planning?{T}")));
    EXPECT_EQ(Card::calcNextCardOrderNew(false, *queue), -3.0);
    EXPECT_EQ(queue->sync([](Database &db) { return Card::calcNextCardOrderNew(true, db); }), 10.0);
}

TEST_F(CardTest, CoverFieldsShareOneCounter)
{
    Card card(QStringLiteral("a"), std::nullopt, QStringLiteral("B"), *queue);
    // The sizes are set without raising coverUsn or clearing usn. The colour set twice to one
    // value counts once, then the file raises the same counter to 2 and usn drops to 0.
    card.setUsn(5);
    card.setCoverSizeX(QStringLiteral("10"));
    card.setCoverSizeY(QStringLiteral("10"));
    EXPECT_EQ(card.coverUsn(), 0);
    EXPECT_EQ(card.usn(), 5);
    card.setCoverColor(QStringLiteral("#fff"));
    card.setCoverColor(QStringLiteral("#fff"));
    EXPECT_EQ(card.coverUsn(), 1);
    card.setCoverFile(QStringLiteral("L"));
    EXPECT_EQ(card.coverUsn(), 2);
    EXPECT_EQ(card.usn(), 0);
}

TEST_F(CardTest, KeyMapTakesTheCoverWholeAndKeepsStatusAndContactLocal)
{
    addCard("C1", "B", 1);
    exec(QStringLiteral("UPDATE Cards SET coverUsn = 4, coverColor = '#000', status = 's', "
                        "statusUsn = 3, contact = 'c', "
                        "contactUsn = 2, usn = 0"));
    const QVariantMap stored = row(QStringLiteral("SELECT * FROM Cards"))->toMap();
    // The move date as stored after the server sent it as not set under its counter 2.
    QVariantMap moveDateNotSet = stored;
    moveDateNotSet.insert(QStringLiteral("dateMove"), QVariant());
    moveDateNotSet.insert(QStringLiteral("dateMoveUsn"), -2);
    // Insert takes all four cover values with usn_cover 5, turns an empty colour into the null
    // value and never fills status or contact. On update, a server cover at 5 over the stored 4 is
    // taken whole, while 3 keeps the local cover and sets usn to 0 to send it again. A move date
    // far in the future under counter 2 is stored as null with dateMoveUsn -2, and such a row
    // uploads usn_datemove 0 without DateMove.
    const std::vector<KeyMapCase> cases {
        { "insert", RESULT_TYPE::INSERT, kServerCard, {},
            { { "name", "Deal" }, { "cost", "100" }, { "coverFile", "L9" },
                { "coverColor", SDRecord::nullValue() }, { "coverUsn", "5" },
                { "orderNew", "3.5" } },
            { "status", "contact" } },
        { "a missing key fails", RESULT_TYPE::INSERT, cardWith(kServerCard, {}, { "CoverSizeY" }),
            {}, {}, {}, true },
        { "an unreadable date fails", RESULT_TYPE::INSERT,
            cardWith(kServerCard, { { "DateCreate", "soon" } }), {}, {}, {}, true },
        { "a newer cover takes all four", RESULT_TYPE::UPDATE, kServerCard, stored,
            { { "coverFile", "L9" }, { "coverColor", SDRecord::nullValue() },
                { "CoverSizeX", "10" }, { "CoverSizeY", "20" }, { "coverUsn", "5" } },
            { "createDate" } },
        { "an older cover: sent again", RESULT_TYPE::UPDATE,
            cardWith(kServerCard, { { "usn_cover", "3" } }), stored, { { "usn", "0" } },
            { "coverFile", "coverColor" } },
        { "a move date not set on the server keeps the server's counter as its mark",
            RESULT_TYPE::UPDATE,
            cardWith(
                kServerCard, { { "DateMove", "01.01.9000 23:59:59" }, { "usn_datemove", "2" } }),
            stored, { { "dateMove", SDRecord::nullValue() }, { "dateMoveUsn", "-2" } }, {} },
        { "a move date not set is uploaded as never set", RESULT_TYPE::UPLOAD, {}, moveDateNotSet,
            { { "usn_datemove", "0" } }, { "DateMove" } },
        { "upload", RESULT_TYPE::UPLOAD, {}, stored,
            { { "Name", "C1" }, { "Board", "B" }, { "CoverColor", "#000" }, { "usn_cover", "4" },
                { "OrderNew", "1" } },
            { "Status", "status", "Contact", "contact", "CoverFile", "Cost" } },
    };
    for (const KeyMapCase &c : cases)
        test::checkKeyMap(Card::meta(), c, nullptr);
    QJsonObject body;
    // A row inserted without a cost counter uploads usn_cost as 0.
    ASSERT_TRUE(Card::meta().addObjectsToJSON(*queue, body, QStringLiteral("cards")).has_value());
    const QJsonObject upload = body.value(QStringLiteral("cards")).toArray().at(0).toObject();
    EXPECT_EQ(upload.value(QStringLiteral("usn_cost")).toString(), QStringLiteral("0"));
}

TEST_F(CardTest, TheCardQueryBindsItsUidAndReadsTheComputedColumns)
{
    buildCards();
    // Pointing the cover at link L2 lets the query follow it through CardFiles to F2 and its file
    // name.
    exec(QStringLiteral("UPDATE Cards SET coverFile = 'L2' WHERE uid = 'c1'"));
    const Card::Query query = Card::getSql(QStringLiteral("c1"));
    EXPECT_EQ(query.args, QVariantList { QStringLiteral("c1") });
    std::optional<Card> card = Card::fetchOne(*queue, query.sql, query.args);
    ASSERT_TRUE(card.has_value());
    EXPECT_TRUE(card->existMessage());
    // c1's four CardFiles rows all count, the repeated F1 link and the one added with true
    // included.
    EXPECT_EQ(card->existFiles(), 4);
    EXPECT_EQ(card->coverImageUidFile(), std::optional<QString>(QStringLiteral("F2")));
    EXPECT_EQ(card->coverImagePath(), std::optional<QString>(QStringLiteral("a.txt")));
    // The uid with a quote and SQL text is bound as one value, so no card matches.
    const Card::Query hostile = Card::getSql(QStringLiteral("X' OR '1'='1"));
    EXPECT_FALSE(Card::fetchOne(*queue, hostile.sql, hostile.args).has_value());
    const Card::Query board = Card::getSqlForBoard(QStringLiteral("B"));
    EXPECT_EQ(Card::fetchAll(*queue, board.sql, board.args).size(), 2u);
    std::optional<Card> plain = Card::fetchOneWithUid(*queue, QStringLiteral("c2"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->existFiles(), 0);
}

TEST_F(CardTest, RemovingCardsRecordsEverythingOnceAndSparesSharedFiles)
{
    buildCards();
    // The unknown uid is ignored. Each link of c1 is logged once. F1, linked only from c1, is
    // logged and its bytes deleted, while F2, still a task's attachment, keeps its row and bytes.
    ASSERT_TRUE(Card::removeCardAndOtherData(
        *queue, { QStringLiteral("c1"), QStringLiteral("gone") }, true, folder()));
    EXPECT_EQ(uids("Cards"), QStringList { "c2" });
    EXPECT_EQ(uids("CardRem"), QStringList { "c1" });
    EXPECT_EQ(uids("CardFiles"), QStringList());
    EXPECT_EQ(uids("CardFileRem"), (QStringList { "L1", "L1b", "L2" }));
    EXPECT_EQ(uids("CardMessages"), QStringList { "m3" });
    EXPECT_EQ(uids("CardMessageRem"), QStringList { "m1" });
    EXPECT_EQ(uids("FileRem"), QStringList { "F1" });
    EXPECT_EQ(uids("files"), QStringList { "F2" });
    EXPECT_FALSE(bytesExist("F1"));
    EXPECT_TRUE(bytesExist("F2"));
    // A successful removal is expected to send one update and one sync carrying false.
    EXPECT_EQ(calls.updates, 1);
    EXPECT_EQ(calls.syncs, std::vector<bool> { false });
}

TEST_F(CardTest, RemovalOfNothingStillRefreshesAndAnEmptyListDoesNothing)
{
    buildCards();
    const QStringList before = snapshot();
    ASSERT_TRUE(
        Card::removeCardAndOtherData(*queue, { QStringLiteral("X' OR '1'='1") }, true, folder()));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(calls.updates, 1);
    // An empty list and a call with false add neither an update nor a sync, so the counts stay at
    // those of the first call.
    ASSERT_TRUE(Card::removeCardAndOtherData(*queue, {}, true, folder()));
    ASSERT_TRUE(Card::removeCardAndOtherData(*queue, { QStringLiteral("c2") }, false, folder()));
    EXPECT_EQ(calls.updates, 1);
    EXPECT_EQ(calls.syncs.size(), 1u);
}

TEST_F(CardTest, AFailedRemovalLeavesEveryRowAndEveryFile)
{
    buildCards();
    const QStringList before = snapshot();
    // A temporary trigger aborts any delete on Cards. Rows and files must stay as they were and no
    // update may be sent.
    exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON Cards BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(Card::removeCardAndOtherData(*queue, { QStringLiteral("c1") }, true, folder()));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(calls.updates, 0);
}
