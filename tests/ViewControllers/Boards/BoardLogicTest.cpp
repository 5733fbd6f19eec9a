// The board's rules without widgets: loading and grouping, roles, stage and card commands,
// drops, the board menu, failed writes and coalesced rebuilds.

#include "BoardFixture.h"

#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/LogCapture.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/RecordEdit.h"

#include "support/FullDisk.h"
#include "support/HeldScreenWorker.h"

#include <QMimeData>
#include <QSignalSpy>

#include <functional>
#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

// Stage uids of the columns in display order, for comparing whole column lists in one check.
QStringList keys(const std::vector<BoardLogic::Column> &columns)
{
    QStringList out;
    for (const BoardLogic::Column &c : columns)
        out << c.stage.uid();
    return out;
}

class BoardLogicTest : public BoardFixture
{
protected:
    // Board B of mine: stages S1..S3 (orders 1..3), cards c1, c2 in S1 (orders 10, 20), c3 in
    // S2 (30); board O (another board) with card o1 (order 5) in stage S1 of the same uid.
    void standardBoard()
    {
        addBoard(QStringLiteral("B"));
        for (int i = 1; i <= 3; ++i)
            addStage(QStringLiteral("S%1").arg(i), QStringLiteral("B"), i);
        addCard(QStringLiteral("c1"), QStringLiteral("B"), QStringLiteral("S1"), 10);
        addCard(QStringLiteral("c2"), QStringLiteral("B"), QStringLiteral("S1"), 20);
        addCard(QStringLiteral("c3"), QStringLiteral("B"), QStringLiteral("S2"), 30);
        addBoard(QStringLiteral("O"));
        // o1's stage uid equals a stage of board B, so tests can check that updates keyed on a
        // stage uid touch only cards of the board shown.
        addCard(QStringLiteral("o1"), QStringLiteral("O"), QStringLiteral("S1"), 5);
    }

    // A drag of `cards` from `source`, dropped into `target` with `row` cards above it.
    bool dragAndDrop(BoardLogic &logic, const QString &source, const QStringList &cards,
        const QString &target, int row)
    {
        // The drag data is taken before the drag begins, as a view does; if either step is refused
        // nothing is dropped and no drag is left open.
        std::unique_ptr<QMimeData> data(logic.cardDragData(source, cards));
        if (!data || !logic.beginCardDrag(source, cards))
            return false;
        const bool dropped = logic.dropCards(target, row, data.get());
        // The drag ends whether or not the drop was accepted, so a refused drop does not leave
        // rebuilds waiting.
        logic.endCardDrag();
        return dropped;
    }

    QVariant card(const QString &uid, const char *column)
    {
        return value(QStringLiteral("select %1 from Cards where uid = ?").arg(QLatin1String(column)),
            { uid });
    }
};

} // namespace

TEST_F(BoardLogicTest, LoadsColumnsAndPutsCardsWithoutAKnownStageInUnsorted)
{
    standardBoard();
    // X belongs to board O, so a card of B naming it has a stage that is no column of B.
    addStage(QStringLiteral("X"), QStringLiteral("O"), 9);
    addCard(QStringLiteral("foreign"), QStringLiteral("B"), QStringLiteral("X"), 40);
    // 'deleted' names a stage that exists nowhere, 'empty' an empty string and 'none' SQL NULL;
    // with 'foreign' all four end up in Unsorted.
    addCard(QStringLiteral("deleted"), QStringLiteral("B"), QStringLiteral("gone"), 41);
    addCard(QStringLiteral("empty"), QStringLiteral("B"), QString(), 42);
    addCard(QStringLiteral("none"), QStringLiteral("B"), QVariant(), 43);
    // Cards in SuccessStage or FailStage leave the normal columns and show only in the archive
    // view.
    addCard(QStringLiteral("won"), QStringLiteral("B"), QStringLiteral("SuccessStage"), 44);
    addCard(QStringLiteral("lost"), QStringLiteral("B"), QStringLiteral("FailStage"), 45);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));

    // Unsorted comes first, then the stored stages in their order; the two archive stages are kept
    // apart in saveSetStages.
    EXPECT_EQ(keys(logic->stages()), (QStringList { "Unsorted", "S1", "S2", "S3" }));
    EXPECT_EQ(keys(logic->saveSetStages()), (QStringList { "SuccessStage", "FailStage" }));
    // Unsorted is no stored stage: its title is the localized inbox name.
    EXPECT_EQ(logic->stages().front().stage.name(), SDLoc::STR_INBOX());
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("Unsorted")),
        (QStringList { "foreign", "deleted", "empty", "none" }));
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S1")), (QStringList { "c1", "c2" }));
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("SuccessStage")), QStringList { "won" });
    // S3 has no cards, so no card list exists for it.
    EXPECT_FALSE(logic->hasCardList(QStringLiteral("S3")));
    EXPECT_EQ(logic->userRoleInBoard(), BOARD_ROLES::CREATOR);
    // Showing a board hides the right-hand view once.
    EXPECT_EQ(rightViewHidden, 1);

    // A stage naming no column of the board is cleared in the store, counted once; a card
    // without a stage is left alone, and so is the other board's card.
    for (const char *uid : { "foreign", "deleted", "empty" }) {
        SCOPED_TRACE(uid);
        EXPECT_FALSE(card(QString::fromLatin1(uid), "stage").isValid());
        // Each cleared card gets stageUsn 1 and usn 0: one change waiting to be sent.
        EXPECT_EQ(card(QString::fromLatin1(uid), "stageUsn").toInt(), 1);
        EXPECT_EQ(card(QString::fromLatin1(uid), "usn").toInt(), 0);
    }
    // Already NULL, 'none' is not rewritten, so its usn stays 1, as does the archived card's.
    EXPECT_EQ(card(QStringLiteral("none"), "usn").toInt(), 1);
    EXPECT_EQ(card(QStringLiteral("won"), "usn").toInt(), 1);
    EXPECT_EQ(card(QStringLiteral("o1"), "stage").toString(), "S1");

    // The other board's card names a stage of this board only: it is unsorted there. A board
    // without unsorted cards has no such column; no board shows nothing at all.
    show(*logic, QStringLiteral("O"));
    // On board O, o1's stage S1 is B's, so o1 is unsorted here, and X shows as a column though it
    // has no cards.
    EXPECT_EQ(keys(logic->stages()), (QStringList { "Unsorted", "X" }));
    addBoard(QStringLiteral("E"));
    addStage(QStringLiteral("E1"), QStringLiteral("E"), 7);
    show(*logic, QStringLiteral("E"));
    // E has no cards at all, so only its stage column shows.
    EXPECT_EQ(keys(logic->stages()), QStringList { "E1" });
    // With no board uid the columns are empty, there is no board info and the role falls back to
    // reader.
    logic->setBoardUid(std::nullopt);
    ASSERT_TRUE(settle(*logic));
    EXPECT_TRUE(logic->stages().empty());
    EXPECT_FALSE(logic->boardInfo());
    EXPECT_EQ(logic->userRoleInBoard(), BOARD_ROLES::READOR);
}

TEST_F(BoardLogicTest, RoleComesFromTheBoardAndNeverFromTheBoardBefore)
{
    struct Case
    {
        const char *name;
        bool mine;
        QVariant admins, writes, reads;
        BOARD_ROLES role;
        bool addStageItem;
    };
    const Case cases[] = {
        { "creator", true, {}, {}, {}, BOARD_ROLES::CREATOR, true },
        { "admin in capitals", false, QStringLiteral("ME@X.com"), {}, {}, BOARD_ROLES::ADMIN, true },
        { "writer", false, {}, QStringLiteral("a@x..me@x.com"), QStringLiteral("me@x.com"),
            BOARD_ROLES::WRITER, false },
        { "reader", false, {}, {}, QStringLiteral("me@x.com"), BOARD_ROLES::READOR, false },
        { "a longer login is somebody else", false, QStringLiteral("some.me@x.com"), {}, {},
            BOARD_ROLES::READOR, false },
        { "in no list", false, QStringLiteral("a@x"), QStringLiteral("b@x"), {},
            BOARD_ROLES::READOR, false },
    };
    auto logic = makeLogic();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QStringLiteral("B%1").arg(++n);
        addBoard(uid, c.mine, c.admins, c.writes, c.reads);
        // The creator's board first: a board nobody lists the user in must not inherit it.
        addBoard(uid + QStringLiteral("-mine"));
        show(*logic, uid + QStringLiteral("-mine"));
        ASSERT_EQ(logic->userRoleInBoard(), BOARD_ROLES::CREATOR);
        show(*logic, uid);
        EXPECT_EQ(logic->userRoleInBoard(), c.role);
        // Only the creator and an admin get the add-stage item.
        EXPECT_EQ(logic->showsAddStageItem(), c.addStageItem);
    }
}

