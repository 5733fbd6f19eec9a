/*
 * Tests Board records on the fixture's database and queue. It covers a new board's defaults and
 * upload, the per-field change counters, the next order among siblings, and the mapping between a
 * server record, a stored row and an upload. It also covers the user's role from the member lists
 * and deleting a board with its subtree. Rows are inserted with raw SQL through the fixture
 * helpers, then read back through Board's methods or plain queries.
 */
#include "Core/Records/Board.h"
#include "Core/Records/Stage.h"

#include "Core/Records/RecordsFixture.h"

#include <QJsonArray>

#include <cmath>

using namespace velmora;
using test::KeyMapCase;

namespace {

class BoardTest : public test::RecordsFixture
{
protected:
    // Inserts a Boards row directly. The uid doubles as the name, and parent and order are
    // QVariants so a null parent, a root board, can be passed. mine fills creatorIsCurrentUser.
    void addBoard(
        const QString &uid, const QVariant &parent, const QVariant &order, bool mine = true)
    {
        exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, parentUid, orderNew, "
                            "creatorIsCurrentUser) VALUES "
                            "(?, ?, 'a@x', ?, ?, ?)"),
            { uid, uid, parent, order, mine });
    }
    void addCard(const QString &uid, const QString &board)
    {
        exec(QStringLiteral("INSERT INTO Cards (uid, name, board) VALUES (?, ?, ?)"),
            { uid, uid, board });
    }
};

// A whole board as the server sends it: every value is a string and each tracked field has its
// usn_ counter. Stages lists SB before SA so the tests can see the server's order kept rather than
// an order by uid.
const QJsonObject kServerBoard { { "usn", "1" }, { "UID", "B1" }, { "Name", "Sales" },
    { "usn_name", "1" }, { "EmailCreator", "me@x.com" }, { "UIDParent", "" },
    { "usn_uid_parent", "1" }, { "PublicLinkStatus", "0" }, { "usn_publiclinkstatus", "1" },
    { "Collapsed", "0" }, { "usn_collapsed", "1" }, { "Admins", "ann@x.com" },
    { "usn_admins", "1" }, { "Favorite", "1" }, { "usn_favorite", "1" }, { "ShowDate", "1" },
    { "usn_showdate", "1" }, { "Reads", "" }, { "usn_reads", "1" }, { "Color", "#123456" },
    { "usn_color", "1" }, { "Writes", "" }, { "usn_writes", "1" }, { "OrderNew", "2.5" },
    { "usn_order", "1" },
    { "Stages",
        QJsonArray { QJsonObject { { "UID", "SB" }, { "Name", "B" } },
            QJsonObject { { "UID", "SA" }, { "Name", "A" } } } },
    { "usn_stages", "3" } };

// Returns a copy of dic with changes written over it and the removed keys dropped. dic is taken by
// value, so kServerBoard stays as declared.
QJsonObject with(QJsonObject dic, const QJsonObject &changes, const QStringList &removed = {})
{
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        dic.insert(it.key(), it.value());
    for (const QString &key : removed)
        dic.remove(key);
    return dic;
}

} // namespace