TEST_F(BoardLogicTest, PseudoStagesOfferOnlyARenameAndStageUpdatesStayOnTheirBoard)
{
    standardBoard();
    // A card with no stage makes the Unsorted column appear.
    addCard(QStringLiteral("u"), QStringLiteral("B"), QVariant(), 1);
    addCard(QStringLiteral("won"), QStringLiteral("B"), QStringLiteral("SuccessStage"), 2);
    // o-won is an archived card of board O; nothing done on B may move it.
    addCard(QStringLiteral("o-won"), QStringLiteral("O"), QStringLiteral("SuccessStage"), 3);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));

    // Unsorted's menu holds a single entry.
    EXPECT_EQ(logic->stageMenuItems(QStringLiteral("Unsorted")).size(), 1);
    const QList<menuItem> full = logic->stageMenuItems(QStringLiteral("S1"));
    // A real stage's menu has four entries: the second carries 15 attached entries and the third
    // is a separator.
    ASSERT_EQ(full.size(), 4);
    ASSERT_TRUE(full[1].attachments);
    EXPECT_EQ(full[1].attachments->size(), 15);
    EXPECT_EQ(full[2].cellStyle, CELLSTYLE::SEPARATOR);

    // setShowArchive toggles the view: this call shows the archive stages, and the call after the
    // loop returns to the normal columns.
    logic->setShowArchive();
    EXPECT_EQ(keys(logic->stages()), (QStringList { "SuccessStage", "FailStage" }));
    for (const char *key : { "SuccessStage", "FailStage", "Unsorted" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(logic->stageMenuItems(QString::fromLatin1(key)).size(), 1);
        // Colour and removal are refused for each pseudo stage in this view, Unsorted included.
        EXPECT_FALSE(logic->setStageColor(QString::fromLatin1(key), QStringLiteral("#7FC870")));
        EXPECT_FALSE(logic->removeStage(QString::fromLatin1(key)));
    }
    ASSERT_TRUE(settle(*logic));
    // Nothing left the archive, of this board or another.
    EXPECT_EQ(card(QStringLiteral("won"), "stage").toString(), "SuccessStage");
    EXPECT_EQ(card(QStringLiteral("o-won"), "stage").toString(), "SuccessStage");
    // No sync was asked for, since nothing was written.
    EXPECT_EQ(syncs, 0);
    logic->setShowArchive();

    // Deleting a real stage moves its cards to "Unsorted" on this board only.
    const int stagesUsn = value(QStringLiteral("select stagesUsn from Boards where uid = 'B'")).toInt();
    // stagesUsn was read just before; the removal shows at once, S1's cards joining Unsorted after
    // the card already there.
    ASSERT_TRUE(logic->removeStage(QStringLiteral("S1")));
    EXPECT_EQ(keys(logic->stages()), (QStringList { "Unsorted", "S2", "S3" }));
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("Unsorted")), (QStringList { "u", "c1", "c2" }));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Stages where uid = 'S1'")).toInt(), 0);
    EXPECT_FALSE(card(QStringLiteral("c1"), "stage").isValid());
    // c1 loses its stage with stageUsn 1, while o1 on board O, also naming S1, keeps it.
    EXPECT_EQ(card(QStringLiteral("c1"), "stageUsn").toInt(), 1);
    EXPECT_EQ(card(QStringLiteral("o1"), "stage").toString(), "S1");
    // The board's stagesUsn rises by one for the removal, and one sync is asked for.
    EXPECT_EQ(value(QStringLiteral("select stagesUsn from Boards where uid = 'B'")).toInt(),
        stagesUsn + 1);
    EXPECT_EQ(syncs, 1);

    // A colour is stored with the board marked.
    ASSERT_TRUE(logic->setStageColor(QStringLiteral("S2"), QStringLiteral("#5BA4CF")));
    // A value that is no colour is refused, so the count below rises by one more only, for the
    // valid colour.
    EXPECT_FALSE(logic->setStageColor(QStringLiteral("S2"), QStringLiteral("not a colour")));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select color from Stages where uid = 'S2'")).toString(), "#5BA4CF");
    EXPECT_EQ(value(QStringLiteral("select stagesUsn from Boards where uid = 'B'")).toInt(),
        stagesUsn + 2);
}

TEST_F(BoardLogicTest, StageTitlesStoreNewStagesAndRenamesButNeverAPseudoStage)
{
    standardBoard();
    addStage(QStringLiteral("elsewhere"), QStringLiteral("O"), 50);
    addCard(QStringLiteral("u"), QStringLiteral("B"), QVariant(), 1);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));

    // A new stage left empty disappears and nothing is written.
    ASSERT_TRUE(logic->addStage());
    EXPECT_FALSE(logic->addStage()) << "one title at a time";
    // addStage opened a title editor on a new column placed at the end.
    const QString empty = *logic->editingStage();
    EXPECT_EQ(logic->stages().back().stage.uid(), empty);
    // Blanks and a newline count as an empty title, so the column goes.
    logic->commitStageTitle(empty, QStringLiteral(" \n "));
    EXPECT_FALSE(logic->columnIndex(empty));
    ASSERT_TRUE(settle(*logic));
    // Still four stored stages: B's three and the one on board O.
    EXPECT_EQ(value(QStringLiteral("select count(*) from Stages")).toInt(), 4);
    EXPECT_EQ(syncs, 0);

    // A named one is inserted after every stage of every board, its blanks kept.
    ASSERT_TRUE(logic->addStage());
    const QString added = *logic->editingStage();
    logic->commitStageTitle(added, QStringLiteral(" Release "));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = ?"), { added }).toString(),
        " Release ");
    // 51 is one past the largest stage order on any board, the 50 of 'elsewhere' on O, not one
    // past B's own stages.
    EXPECT_EQ(value(QStringLiteral("select orderNew from Stages where uid = ?"), { added }).toDouble(),
        51.0);
    // stagesUsn is 1: only the stored stage counted, not the abandoned one.
    EXPECT_EQ(value(QStringLiteral("select stagesUsn from Boards where uid = 'B'")).toInt(), 1);
    EXPECT_EQ(syncs, 1);
    // The event is posted for each addStage, the abandoned one included.
    EXPECT_EQ(events, (QStringList { "add_column_board", "add_column_board" }));

    // A stored stage renamed; renamed to blanks it keeps its name, shown again.
    ASSERT_TRUE(logic->setStagetitle(QStringLiteral("S2")));
    logic->commitStageTitle(QStringLiteral("S2"), QStringLiteral("Doing"));
    ASSERT_TRUE(logic->setStagetitle(QStringLiteral("S3")));
    // A title of blanks leaves S3's name as it was, both on screen and in the store.
    logic->commitStageTitle(QStringLiteral("S3"), QStringLiteral("   "));
    ASSERT_TRUE(logic->columnIndex(QStringLiteral("S3")));
    EXPECT_EQ(logic->stages().at(size_t(*logic->columnIndex(QStringLiteral("S3")))).stage.name(),
        QStringLiteral("Stage S3"));
    // Committing the title closes the editor.
    EXPECT_FALSE(logic->editingStage());
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S2'")).toString(), "Doing");
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S3'")).toString(), "Stage S3");

    // "Unsorted" is relabelled on screen only.
    const int before = syncs;
    // Unsorted may be retitled, but no row is written and no sync asked for.
    ASSERT_TRUE(logic->setStagetitle(QStringLiteral("Unsorted")));
    logic->commitStageTitle(QStringLiteral("Unsorted"), QStringLiteral("Inbox 2"));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Stages where uid = 'Unsorted' or name = "
                                   "'Inbox 2'")).toInt(),
        0);
    EXPECT_EQ(syncs, before);
}

TEST_F(BoardLogicTest, StagesReorderByExchangingTheirOrders)
{
    addBoard(QStringLiteral("B"));
    for (int i = 1; i <= 4; ++i)
        addStage(QStringLiteral("S%1").arg(i), QStringLiteral("B"), i);
    // The stageless card makes Unsorted the first column, so real stages take indexes 1 to 4.
    addCard(QStringLiteral("u"), QStringLiteral("B"), QVariant(), 1);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    ASSERT_EQ(keys(logic->stages()), (QStringList { "Unsorted", "S1", "S2", "S3", "S4" }));
    // Index 0 is Unsorted and index 5, past S4, the add-stage item; neither can be dragged.
    EXPECT_FALSE(logic->canDragStage(0)) << "Unsorted stays first";
    EXPECT_FALSE(logic->canDragStage(5)) << "the add-stage item is no stage";

    std::unique_ptr<QMimeData> drag(logic->stageDragData(1));
    ASSERT_TRUE(drag);
    // The drag data carries the dragged column's index as text.
    EXPECT_EQ(drag->text(), "1");
    EXPECT_FALSE(logic->canDropStage(drag.get(), 0)) << "no drop onto Unsorted";
    EXPECT_FALSE(logic->canDropStage(drag.get(), 5));
    QSignalSpy resets(logic.get(), &BoardLogic::boardReset);
    // Dropping S1 on index 4, S4's place, exchanges their orders: S1 gets 4 and S4 gets 1, while
    // S2 and S3 keep 2 and 3.
    ASSERT_TRUE(logic->dropStage(drag.get(), 4));
    ASSERT_TRUE(settle(*logic));
    for (const auto &[uid, order] : { std::pair { "S1", 4.0 }, { "S2", 2.0 }, { "S3", 3.0 }, { "S4", 1.0 } })
        EXPECT_EQ(value(QStringLiteral("select orderNew from Stages where uid = ?"),
                      { QString::fromLatin1(uid) })
                      .toDouble(),
            order)
            << uid;
    EXPECT_EQ(keys(logic->stages()), (QStringList { "Unsorted", "S4", "S2", "S3", "S1" }));
    // The exchange shows at once, then the board is read again from the store.
    EXPECT_GE(resets.count(), 2) << "shown at once, then rebuilt from the store";
    // The exchange counts as one stagesUsn step and asks for one sync.
    EXPECT_EQ(value(QStringLiteral("select stagesUsn from Boards")).toInt(), 1);
    EXPECT_EQ(syncs, 1);

    // Not in the archive view, not for a writer, not while a card is dragged.
    std::unique_ptr<QMimeData> again(logic->stageDragData(1));
    // Drag data for index 1, now S4, is refused in the archive view; the second toggle returns to
    // the normal one.
    logic->setShowArchive();
    EXPECT_FALSE(logic->dropStage(again.get(), 2));
    logic->setShowArchive();
    ASSERT_TRUE(logic->beginCardDrag(QStringLiteral("Unsorted"), { QStringLiteral("u") }));
    // Refused while a card drag is going on.
    EXPECT_FALSE(logic->dropStage(again.get(), 2));
    logic->endCardDrag();
    exec(QStringLiteral("update Boards set creatorIsCurrentUser = 0, writes = 'me@x.com'"));
    // Made a writer in the store, the board is rebuilt so the new role applies.
    logic->recreateBoard();
    ASSERT_TRUE(settle(*logic));
    EXPECT_FALSE(logic->canDragStage(1));
    // A writer can neither drag nor drop a stage.
    EXPECT_FALSE(logic->dropStage(again.get(), 2));
}

// One card drop: the cards, their source and target columns, the row, and the value random01 hands
// out, if any; without one every draw is 0.5.
struct DropCase
{
    const char *name;
    QStringList dragged;
    const char *source;
    const char *target;
    int row;
    std::optional<double> random;
    // The dragged cards' orders after the drop, and the target column's cards.
    std::vector<double> orders;
    QStringList column;
    // Dragged in the archive view.
    bool archiveView = false;
};

// Gives each instance its case name in test output.
void PrintTo(const DropCase &c, std::ostream *os)
{
    *os << c.name;
}

// Runs FollowTheOrderRule once for each DropCase below, on the BoardLogicTest fixture.
class CardDrops : public BoardLogicTest, public ::testing::WithParamInterface<DropCase>
{ };

// Board B: Unsorted u (6); S1 c1 (10), c2 (20), c4 (30); S2 c3 (40), c5 (50); S3 empty. Another
// board holds the smallest (5) and the largest (500) order of all cards.
TEST_P(CardDrops, FollowTheOrderRule)
{
    const DropCase &c = GetParam();
    addBoard(QStringLiteral("B"));
    for (int i = 1; i <= 3; ++i)
        addStage(QStringLiteral("S%1").arg(i), QStringLiteral("B"), i);
    addCard(QStringLiteral("u"), QStringLiteral("B"), QVariant(), 6);
    addCard(QStringLiteral("c1"), QStringLiteral("B"), QStringLiteral("S1"), 10);
    addCard(QStringLiteral("c2"), QStringLiteral("B"), QStringLiteral("S1"), 20);
    addCard(QStringLiteral("c4"), QStringLiteral("B"), QStringLiteral("S1"), 30);
    addCard(QStringLiteral("c3"), QStringLiteral("B"), QStringLiteral("S2"), 40);
    addCard(QStringLiteral("c5"), QStringLiteral("B"), QStringLiteral("S2"), 50);
    addCard(QStringLiteral("won"), QStringLiteral("B"), QStringLiteral("SuccessStage"), 60);
    addCard(QStringLiteral("lost"), QStringLiteral("B"), QStringLiteral("FailStage"), 70);
    addBoard(QStringLiteral("O"));
    addCard(QStringLiteral("low"), QStringLiteral("O"), QVariant(), 5);
    addCard(QStringLiteral("high"), QStringLiteral("O"), QVariant(), 500);
    // The draw is queued before the board exists, so the drop is the first to take it.
    if (c.random)
        randoms.push_back(*c.random);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    if (c.archiveView)
        logic->setShowArchive();
    const QString source = QString::fromLatin1(c.source);
    const QString target = QString::fromLatin1(c.target);
    // A move within one column and a move between columns differ in stageUsn, dateMove and syncs,
    // as checked below.
    const bool sameColumn = source == target;
    ASSERT_TRUE(dragAndDrop(*logic, source, c.dragged, target, c.row));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(logic->cardUidsOf(target), c.column);
    for (int i = 0; i < c.dragged.size(); ++i) {
        const QString uid = c.dragged[i];
        SCOPED_TRACE(uid.toStdString());
        // The stored order and the board's own copy must agree.
        EXPECT_NEAR(card(uid, "orderNew").toDouble(), c.orders[size_t(i)], 1e-9);
        EXPECT_NEAR(logic->card(uid)->orderNew(), c.orders[size_t(i)], 1e-9);
        // Each moved card has its order counted once and is marked as unsent.
        EXPECT_EQ(card(uid, "orderNewUsn").toInt(), 1);
        EXPECT_EQ(card(uid, "usn").toInt(), 0);
        if (target == QLatin1String("Unsorted")) {
            EXPECT_FALSE(card(uid, "stage").isValid());
        } else {
            EXPECT_EQ(card(uid, "stage").toString(), target);
        }
        // stageUsn is set only when the card changed column.
        EXPECT_EQ(card(uid, "stageUsn").toInt(), sameColumn ? 0 : 1);
        // Within a column the move date is now; between columns it stays.
        EXPECT_EQ(card(uid, "dateMove").toString(), sameColumn
                ? QStringLiteral("2026-03-02 09:00:00.000")
                : QStringLiteral("2026-02-01 10:00:00.000"));
    }
    // Between columns, the moved cards must be gone from the source.
    if (!sameColumn) {
        for (const QString &uid : c.dragged)
            EXPECT_FALSE(logic->cardUidsOf(source).contains(uid));
    }
    // A move within a column asks for one sync, a move between columns for none here, and each
    // drop brings one pause and one clear.
    EXPECT_EQ(syncs, sameColumn ? 1 : 0);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(clears, 1);
}