TEST_F(BoardTest, ANewBoardIsAFavouriteOfItsCreatorAndUploadsAsOne)
{
    Board board(QStringLiteral("Plan"));
    EXPECT_TRUE(board.favorite());
    EXPECT_TRUE(board.creatorIsCurrentUser());
    EXPECT_EQ(board.creatorEmail(), QStringLiteral("me@x.com"));
    EXPECT_EQ(board.orderNew(), 0.0);
    // All tracked counters of a fresh board start at zero, so their sum is zero.
    EXPECT_EQ(board.nameUsn() + board.stagesUsn() + board.favoriteUsn(), 0);
    ASSERT_TRUE(board.insertToDB());
    QJsonObject body;
    // The upload is built from the database after insertToDB, so it shows what was stored.
    ASSERT_TRUE(Board::meta().addObjectsToJSON(*queue, body, QStringLiteral("boards")).has_value());
    const QJsonObject upload = body.value(QStringLiteral("boards")).toArray().at(0).toObject();
    EXPECT_EQ(upload.value(QStringLiteral("Favorite")).toString(), QStringLiteral("1"));
    EXPECT_EQ(upload.value(QStringLiteral("PublicLinkStatus")).toString(), QStringLiteral("0"));
    EXPECT_EQ(upload.value(QStringLiteral("Stages")).toArray(), QJsonArray());
    // A board without a parent leaves UIDParent out of the upload, and the local
    // creatorIsCurrentUser column is never sent.
    EXPECT_FALSE(upload.contains(QStringLiteral("UIDParent")));
    EXPECT_FALSE(upload.contains(QStringLiteral("creatorIsCurrentUser")));
    // With PublicLinkStatus null in the row, the second upload is expected to drop that key
    // instead of sending a default.
    exec(QStringLiteral("UPDATE Boards SET publicLinkStatus = NULL"));
    QJsonObject again;
    ASSERT_TRUE(
        Board::meta().addObjectsToJSON(*queue, again, QStringLiteral("boards")).has_value());
    EXPECT_FALSE(again.value(QStringLiteral("boards"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .contains(QStringLiteral("PublicLinkStatus")));
}

TEST_F(BoardTest, ChangeRuleCountsTrackedFieldsAndEveryStageChange)
{
    Board board(QStringLiteral("Plan"));
    board.setUsn(4);
    // Changing favorite or creatorIsCurrentUser is expected to leave both favoriteUsn at 0 and usn
    // at 4.
    board.setFavorite(false);
    board.setCreatorIsCurrentUser(false);
    EXPECT_EQ(board.usn(), 4);
    EXPECT_EQ(board.favoriteUsn(), 0);
    // Every stages call counts, even two identical empty ones, giving 2. A counted change clears
    // usn to 0.
    board.setStages(std::nullopt);
    board.setStages(std::nullopt);
    EXPECT_EQ(board.stagesUsn(), 2);
    EXPECT_EQ(board.usn(), 0);
    // Only one of the two admins calls is counted. A NaN order also counts as a change from 0.0.
    board.setAdmins(std::nullopt);
    board.setAdmins(QString());
    board.setShowDate(true);
    board.setOrderNew(std::nan(""));
    EXPECT_EQ(board.adminsUsn(), 1);
    EXPECT_EQ(board.showDateUsn(), 1);
    EXPECT_EQ(board.orderNewUsn(), 1);
}

TEST_F(BoardTest, NextOrderFollowsTheLastSiblingUnderTheSameParent)
{
    struct Case
    {
        const char *name;
        std::optional<QString> parent;
        double expected;
    };
    addBoard("R1", QVariant(), 1.0);
    addBoard("a", "P", 2.7);
    addBoard("b", "P", 5.0);
    addBoard("c", "Q", 40.0);
    // Under P the last sibling is at 5.0, giving 6.0. The root has only R1 at 1.0, giving 2.0, and
    // Q's 40.0 never affects another parent. A parent uid holding a quote and SQL text is taken as
    // a plain value, matches nothing and gets 1.0 like a parent with no children.
    for (const Case &c : { Case { "siblings 2.7 and 5.0", QStringLiteral("P"), 6.0 },
             Case { "no sibling", QStringLiteral("EMPTY"), 1.0 },
             Case { "the root", std::nullopt, 2.0 },
             Case { "a hostile parent uid", QStringLiteral("X' OR '1'='1"), 1.0 } }) {
        SCOPED_TRACE(c.name);
        Board board(QStringLiteral("n"));
        board.calcNextOrderInt(*queue, false, c.parent);
        EXPECT_EQ(board.orderNew(), c.expected);
    }
    // With no boards at all, the first board also starts at 1.0.
    exec(QStringLiteral("DELETE FROM Boards"));
    Board first(QStringLiteral("n"));
    first.calcNextOrderInt(*queue, true, std::nullopt);
    EXPECT_EQ(first.orderNew(), 1.0);
}

TEST_F(BoardTest, KeyMapTakesTheBoardAndItsStagesInTheServersOrder)
{
    QVariantMap insert { { QStringLiteral("uid"), QStringLiteral("B1") } };
    const ServerRecord serverBoard(kServerBoard);
    // updateDic fills the insert map from the server record and insertMerged writes it, both
    // inside one sync on the queue's database. The first failure is returned.
    Result<void> inserted = queue->sync([&](Database &db) -> Result<void> {
        if (Result<void> r
            = Board::meta().updateDic(&db, &serverBoard, nullptr, insert, RESULT_TYPE::INSERT);
            !r.ok())
            return r;
        return Board::meta().insertMerged(db, insert);
    });
    ASSERT_TRUE(inserted.ok()) << inserted.error().detail.toStdString();
    // EmailCreator equals the current login, so creatorIsCurrentUser becomes 1; the "another
    // creator" case shows that a difference only in letter case already gives 0. An empty Reads is
    // stored as the null value.
    EXPECT_EQ(insert.value(QStringLiteral("creatorIsCurrentUser")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(SDRecord::isNullValue(insert.value(QStringLiteral("reads"))));
    std::optional<Board> board = Board::fetchOneWithUid(*queue, QStringLiteral("B1"));
    ASSERT_TRUE(board.has_value());
    EXPECT_TRUE(board->showDate());
    EXPECT_TRUE(board->favorite());
    EXPECT_EQ(board->orderNew(), 2.5);
    EXPECT_EQ(board->stagesUsn(), 3);
    EXPECT_FALSE(board->parentUid().has_value());
    // Stages get orders in the order the server listed them, so SB still comes before SA.
    EXPECT_EQ(
        strings(QStringLiteral("SELECT uid FROM Stages WHERE boardUid = 'B1' ORDER BY orderNew")),
        (QStringList { "SB", "SA" }));

    const QVariantMap stored
        = row(QStringLiteral("SELECT * FROM Boards WHERE uid = 'B1'"))->toMap();
    // Each case maps its server record and stored row for one action, then checks the expected
    // keys and the keys that must be absent; the trailing true marks a case that must fail. A
    // stage counter of 2 under the stored 3 keeps the local stages and sets usn to 0 so the board
    // is uploaded again. On upload, a null Reads and the local columns stay out.
    const std::vector<KeyMapCase> cases {
        { "another creator", RESULT_TYPE::INSERT,
            with(kServerBoard, { { "EmailCreator", "ME@x.com" }, { "Stages", QJsonArray() } }), {},
            { { "creatorIsCurrentUser", "0" } } },
        { "a missing key fails", RESULT_TYPE::INSERT, with(kServerBoard, {}, { "Writes" }), {}, {},
            {}, true },
        { "the creator is never updated", RESULT_TYPE::UPDATE,
            with(kServerBoard, { { "EmailCreator", "x@x" } }), stored, {},
            { "EmailCreator", "creatorIsCurrentUser" } },
        { "older stages: sent again", RESULT_TYPE::UPDATE,
            with(kServerBoard, { { "usn_stages", "2" } }), stored, { { "usn", "0" } },
            { "stagesUsn" } },
        { "upload", RESULT_TYPE::UPLOAD, {}, stored,
            { { "Name", "Sales" }, { "EmailCreator", "me@x.com" }, { "ShowDate", "1" },
                { "OrderNew", "2.5" }, { "usn_stages", "3" } },
            { "Reads", "creatorIsCurrentUser", "stages" } },
    };
    queue->sync([&](Database &db) {
        for (const KeyMapCase &c : cases)
            test::checkKeyMap(Board::meta(), c, &db);
    });

    // A local stage missing from the server's list, to show that a newer stage list replaces the
    // board's stages.
    exec(QStringLiteral(
        "INSERT INTO Stages (uid, name, boardUid, orderNew) VALUES ('LOCAL', 'l', 'B1', 99)"));
    QVariantMap update;
    const ServerRecord newer(with(kServerBoard,
        { { "usn_stages", "4" }, { "Stages", QJsonArray { QJsonObject { { "UID", "SC" } } } } }));
    const Row storedRow = test::makeRow(stored);
    ASSERT_TRUE(queue
                    ->sync([&](Database &db) {
                        return Board::meta().updateDic(
                            &db, &newer, &storedRow, update, RESULT_TYPE::UPDATE);
                    })
                    .ok());
    // The server's counter 4 beats the stored 3, so stagesUsn takes 4 and only SC is left, the
    // local stage gone.
    EXPECT_EQ(update.value(QStringLiteral("stagesUsn")).toString(), QStringLiteral("4"));
    EXPECT_EQ(strings(QStringLiteral("SELECT uid FROM Stages WHERE boardUid = 'B1'")),
        QStringList { "SC" });
}

TEST_F(BoardTest, RolesComeFromWholeEntriesOfTheMemberLists)
{
    struct Case
    {
        const char *name;
        bool creator;
        std::optional<QString> admins;
        std::optional<QString> writes;
        std::optional<QString> reads;
        QString login;
        BOARD_ROLES expected;
    };
    const QString me = QStringLiteral("ann@x.com");
    // Each list is split on "..", and the login must equal a whole entry, ignoring case. The
    // creator flag wins over admins, admins over writes, writes over reads. An entry merely
    // containing the login, or contained in it, is no match, and an empty login matches nothing,
    // not even the empty entries of "..". Any case without a match falls back to READOR.
    for (const Case &c :
        { Case { "creator", true, std::nullopt, std::nullopt, me, me, BOARD_ROLES::CREATOR },
            Case { "admin and reader: the first list wins", false,
                QStringLiteral("b@x..ann@x.com"), std::nullopt, me, me, BOARD_ROLES::ADMIN },
            Case { "writer and reader", false, std::nullopt, me, me, me, BOARD_ROLES::WRITER },
            Case { "reader", false, QString(), QStringLiteral("b@x"),
                QStringLiteral("ann@x.com..c@x"), me, BOARD_ROLES::READOR },
            Case { "another case of the login", false, QStringLiteral("ANN@X.com"), std::nullopt,
                std::nullopt, me, BOARD_ROLES::ADMIN },
            Case { "the user's login typed in capitals", false, std::nullopt,
                QStringLiteral("x..ann@x.com"), std::nullopt, QStringLiteral("Ann@X.COM"),
                BOARD_ROLES::WRITER },
            Case { "a longer login holding mine is somebody else", false,
                QStringLiteral("joann@x.com"), QStringLiteral("ann@x.com.au"),
                QStringLiteral("x..ann@x.co"), me, BOARD_ROLES::READOR },
            Case { "a login inside an entry is no entry", false, QStringLiteral("ann@x.com.."),
                std::nullopt, std::nullopt, QStringLiteral("x.com"), BOARD_ROLES::READOR },
            Case { "in no list: the least rights", false, QStringLiteral("b@x"),
                QStringLiteral("c@x"), QStringLiteral("d@x"), me, BOARD_ROLES::READOR },
            Case { "no list at all", false, std::nullopt, std::nullopt, std::nullopt, me,
                BOARD_ROLES::READOR },
            Case { "no login", false, QStringLiteral(".."), QString(), std::nullopt, QString(),
                BOARD_ROLES::READOR } }) {
        SCOPED_TRACE(c.name);
        Board board(QStringLiteral("b"));
        board.setCreatorIsCurrentUser(c.creator);
        board.setAdmins(c.admins);
        board.setWrites(c.writes);
        board.setReads(c.reads);
        EXPECT_EQ(board.userRole(c.login), c.expected);
    }
}

TEST_F(BoardTest, DeletingABoardTakesTheCardsOfItsWholeSubtree)
{
    addBoard("B", QVariant(), 1);
    addBoard("B1", "B", 1);
    addBoard("B2", "B1", 1);
    addBoard("Bx", "B", 2, false); // another user's board inside mine loses its cards only
    // Two boards that are each other's parent, to check that walking a subtree stops on a cycle.
    addBoard("Loop1", "Loop2", 1);
    addBoard("Loop2", "Loop1", 1);
    addBoard("Other", QVariant(), 3);
    addCard("c", "B");
    addCard("c1", "B1");
    addCard("c2", "B2");
    addCard("cx", "Bx");
    addCard("keep", "Other");
    exec(QStringLiteral(
        "INSERT INTO Stages (uid, name, boardUid, orderNew) VALUES ('S', 's', 'B', 1)"));
    addFile("F1");
    addLink("CardFiles", "L1", "c2", "F1");
    addMessage("CardMessages", "m", "c1");
    // B takes B1 and B2 down its parent links. All are logged in BoardRem and every card below is
    // logged in CardRem. The file linked only from a removed card is logged in FileRem and its
    // bytes are deleted. The unrelated cycle and Other stay.
    ASSERT_TRUE(Board::deleteBoard(*queue, QStringLiteral("B"), folder()));
    EXPECT_EQ(uids("Boards"), (QStringList { "Bx", "Loop1", "Loop2", "Other" }));
    EXPECT_EQ(uids("BoardRem"), (QStringList { "B", "B1", "B2" }));
    EXPECT_EQ(uids("Cards"), QStringList { "keep" });
    EXPECT_EQ(uids("CardRem"), (QStringList { "c", "c1", "c2", "cx" }));
    EXPECT_EQ(uids("CardFileRem"), QStringList { "L1" });
    EXPECT_EQ(uids("CardMessageRem"), QStringList { "m" });
    EXPECT_EQ(uids("FileRem"), QStringList { "F1" });
    EXPECT_EQ(uids("Stages"), QStringList { "S" });
    EXPECT_FALSE(bytesExist("F1"));
    // Deleting one board of the cycle removes both and still returns.
    ASSERT_TRUE(Board::deleteBoard(*queue, QStringLiteral("Loop1"), folder()));
    EXPECT_EQ(uids("Boards"), (QStringList { "Bx", "Other" }));
}

TEST_F(BoardTest, AFailedBoardDeletionChangesNothing)
{
    addBoard("B", QVariant(), 1);
    addCard("c", "B");
    addFile("F1");
    addLink("CardFiles", "L1", "c", "F1");
    // A temporary trigger makes any delete on Boards abort. The checks expect the failure to leave
    // every row, every removal log and the file on disk as they were.
    exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON Boards BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(Board::deleteBoard(*queue, QStringLiteral("B"), folder()));
    EXPECT_EQ(uids("Cards"), QStringList { "c" });
    EXPECT_EQ(uids("CardFiles"), QStringList { "L1" });
    EXPECT_EQ(uids("files"), QStringList { "F1" });
    EXPECT_EQ(uids("CardRem") + uids("FileRem") + uids("BoardRem"), QStringList());
    EXPECT_TRUE(bytesExist("F1"));
}