// Rows count the target's cards as they were before the drag. Row 2 in S1 falls between c2 (20)
// and c4 (30): 20.000001 plus the draw 0.25 times the gap 9.999999, about 22.5. At the top the
// order is the smallest of any card, 5 on board O, less 1, giving 4; at the end the largest, 500,
// plus 1, giving 501, and 502 for a second card. With a draw of 0.0 the order sits just above the
// lower card: 40.000001.
INSTANTIATE_TEST_SUITE_P(Boards, CardDrops,
    ::testing::Values(
        DropCase { "between two cards", { "c1" }, "S1", "S1", 2, 0.25,
            { 20.000001 + 0.25 * (30 - 20.000001) }, { "c2", "c1", "c4" } },
        DropCase { "above the first: the smallest of every board less 1", { "c4" }, "S1", "S1",
            0, {}, { 4 }, { "c4", "c1", "c2" } },
        DropCase { "below the last: the largest of every board plus 1", { "c1" }, "S1", "S1", 3,
            {}, { 501 }, { "c2", "c4", "c1" } },
        DropCase { "into an empty column", { "c2" }, "S1", "S3", 0, {}, { 4 }, { "c2" } },
        DropCase { "to another column between two cards", { "c2" }, "S1", "S2", 1, 0.0,
            { 40.000001 }, { "c3", "c2", "c5" } },
        DropCase { "into Unsorted: no stage is stored", { "c1" }, "S1", "Unsorted", 1, {},
            { 501 }, { "u", "c1" } },
        DropCase { "two cards together keep their order", { "c1", "c2" }, "S1", "S2", 2, {},
            { 501, 502 }, { "c3", "c5", "c1", "c2" } },
        DropCase { "in the archive view, from one archive to the other", { "won" },
            "SuccessStage", "FailStage", 0, {}, { 4 }, { "won", "lost" }, true },
        DropCase { "in the archive view, within an archive", { "lost" }, "FailStage",
            "FailStage", 0, {}, { 4 }, { "lost" }, true }),
    [](const ::testing::TestParamInfo<DropCase> &info) { return "case" + std::to_string(info.index); });

// A read of the board that had to wait for the database (a sync held it) while the user edited
// comes back after the edit: it never takes the edit back, an open title survives it, and the
// server's change the read brought shows once the board is read again after the edit's write.
struct ReadCase
{
    const char *name;
    // Made while the read waits for the database.
    std::function<void(BoardLogic &)> edit;
    // After the read came back: typing ends.
    std::function<void(BoardLogic &)> finish;
    // The board on screen and in the store.
    std::function<void(BoardLogic &, const std::function<QVariant(const QString &)> &)> check;
};

// Gives each instance its case name in test output.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadsOverEdits : public BoardLogicTest, public ::testing::WithParamInterface<ReadCase>
{ };

TEST_P(ReadsOverEdits, NeverTakeTheEditBack)
{
    const ReadCase &c = GetParam();
    standardBoard();
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    {
        // The hold blocks the queue first; on release it renames c3 inside the same block, as a
        // sync's change would.
        QueueHold sync(*queue, [](Database &db) {
            ASSERT_TRUE(db.execute(QStringLiteral(
                "update Cards set name = 'Renamed by a sync' where uid = 'c3'")).ok());
        });
        // A sync's change asks for a rebuild: its read starts and waits for the queue.
        logic->recreateBoard();
        // The rebuild is asked for while the queue is held, and handing control to the event loop
        // lets it start its read, so loading() is true before the edit.
        drainEvents();
        ASSERT_TRUE(logic->loading());
        // The edit is made while the read waits; the hold is released when its block closes just
        // after.
        c.edit(*logic);
    }
    // The read comes back with the sync's rename but without the edit.
    ASSERT_TRUE(waitUntil([&] { return !logic->loading(); }));
    drainEvents();
    // Cases with an open title finish typing only after the read is in.
    if (c.finish)
        c.finish(*logic);
    ASSERT_TRUE(settle(*logic));
    c.check(*logic, [this](const QString &sql) { return value(sql); });
    // Once settled, the board shows the sync's rename of c3 as well as the edit.
    ASSERT_TRUE(logic->card(QStringLiteral("c3")));
    EXPECT_EQ(logic->card(QStringLiteral("c3"))->name(), "Renamed by a sync");
    EXPECT_TRUE(errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Boards, ReadsOverEdits,
    ::testing::Values(
        ReadCase { "a new card being named",
            [](BoardLogic &l) { ASSERT_TRUE(l.addCard(QStringLiteral("S2"))); },
            [](BoardLogic &l) {
                ASSERT_TRUE(l.cardTitleEditing()) << "the title being typed survives the read";
                l.commitCardTitle(*l.cardTitleEditing(), QStringLiteral("Typed during a sync"));
            },
            [](BoardLogic &l, const auto &value) {
                EXPECT_EQ(value(QStringLiteral(
                              "select stage from Cards where name = 'Typed during a sync'")),
                    "S2");
                // S2 holds c3 and the new card.
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S2")).size(), 2);
            } },
        ReadCase { "a new stage being named", [](BoardLogic &l) { ASSERT_TRUE(l.addStage()); },
            [](BoardLogic &l) {
                ASSERT_TRUE(l.editingStage()) << "the title being typed survives the read";
                l.commitStageTitle(*l.editingStage(), QStringLiteral("Typed during a sync"));
            },
            [](BoardLogic &l, const auto &value) {
                const QString uid = value(QStringLiteral(
                    "select uid from Stages where name = 'Typed during a sync' and boardUid = 'B'"))
                                        .toString();
                ASSERT_FALSE(uid.isEmpty());
                // The new stage is the last column.
                EXPECT_EQ(keys(l.stages()).last(), uid);
            } },
        ReadCase { "a stage renamed with Return",
            [](BoardLogic &l) { ASSERT_TRUE(l.setStagetitle(QStringLiteral("S1"))); },
            [](BoardLogic &l) {
                l.commitStageTitle(QStringLiteral("S1"), QStringLiteral("Renamed here"));
            },
            [](BoardLogic &l, const auto &value) {
                EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")),
                    "Renamed here");
                EXPECT_EQ(l.stages()[size_t(*l.columnIndex(QStringLiteral("S1")))].stage.name(),
                    "Renamed here");
            } },
        ReadCase { "a card moved to another column",
            [](BoardLogic &l) {
                std::unique_ptr<QMimeData> data(l.cardDragData(QStringLiteral("S1"), { "c1" }));
                ASSERT_TRUE(data && l.beginCardDrag(QStringLiteral("S1"), { "c1" }));
                EXPECT_TRUE(l.dropCards(QStringLiteral("S2"), 0, data.get()));
                l.endCardDrag();
            },
            {},
            [](BoardLogic &l, const auto &value) {
                EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = 'c1'")), "S2");
                // c1 dropped at row 0 sits above c3, and S1 keeps only c2.
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S2")), (QStringList { "c1", "c3" }));
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S1")), QStringList { "c2" });
            } },
        ReadCase { "a deleted stage",
            [](BoardLogic &l) { ASSERT_TRUE(l.removeStage(QStringLiteral("S3"))); }, {},
            [](BoardLogic &l, const auto &value) {
                EXPECT_EQ(value(QStringLiteral("select count(*) from Stages where uid = 'S3'")), 0);
                // S3 is neither stored nor shown.
                EXPECT_FALSE(l.columnIndex(QStringLiteral("S3")));
            } }),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return "case" + std::to_string(info.index); });

// Deleting the stage whose new card is being named: the card goes with what was typed (into
// "Unsorted", as the stage's other cards) or, with nothing typed, is dropped; either way the
// board takes rebuilds, new cards and drags again.
TEST_F(BoardLogicTest, DeletingAStageWhileItsNewCardIsNamedLeavesTheBoardFree)
{
    standardBoard();
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    // The first case types a title and expects the card kept; the second types nothing and expects
    // it dropped.
    const struct
    {
        const char *stage;
        QString typed;
        bool stored;
    } cases[] = { { "S2", QStringLiteral("Half a title"), true }, { "S3", QString(), false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        const QString stage = QString::fromLatin1(c.stage);
        ASSERT_TRUE(logic->addCard(stage));
        const QString added = *logic->cardTitleEditing();
        // The title is typed but not committed when the stage is removed.
        logic->typeCardTitle(added, c.typed);
        ASSERT_TRUE(logic->removeStage(stage));
        // settle succeeds only if the board does not stay busy waiting for the open title.
        ASSERT_TRUE(settle(*logic)) << "the board is not left waiting for the title";
        EXPECT_FALSE(logic->cardTitleEditing());
        EXPECT_EQ(value(QStringLiteral("select count(*) from Stages where uid = ?"), { stage }).toInt(), 0);
        EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where uid = ?"), { added }).toInt(),
            c.stored ? 1 : 0);
        // A kept card shows in Unsorted and is stored with the typed name and no stage.
        EXPECT_EQ(logic->cardUidsOf(QStringLiteral("Unsorted")).contains(added), c.stored);
        if (c.stored) {
            EXPECT_EQ(value(QStringLiteral("select name from Cards where uid = ?"), { added }).toString(),
                c.typed);
            EXPECT_FALSE(value(QStringLiteral("select stage from Cards where uid = ?"), { added }).isValid());
        }
    }
    // Free again: a rebuild runs, a card is added and dragged.
    QSignalSpy loads(logic.get(), &BoardLogic::loaded);
    // A single load after the rebuild shows nothing left blocking it.
    logic->recreateBoard();
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(loads.count(), 1);
    ASSERT_TRUE(logic->addCard(QStringLiteral("S1")));
    logic->commitCardTitle(*logic->cardTitleEditing(), QStringLiteral("Next"));
    ASSERT_TRUE(settle(*logic));
    // A drag works again too.
    EXPECT_TRUE(dragAndDrop(*logic, QStringLiteral("S1"), { "c1" }, QStringLiteral("Unsorted"), 0));
    ASSERT_TRUE(settle(*logic));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(BoardLogicTest, OnlyTheBoardsOwnDragIsDropped)
{
    standardBoard();
    // Board R lists kMe only as a reader, for the refusals at the end.
    addBoard(QStringLiteral("R"), false, {}, {}, QStringLiteral("me@x.com"));
    addStage(QStringLiteral("R1"), QStringLiteral("R"), 7);
    addCard(QStringLiteral("r1"), QStringLiteral("R"), QStringLiteral("R1"), 70);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    std::unique_ptr<QMimeData> ours(logic->cardDragData(QStringLiteral("S1"), { "c1" }));
    ASSERT_TRUE(ours);
    // The board's own drag data also carries the card uid as plain text.
    EXPECT_EQ(ours->text(), "c1");

    QMimeData text;
    // Plain text naming real cards, as another program could drop it.
    text.setText(QStringLiteral("c1\nc2"));
    QMimeData forged;
    // Uses the board's own mime type, with a record naming o1, a card of board O that is not being
    // dragged.
    forged.setData(QString::fromLatin1(BoardLogic::cardMimeType),
        R"({"board":"B","stage":"S1","cards":["o1"]})");
    struct Case
    {
        const char *name;
        const QMimeData *data;
        bool dragging;
    };
    for (const Case &c : { Case { "plain text from elsewhere", &text, true },
             Case { "our data with no drag going on", ours.get(), false },
             Case { "a record naming another card", &forged, true } }) {
        SCOPED_TRACE(c.name);
        // The drag of c1 is begun where the case needs it, so only the dropped data decides.
        if (c.dragging) {
            ASSERT_TRUE(logic->beginCardDrag(QStringLiteral("S1"), { "c1" }));
        }
        EXPECT_FALSE(logic->canAcceptCardDrop(c.data));
        EXPECT_FALSE(logic->dropCards(QStringLiteral("S2"), 0, c.data));
        // endCardDrag is called even where no drag began.
        logic->endCardDrag();
    }
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(card(QStringLiteral("c1"), "stage").toString(), "S1");
    EXPECT_EQ(card(QStringLiteral("o1"), "stage").toString(), "S1");
    // No refused drop marked any card as changed.
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where usn = 0")).toInt(), 0);

    // In the archive view only the archives' cards are dragged, not those of the stages out of
    // view; a reader drags nothing.
    logic->setShowArchive();
    // c1 is not a SuccessStage card, and S1 is out of view in the archive.
    EXPECT_FALSE(logic->cardDragData(QStringLiteral("SuccessStage"), { "c1" }));
    EXPECT_FALSE(logic->cardDragData(QStringLiteral("S1"), { "c1" }));
    EXPECT_FALSE(logic->beginCardDrag(QStringLiteral("S1"), { "c1" }));
    show(*logic, QStringLiteral("R"));
    // On R the user is listed only as a reader.
    ASSERT_EQ(logic->userRoleInBoard(), BOARD_ROLES::READOR);
    EXPECT_FALSE(logic->cardDragData(QStringLiteral("R1"), { "r1" }));
    EXPECT_FALSE(logic->beginCardDrag(QStringLiteral("R1"), { "r1" }));
    // Every pause the drags made was cleared again.
    EXPECT_EQ(pauses, clears);
}

TEST_F(BoardLogicTest, AFailedWriteKeepsTheCardWhereItWas)
{
    standardBoard();
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    // From here on every update of a card is aborted, so the drop's write fails.
    exec(QStringLiteral("create trigger refuse before update on Cards begin "
                        "select raise(abort, 'refused'); end"));
    ASSERT_TRUE(dragAndDrop(*logic, QStringLiteral("S1"), { "c1" }, QStringLiteral("S2"), 0));
    // The drop shows before its write is tried.
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S2")).first(), "c1") << "shown at once";
    ASSERT_TRUE(settle(*logic));
    // After the failed write one error is shown, and c1 is back in S1 above c2, in the store and
    // on screen.
    EXPECT_EQ(errors, QStringList { SDLoc::STR_BOARD_NOT_SAVED() });
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S1")), (QStringList { "c1", "c2" }));
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S2")), QStringList { "c3" });
    EXPECT_EQ(card(QStringLiteral("c1"), "stage").toString(), "S1");
}

// A change that the board as stored no longer allows, or whose record went meanwhile (a sync), is
// not written: the board shows what is stored and says why.
TEST_F(BoardLogicTest, AChangeTheStoredBoardNoLongerAllowsIsNotWritten)
{
    struct Case
    {
        const char *name;
        // What a sync stored after the board was shown.
        const char *meanwhile;
        std::function<bool(BoardLogic &)> edit;
        QString said;
        std::function<void(BoardLogic &)> check;
    };
    // Three cases change the user's role in the stored board after it was shown and one deletes
    // the card to be moved; each edit is accepted on screen and not written.
    const Case cases[] = {
        { "a stage renamed after the user became a writer",
            "update Boards set creatorIsCurrentUser = 0, writes = 'me@x.com' where uid = 'B'",
            [](BoardLogic &l) {
                if (!l.setStagetitle(QStringLiteral("S1")))
                    return false;
                l.commitStageTitle(QStringLiteral("S1"), QStringLiteral("Not mine to rename"));
                return true;
            },
            SDLoc::STR_BOARD_NOT_ALLOWED(),
            [this](BoardLogic &l) {
                // S1 keeps its stored name, and the screen shows that name again.
                EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")), "Stage S1");
                EXPECT_EQ(l.stages()[size_t(*l.columnIndex(QStringLiteral("S1")))].stage.name(), "Stage S1");
            } },
        { "a card moved after the user became a reader",
            "update Boards set creatorIsCurrentUser = 0, reads = 'me@x.com' where uid = 'B'",
            [](BoardLogic &l) {
                std::unique_ptr<QMimeData> data(l.cardDragData(QStringLiteral("S1"), { "c1" }));
                if (!data || !l.beginCardDrag(QStringLiteral("S1"), { "c1" }))
                    return false;
                const bool dropped = l.dropCards(QStringLiteral("S2"), 0, data.get());
                l.endCardDrag();
                return dropped;
            },
            SDLoc::STR_BOARD_NOT_ALLOWED(),
            [this](BoardLogic &l) {
                // c1 stays in S1, in the store and on screen.
                EXPECT_EQ(card(QStringLiteral("c1"), "stage"), "S1");
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S1")), (QStringList { "c1", "c2" }));
            } },
        { "a card deleted after the user became a reader",
            "update Boards set creatorIsCurrentUser = 0, reads = 'me@x.com' where uid = 'B'",
            [](BoardLogic &l) { return l.removeCard(QStringLiteral("c3")); },
            SDLoc::STR_BOARD_NOT_ALLOWED(),
            [this](BoardLogic &l) {
                // c3 is still stored and no removal record was written.
                EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where uid = 'c3'")), 1);
                EXPECT_EQ(value(QStringLiteral("select count(*) from CardRem where uid = 'c3'")), 0);
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S2")), QStringList { "c3" });
            } },
        { "a card moved after a sync deleted it", "delete from Cards where uid = 'c1'",
            [](BoardLogic &l) {
                std::unique_ptr<QMimeData> data(l.cardDragData(QStringLiteral("S1"), { "c1" }));
                if (!data || !l.beginCardDrag(QStringLiteral("S1"), { "c1" }))
                    return false;
                const bool dropped = l.dropCards(QStringLiteral("S2"), 0, data.get());
                l.endCardDrag();
                return dropped;
            },
            EditOutcome::goneMessage(),
            [](BoardLogic &l) {
                // The board drops c1 from view, since the store no longer has it.
                EXPECT_FALSE(l.card(QStringLiteral("c1")));
                EXPECT_EQ(l.cardUidsOf(QStringLiteral("S2")), QStringList { "c3" });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same three tables, so earlier cases leave nothing behind.
        exec(QStringLiteral("delete from Boards"));
        exec(QStringLiteral("delete from Stages"));
        exec(QStringLiteral("delete from Cards"));
        standardBoard();
        errors.clear();
        auto logic = makeLogic();
        show(*logic, QStringLiteral("B"));
        // Stored after the board was shown, so the board on screen still has the old role or card.
        exec(QString::fromLatin1(c.meanwhile));
        // The edit is accepted on screen; the refusal comes with the write.
        ASSERT_TRUE(c.edit(*logic));
        ASSERT_TRUE(settle(*logic));
        // Exactly one message, the case's reason.
        EXPECT_EQ(errors, QStringList { c.said });
        c.check(*logic);
    }
}

// Quitting while a title is typed: the title is written, as if its editor had been left, and
// the quit waits for the write.
TEST_F(BoardLogicTest, QuittingWritesTheTitlesBeingTyped)
{
    standardBoard();
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    ASSERT_TRUE(logic->addCard(QStringLiteral("S2")));
    const QString added = *logic->cardTitleEditing();
    // The title is typed but not committed.
    logic->typeCardTitle(added, QStringLiteral("Typed before quitting"));
    // Draining the shared write drain, as a quit does, writes the open title within ten seconds.
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(card(added, "name").toString(), "Typed before quitting");
    // The card is stored in the stage it was added to.
    EXPECT_EQ(card(added, "stage").toString(), "S2");
    ASSERT_TRUE(settle(*logic));

    ASSERT_TRUE(logic->setStagetitle(QStringLiteral("S1")));
    // A stage rename left open is written by the drain as well.
    logic->typeStageTitle(QStringLiteral("S1"), QStringLiteral("Renamed at quit"));
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")).toString(),
        "Renamed at quit");
    ASSERT_TRUE(settle(*logic));
    EXPECT_TRUE(errors.isEmpty());
}

// A quit waits for the board's worker: a read of the board is no change of the person's, and a
// stage name or a new card on its way is named as its kept edit would be (the quit's question
// names it once).
TEST_F(BoardLogicTest, AQuitNamesTheTypedWritesOnTheirWayAndCountsNoRead)
{
    struct Case
    {
        const char *name;
        bool shownFirst;
        std::function<void(BoardLogic &)> start;
        QStringList named;
    };
    // Opening a board is a read and names nothing; a stage rename and a new card are named in
    // their kept-edit wording.
    const Case cases[] = {
        { "the board opened", false,
            [](BoardLogic &logic) { logic.setBoardUid(QStringLiteral("B")); }, {} },
        { "a stage renamed", true,
            [](BoardLogic &logic) {
                ASSERT_TRUE(logic.setStagetitle(QStringLiteral("S2")));
                logic.commitStageTitle(QStringLiteral("S2"), QStringLiteral("Doing"));
            },
            { KeptEdits::describe(SDLoc::STR_KEPT_STAGE_TITLE(), QStringLiteral("Doing")) } },
        { "a new card", true,
            [](BoardLogic &logic) {
                ASSERT_TRUE(logic.addCard(QStringLiteral("S1")));
                const QString added = *logic.cardTitleEditing();
                logic.commitCardTitle(added, QStringLiteral("Call Ann"));
            },
            { KeptEdits::describe(SDLoc::STR_KEPT_NEW_CARD(), QStringLiteral("Call Ann")) } },
    };
    // One board serves all cases; each case makes a fresh board logic.
    standardBoard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto logic = makeLogic();
        if (c.shownFirst)
            show(*logic, QStringLiteral("B"));
        {
            // The board's worker is held, so the started work is still pending when the drain is
            // asked.
            HeldScreenWorker held(*queue, HeldScreenWorker::Hold::TheWorker);
            c.start(*logic);
            // Waits until the started work has reached the held worker.
            ASSERT_TRUE(waitUntil([&] { return held.reached(); }));
            const WriteDrain::Work pending = WriteDrain::shared().pendingWork();
            // pendingWork lists the named work in describe's wording and counts nothing unnamed.
            EXPECT_EQ(pending.named, c.named);
            EXPECT_EQ(pending.unnamed, 0);
            // pending counts at least one item, so a quit would wait.
            EXPECT_GE(WriteDrain::shared().pending(), 1) << "the quit waits for it";
        }
        // Once the hold ends, the started work finishes without errors.
        ASSERT_TRUE(settle(*logic));
        EXPECT_TRUE(errors.isEmpty());
    }
    // Both writes have landed after all cases.
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S2'")).toString(),
        "Doing");
    EXPECT_EQ(
        value(QStringLiteral("select count(*) from Cards where name = 'Call Ann'")).toInt(), 1);
}

// A new card the database cannot store on a full disk: without a keeper the board says so and
// why; with one it is kept and listed without a dialog, then stored once there is room, and the
// board shows it.
TEST_F(BoardLogicTest, ANewCardOnAFullDiskNamesTheCauseOrIsKeptUntilThereIsRoom)
{
    standardBoard();
    // The localized disk-full reason, appended to the board's own messages below.
    const QString diskFull = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
    // Longer than a page: the cards' own page may have room left.
    const QString name = QStringLiteral("New on a full disk ") + QString(5000, QLatin1Char('n'));
    // fillTheDisk leaves the database unable to grow.
    ASSERT_TRUE(fillTheDisk(*queue));
    {
        auto plain = makeLogic();
        show(*plain, QStringLiteral("B"));
        // Without a keeper the failed write becomes one shown error: the not-saved message, a
        // space, then the reason.
        ASSERT_TRUE(plain->addCard(QStringLiteral("S3")));
        plain->commitCardTitle(plain->cardUidsOf(QStringLiteral("S3")).first(), name);
        ASSERT_TRUE(settle(*plain));
        EXPECT_EQ(errors, QStringList { SDLoc::STR_BOARD_NOT_SAVED() + QLatin1Char(' ') + diskFull });
    }
    errors.clear();

    // A drain and keeper of the test's own, with short delays so that retries fall within the
    // waits below.
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    BoardServices keeping = services();
    // Only this board gets the keeper; the fixture's keptEdits stays null.
    keeping.keptEdits = &kept;
    auto logic = std::make_unique<BoardLogic>(keeping);
    show(*logic, QStringLiteral("B"));
    ASSERT_TRUE(logic->addCard(QStringLiteral("S3")));
    const QString added = logic->cardUidsOf(QStringLiteral("S3")).first();
    logic->commitCardTitle(added, name);
    // The failed new card is kept with no error shown; its entry names the card and gives the
    // disk-full reason.
    ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 1; }));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(kept.edits().front().what, KeptEdits::describe(SDLoc::STR_KEPT_NEW_CARD(), name));
    EXPECT_EQ(kept.edits().front().reason, diskFull);
    const int syncsBefore = syncs;

    // Once makeRoom frees space, the keeper writes the card and empties; the board then shows it
    // in S3 and asks for a sync.
    ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return kept.isEmpty() && kept.idle(); }));
    ASSERT_TRUE(waitUntil([&] { return logic->cardUidsOf(QStringLiteral("S3")).contains(added); }));
    EXPECT_EQ(card(added, "name").toString(), name);
    EXPECT_EQ(card(added, "stage").toString(), "S3");
    EXPECT_GT(syncs, syncsBefore);
    EXPECT_TRUE(errors.isEmpty());
}

// Another program holds the database (a shell's "BEGIN EXCLUSIVE" kept open). Held to write,
// the write-ahead log still lets the board be read at once. Held against readers too (the file
// in the rollback journal), the board keeps what it showed, says why once however often it
// tries, and is read again on its own once the other program lets go.
TEST_F(BoardLogicTest, ABoardHeldByAnotherProgramIsReadOrKeptAndReadAgainOnceReleased)
{
    struct Case
    {
        const char *name;
        const char *journal;
        bool readsRefused;
    };
    const Case cases[] = {
        { "held to write", "wal", false },
        { "held against readers too", "delete", true },
    };
    // The single message expected when reads are refused: the not-read text, a space, and the busy
    // reason.
    const QString notRead = SDLoc::STR_BOARD_NOT_READ() + QLatin1Char(' ')
        + SDLocalization::text("STR_DATABASE_REASON_BUSY");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Boards"));
        exec(QStringLiteral("delete from Stages"));
        exec(QStringLiteral("delete from Cards"));
        // Only this connection is open, so the journal may change; a refused read waits briefly.
        ASSERT_EQ(value(QStringLiteral("pragma journal_mode = %1").arg(QLatin1String(c.journal)))
                      .toString(),
            QLatin1String(c.journal));
        ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 100")).toInt(), 100);
        standardBoard();
        errors.clear();
        auto logic = makeLogic();
        show(*logic, QStringLiteral("B"));
        // Stored since the board was read.
        addCard(QStringLiteral("c4"), QStringLiteral("B"), QStringLiteral("S3"), 40);

        // c4 was stored after the board was read, so only a fresh read shows it; log messages are
        // captured to count refused reads.
        test::LogCapture log;
        DbQueue::Config keepsTheJournal;
        keepsTheJournal.writeAheadLog = false;
        auto other = DbQueue::open(queue->path(), keepsTheJournal);
        ASSERT_TRUE(other.ok());
        // An exclusive transaction from a second connection: under the write-ahead log readers
        // still read, under the rollback journal they are locked out too.
        ASSERT_TRUE(other.value()->sync(
            [](Database &db) { return db.execute(QStringLiteral("begin exclusive")).ok(); }));
        // Asks for a read while the other connection holds the database.
        logic->recreateBoard();
        if (!c.readsRefused) {
            ASSERT_TRUE(settle(*logic));
            // In write-ahead-log mode the read goes through and shows c4.
            EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S3")), QStringList { "c4" });
        } else {
            // Refused twice: told once, and the board as it was.
            ASSERT_TRUE(waitUntil([&] {
                // Waits for at least two refused reads logged at info level and no load in
                // progress.
                return log.messages(Log::Level::Info).filter(QStringLiteral("not read")).size() >= 2
                    && !logic->loading();
            }));
            // However many reads were refused, the user is told once, and the board keeps the
            // columns, cards and role it showed.
            EXPECT_EQ(errors, QStringList { notRead });
            EXPECT_EQ(keys(logic->stages()), (QStringList { "S1", "S2", "S3" }));
            EXPECT_EQ(logic->cardUidsOf(QStringLiteral("S1")), (QStringList { "c1", "c2" }));
            EXPECT_EQ(logic->userRoleInBoard(), BOARD_ROLES::CREATOR);
            // Still no card list for S3, since c4 has not arrived.
            EXPECT_FALSE(logic->hasCardList(QStringLiteral("S3")));
        }
        // Committing lets go; the board reads itself again with no further recreateBoard call.
        ASSERT_TRUE(other.value()->sync(
            [](Database &db) { return db.execute(QStringLiteral("commit")).ok(); }));
        ASSERT_TRUE(waitUntil(
            [&] { return logic->cardUidsOf(QStringLiteral("S3")) == QStringList { "c4" }; }));
        ASSERT_TRUE(settle(*logic));
        EXPECT_EQ(errors.size(), c.readsRefused ? 1 : 0);
        EXPECT_EQ(keys(logic->stages()), (QStringList { "S1", "S2", "S3" }));
        // Refused reads are logged at info level only, never as errors.
        EXPECT_EQ(log.count(Log::Level::Error), 0);
    }
}

TEST_F(BoardLogicTest, CardsAreAddedDeletedAndReturnedFromTheArchive)
{
    standardBoard();
    // won is archived with the smallest order of all cards, 2.
    addCard(QStringLiteral("won"), QStringLiteral("B"), QStringLiteral("SuccessStage"), 2);
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));

    // A new card named with blanks goes; named with text it is stored once, last of all cards.
    ASSERT_TRUE(logic->addCard(QStringLiteral("S3")));
    // Only one new card at a time, and none in Unsorted.
    EXPECT_FALSE(logic->addCard(QStringLiteral("S2"))) << "one new card at a time";
    EXPECT_FALSE(logic->addCard(QStringLiteral("Unsorted")));
    // A title of blanks discards the new card.
    logic->commitCardTitle(*logic->cardUidsOf(QStringLiteral("S3")).begin(), QStringLiteral("  "));
    EXPECT_TRUE(logic->cardUidsOf(QStringLiteral("S3")).isEmpty());
    ASSERT_TRUE(logic->addCard(QStringLiteral("S3")));
    const QString added = logic->cardUidsOf(QStringLiteral("S3")).first();
    // The new card is the one whose title is open.
    EXPECT_EQ(logic->cardTitleEditing(), added);
    logic->commitCardTitle(added, QStringLiteral("Write the manual"));
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(card(added, "name").toString(), "Write the manual");
    EXPECT_EQ(card(added, "stage").toString(), "S3");
    // 31 is one past the largest card order on any board, c3's 30.
    EXPECT_EQ(card(added, "orderNew").toDouble(), 31.0);
    EXPECT_EQ(card(added, "usn").toInt(), 0);
    // Five cards on B: c1, c2, c3, won and the new one.
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where board = 'B'")).toInt(), 5);
    // One event per addCard, the discarded card included, and one sync for the card stored.
    EXPECT_EQ(events, (QStringList { "add_card_board", "add_card_board" }));
    EXPECT_EQ(syncs, 1);

    // Returned from the archive: first of all cards, no stage, each counter once.
    EXPECT_EQ(logic->cardMenuItems(QStringLiteral("won")).size(), 2);
    // An archived card's menu has two entries, an ordinary card's one.
    EXPECT_EQ(logic->cardMenuItems(QStringLiteral("c1")).size(), 1);
    ASSERT_TRUE(logic->cardGetFromArchive(QStringLiteral("won")));
    // Shown at once at the top of Unsorted.
    EXPECT_EQ(logic->cardUidsOf(QStringLiteral("Unsorted")).first(), "won");
    ASSERT_TRUE(settle(*logic));
    // 1.0 is one less than the smallest card order on any board, won's own 2.
    EXPECT_EQ(card(QStringLiteral("won"), "orderNew").toDouble(), 1.0);
    EXPECT_FALSE(card(QStringLiteral("won"), "stage").isValid());
    EXPECT_EQ(card(QStringLiteral("won"), "stageUsn").toInt(), 1);
    EXPECT_EQ(card(QStringLiteral("won"), "orderNewUsn").toInt(), 1);

    // Deleted with its removal record, the views told.
    ASSERT_TRUE(logic->removeCard(QStringLiteral("c3")));
    EXPECT_TRUE(logic->cardUidsOf(QStringLiteral("S2")).isEmpty());
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where uid = 'c3'")).toInt(), 0);
    // The deleted card leaves a CardRem row, and the views are refreshed once through updateAll.
    EXPECT_EQ(value(QStringLiteral("select count(*) from CardRem where uid = 'c3'")).toInt(), 1);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(BoardLogicTest, ARefusedCommandSaysWhyAndWritesNothing)
{
    // W lists kMe as a writer and R as a reader; neither board is kMe's own.
    addBoard(QStringLiteral("W"), false, {}, QStringLiteral("me@x.com"));
    addStage(QStringLiteral("S"), QStringLiteral("W"), 1);
    addCard(QStringLiteral("w1"), QStringLiteral("W"), QStringLiteral("S"), 1);
    addBoard(QStringLiteral("R"), false, {}, {}, QStringLiteral("me@x.com"));
    addStage(QStringLiteral("RS"), QStringLiteral("R"), 2);
    addCard(QStringLiteral("r1"), QStringLiteral("R"), QStringLiteral("RS"), 2);
    auto logic = makeLogic();

    show(*logic, QStringLiteral("W"));
    ASSERT_EQ(logic->userRoleInBoard(), BOARD_ROLES::WRITER);
    // As a writer each stage and board command here is refused with its own error: nine calls,
    // nine messages.
    EXPECT_FALSE(logic->addStage());
    EXPECT_FALSE(logic->addCard(QStringLiteral("S")));
    EXPECT_FALSE(logic->setStageColor(QStringLiteral("S"), QStringLiteral("#EEEEEE")));
    EXPECT_FALSE(logic->removeStage(QStringLiteral("S")));
    EXPECT_FALSE(logic->setStagetitle(QStringLiteral("S")));
    EXPECT_FALSE(logic->setPublicLinkStatusBoard());
    EXPECT_FALSE(logic->setShowDateBoard());
    EXPECT_FALSE(logic->takeFormBoard());
    EXPECT_FALSE(logic->boardProperty());
    EXPECT_EQ(errors.size(), 9);
    // A writer moves and deletes cards.
    EXPECT_TRUE(logic->removeCard(QStringLiteral("w1")));

    show(*logic, QStringLiteral("R"));
    errors.clear();
    // On R, after the writer deleted w1 on W, a reader's delete is refused with the not-allowed
    // message.
    EXPECT_FALSE(logic->removeCard(QStringLiteral("r1")));
    EXPECT_EQ(errors, QStringList { SDLoc::STR_BOARD_NOT_ALLOWED() });
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where uid = 'r1'")).toInt(), 1);
    // No board was marked unsent, and both stages are still stored.
    EXPECT_EQ(value(QStringLiteral("select count(*) from Boards where usn = 0")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Stages")).toInt(), 2);
    // Nothing was opened in a browser or an editor.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(editors.isEmpty());
}

TEST_F(BoardLogicTest, TheBoardMenuFollowsTheRole)
{
    struct Case
    {
        const char *name;
        bool mine;
        QVariant admins, writes, reads;
        // Enabled: archive, link, dates, copy, form, separator, properties.
        std::array<bool, 7> enabled;
    };
    // Creator and admin get every row enabled but the copy; writer and reader only the archive row
    // and the separator. Copy stays off while the board has no public link.
    const Case cases[] = {
        { "creator", true, {}, {}, {}, { true, true, true, false, true, true, true } },
        { "admin", false, QStringLiteral("me@x.com"), {}, {}, { true, true, true, false, true, true, true } },
        { "writer", false, {}, QStringLiteral("me@x.com"), {}, { true, false, false, false, false, true, false } },
        { "reader", false, {}, {}, QStringLiteral("me@x.com"), { true, false, false, false, false, true, false } },
    };
    auto logic = makeLogic();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QStringLiteral("B%1").arg(++n);
        addBoard(uid, c.mine, c.admins, c.writes, c.reads);
        show(*logic, uid);
        const QList<menuItem> rows = logic->boardMenuItems();
        ASSERT_EQ(rows.size(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(rows[i].isEnable, c.enabled[size_t(i)]) << "row " << i;
        // The link row carries its toggle state, here off.
        EXPECT_EQ(rows[1].varParametr, std::optional<bool>(false));
        EXPECT_EQ(rows[5].cellStyle, CELLSTYLE::SEPARATOR);
    }

    // The creator's toggles count, ask for a sync and post their events; the link follows.
    show(*logic, QStringLiteral("B1"));
    events.clear();
    // Copying before a link exists copies nothing but still posts its event.
    logic->copyLinkBoard();
    EXPECT_TRUE(copied.isEmpty()) << "no public link yet";
    ASSERT_TRUE(logic->setPublicLinkStatusBoard());
    ASSERT_TRUE(logic->setShowDateBoard());
    // showDate toggled twice ends back at 0 with showDateUsn 2, while publiclinkstatus is 1 with
    // its counter at 1; the board's usn drops to 0 and each toggle asked for a sync, three in all.
    ASSERT_TRUE(logic->setShowDateBoard());
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(value(QStringLiteral("select publiclinkstatus from Boards where uid = 'B1'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select publiclinkstatusUsn from Boards where uid = 'B1'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select showDate from Boards where uid = 'B1'")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select showDateUsn from Boards where uid = 'B1'")).toInt(), 2);
    EXPECT_EQ(value(QStringLiteral("select usn from Boards where uid = 'B1'")).toInt(), 0);
    EXPECT_EQ(syncs, 3);
    // With the link on, the copy row is enabled.
    EXPECT_TRUE(logic->boardMenuItems()[3].isEnable);
    logic->copyLinkBoard();
    // The copied address joins the site, the shared-board path and the board uid, and a toast
    // confirms it.
    EXPECT_EQ(copied, QStringList { "https://www.velmora.example/user/sharedboard?uid_board=B1" });
    EXPECT_EQ(toasts, QStringList { SDLoc::STR_WAS_COPY() });
    ASSERT_TRUE(logic->takeFormBoard());
    // The form opens through openUrl, and the properties open the board editor with the board's
    // uid.
    EXPECT_EQ(opened, QStringList { "https://www.velmora.example/api/boardsforms/create?uid_board=B1" });
    ASSERT_TRUE(logic->boardProperty());
    EXPECT_EQ(editors, QStringList { "B1" });
    EXPECT_EQ(events, (QStringList { "push_copylink_board", "push_link_board", "push_date_board",
                          "push_date_board", "push_copylink_board" }));
}

TEST_F(BoardLogicTest, WebAddressesStayOnTheSecureSite)
{
    struct Case
    {
        const char *name;
        const char *site;
        const char *board;
        const char *expected; // empty: no address
    };
    // https sites are used as given, a path on the site kept; plain http works for the loopback
    // server but not for another host, and an empty site gives no address.
    for (const Case &c : {
             Case { "https", "https://www.velmora.example/", "B1",
                 "https://www.velmora.example/user/sharedboard?uid_board=B1" },
             Case { "a path on the site", "https://x.example/app", "B1",
                 "https://x.example/app/user/sharedboard?uid_board=B1" },
             Case { "a loopback server", "http://127.0.0.1:47650/", "B1",
                 "http://127.0.0.1:47650/user/sharedboard?uid_board=B1" },
             Case { "a uid cannot add a parameter", "https://x.example/", "B1&admin=1#x",
                 "https://x.example/user/sharedboard?uid_board=B1%26admin%3D1%23x" },
             Case { "plain http to another host", "http://x.example/", "B1", "" },
             Case { "no address", "", "B1", "" } }) {
        SCOPED_TRACE(c.name);
        const QUrl url = BoardLogic::sharedBoardUrl(QString::fromLatin1(c.site), QString::fromLatin1(c.board));
        // Fully encoded, the uid's '&', '=' and '#' become %26, %3D and %23, so they stay inside
        // the one parameter.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expected));
    }
}

TEST_F(BoardLogicTest, RebuildsCoalesceAndWaitForDragsAndTitles)
{
    standardBoard();
    auto logic = makeLogic();
    show(*logic, QStringLiteral("B"));
    QSignalSpy loads(logic.get(), &BoardLogic::loaded);
    // Ten rebuilds asked for in a row give one load.
    for (int i = 0; i < 10; ++i)
        logic->recreateBoard();
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(loads.count(), 1);

    // During a drag a sync's rebuild waits, so the dragged card is still there on the drop.
    ASSERT_TRUE(logic->beginCardDrag(QStringLiteral("S1"), { "c1" }));
    // While a card is dragged a rebuild waits, so the board is not idle and no load runs.
    logic->recreateBoard();
    drainEvents();
    EXPECT_FALSE(logic->idle());
    EXPECT_EQ(loads.count(), 1);
    // Ending the drag lets the waiting rebuild run: the second load.
    logic->endCardDrag();
    ASSERT_TRUE(settle(*logic));
    EXPECT_EQ(loads.count(), 2);

    // While a new card is named, its text is not lost to a rebuild.
    ASSERT_TRUE(logic->addCard(QStringLiteral("S2")));
    const QString added = *logic->cardTitleEditing();
    // A rebuild asked for while a new card is named waits as well.
    logic->recreateBoard();
    drainEvents();
    EXPECT_EQ(loads.count(), 2);
    logic->commitCardTitle(added, QStringLiteral("Kept"));
    ASSERT_TRUE(settle(*logic));
    EXPECT_TRUE(logic->cardUidsOf(QStringLiteral("S2")).contains(added));
    // After the commit the rebuild runs, and the new card stays in S2.
    EXPECT_EQ(loads.count(), 3);

    // A board shown is loaded before whenLoaded runs.
    bool ran = false;
    // The callback records whether the board's data was already there when it ran.
    logic->setBoardUid(QStringLiteral("O"), [&] { ran = !logic->cardUidsOf(QStringLiteral("Unsorted")).isEmpty() || logic->boardInfo().has_value(); });
    // setBoardUid returns before the callback runs.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(settle(*logic));
    EXPECT_TRUE(ran);
}
