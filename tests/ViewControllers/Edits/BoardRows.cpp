/*
 * Builds the board and card-panel rows of a table of sync cases, each checking that a user's edit
 * and a server change arriving during that edit are both kept. Every row lays out the same board
 * with two stages and two cards, has the server change one field of a stored record, then shows
 * the board logic or the card panel, arms the server change and makes the edit. boardRowCase and
 * cardPanelCase fill in the parts the rows share, and the per-row lambdas supply the server
 * change, the edit and the checks on storage. boardSyncCases returns the rows. In the deletion row
 * the server change must not bring the card back.
 */
#include "SyncBetweenRows.h"

#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardServices.h"
#include "ViewControllers/Boards/Cards/CardPanelController.h"

#include "support/ServerRecordSamples.h"

#include <QJsonArray>
#include <QMimeData>

namespace velmora::test {
namespace {

const QString kCardServerComment = QStringLiteral("from the server");
const QString kServerBoardName = QStringLiteral("Renamed by the server");

// Board "B" of mine: stages S1, S2; card C in S1 and card W archived as a success.
void arrangeBoardRows(EditsFixture &f)
{
    // Board B is created by kMe, with creatorIsCurrentUser 1 and usn 1.
    f.exec(QStringLiteral("insert into Boards (uid, name, EmailCreator, creatorIsCurrentUser, usn) "
                          "values ('B', 'Board', ?, 1, 1)"),
        { QString::fromLatin1(EditsFixture::kMe) });
    f.exec(QStringLiteral("insert into Stages (uid, name, boardUid, color, orderNew) values "
                          "('S1', 'One', 'B', '', 1), ('S2', 'Two', 'B', '', 2)"));
    // W's stage is 'SuccessStage', outside S1 and S2; returning it from the archive leaves its
    // stage null, as the check in that row expects.
    f.exec(QStringLiteral("insert into Cards (uid, name, board, stage, orderNew, usn) values "
                          "('C', 'Card', 'B', 'S1', 10, 1), ('W', 'Won', 'B', 'SuccessStage', 20, 1)"));
}

QVariant storedValue(EditsFixture &f, const QString &sql)
{
    // A failed fetch gives an invalid QVariant, which the checks read as "", 0 or not valid.
    return f.queue->sync([&](Database &db) { return db.fetchValue(sql).valueOr(QVariant()); });
}

// A server change to one field of a stored record of `list` ("cards", "boards"): the field and
// its counter, the counter and the record's usn above the stored ones.
QJsonObject recordChange(EditsFixture &f, const QString &list, const QString &table,
    const QString &uid, const QString &key, const QString &value, const QString &counterKey,
    const QString &counterColumn)
{
    // The sync helper builds the change from this single field entry: the JSON key and value, plus
    // the server counter key paired with the stored counter column.
    return f.sync->recordChange(list, table, uid, { { key, value, counterKey, counterColumn } });
}

QJsonObject cardCommentChange(EditsFixture &f, const QString &card)
{
    // Every card row sets the comment to kCardServerComment with its commentUsn counter, so each
    // check can look for that text.
    return recordChange(f, QStringLiteral("cards"), QStringLiteral("Cards"), card,
        QStringLiteral("Comment"), kCardServerComment, QStringLiteral("usn_comment"),
        QStringLiteral("commentUsn"));
}

// The board shown, its reads and writes waited for.
class BoardOnScreen
{
public:
    explicit BoardOnScreen(EditsFixture &f)
    {
        BoardServices services;
        services.queue = f.queue.get();
        services.folder = f.folder.get();
        services.clock = &f.clock;
        services.login = [] { return QString::fromLatin1(EditsFixture::kMe); };
        // Any error the board shows is collected; act expects the list to be empty once the edit
        // is done.
        services.showError = [this](const QString &text) { errors << text; };
        m_logic = std::make_unique<BoardLogic>(std::move(services));
        // Setting the board uid starts its load, and idle waits for it, so the edit acts on a
        // board already read.
        m_logic->setBoardUid(QStringLiteral("B"));
        idle();
    }
    BoardLogic &operator*() { return *m_logic; }
    // A timeout fails through EXPECT rather than ASSERT, so the rest of the row still runs and
    // reports.
    void idle() { EXPECT_TRUE(waitUntil([&] { return m_logic->idle(); })); }
    QStringList errors;

private:
    std::unique_ptr<BoardLogic> m_logic;
};

SyncCase boardRowCase(const char *name, std::function<QJsonObject(EditsFixture &)> server,
    std::function<void(BoardLogic &)> edit, std::function<void(EditsFixture &)> check)
{
    SyncCase row;
    row.name = name;
    row.arrange = arrangeBoardRows;
    row.server = std::move(server);
    // The board read the records when it showed them; its edit's first block reads them again.
    row.skip = 0;
    row.arrives = SyncBetweenReadAndWrite::Arrives::InASyncRun;
    // arm is called only after the board has loaded and shown the records, so the server change
    // meets the edit and not the display.
    row.act = [edit](EditsFixture &f, const std::function<void()> &arm) {
        BoardOnScreen board(f);
        arm();
        edit(*board);
        // Waits for the edit's writes before the row's checks read storage.
        board.idle();
        EXPECT_TRUE(board.errors.isEmpty()) << board.errors.join(QLatin1Char(' ')).toStdString();
    };
    row.check = std::move(check);
    return row;
}

// The card panel showing card C, its writes waited for.
class CardPanelOnScreen
{
public:
    explicit CardPanelOnScreen(EditsFixture &f)
    {
        CardPanelServices services;
        services.queue = f.queue.get();
        services.folder = f.folder.get();
        services.clock = &f.clock;
        services.login = [] { return QString::fromLatin1(EditsFixture::kMe); };
        // Each sync request is counted; act takes the first one as the sign that the panel's write
        // has finished.
        services.startSync = [this](bool) { ++syncs; };
        m_panel = std::make_unique<CardPanelController>(std::move(services));
        m_panel->showCard(QStringLiteral("C"));
        // Waits until the panel has loaded and holds a card, then drains events so nothing from
        // loading is still pending when arm is called.
        EXPECT_TRUE(waitUntil([&] { return m_panel->isLoaded() && m_panel->card(); }));
        drainEvents();
    }
    CardPanelController &operator*() { return *m_panel; }
    int syncs = 0;

private:
    std::unique_ptr<CardPanelController> m_panel;
};

SyncCase cardPanelCase(const char *name, std::function<void(CardPanelController &)> edit,
    std::function<bool(EditsFixture &)> written)
{
    SyncCase row;
    row.name = name;
    row.arrange = arrangeBoardRows;
    // Every panel row uses the same server change: a new comment on card C.
    row.server = [](EditsFixture &f) { return cardCommentChange(f, QStringLiteral("C")); };
    row.skip = 0;
    row.arrives = SyncBetweenReadAndWrite::Arrives::InASyncRun;
    row.act = [edit](EditsFixture &f, const std::function<void()> &arm) {
        CardPanelOnScreen panel(f);
        arm();
        edit(*panel);
        // The write is done when it asked for its sync.
        EXPECT_TRUE(waitUntil([&] { return panel.syncs > 0; }));
        drainEvents();
    };
    // Checks both the panel's own field, through written, and that the server's comment survived.
    row.check = [written](EditsFixture &f) {
        EXPECT_TRUE(written(f));
        EXPECT_EQ(storedValue(f, QStringLiteral("select comment from Cards where uid = 'C'")).toString(), kCardServerComment);
    };
    return row;
}

} // namespace

std::vector<SyncCase> boardSyncCases()
{
    const auto cardKeepsServerComment = [](EditsFixture &f, const QString &card) {
        EXPECT_EQ(storedValue(f, QStringLiteral("select comment from Cards where uid = '%1'").arg(card)).toString(),
            kCardServerComment);
    };
    return {
        boardRowCase(
            "board moves a card to another column",
            [](EditsFixture &f) { return cardCommentChange(f, QStringLiteral("C")); },
            [](BoardLogic &l) {
                // Builds drag data for C from S1, begins the drag, drops it at index 0 of S2 and
                // ends the drag, in the order a real drag and drop takes.
                std::unique_ptr<QMimeData> data(l.cardDragData(QStringLiteral("S1"), { QStringLiteral("C") }));
                ASSERT_TRUE(data && l.beginCardDrag(QStringLiteral("S1"), { QStringLiteral("C") }));
                EXPECT_TRUE(l.dropCards(QStringLiteral("S2"), 0, data.get()));
                l.endCardDrag();
            },
            [cardKeepsServerComment](EditsFixture &f) {
                EXPECT_EQ(storedValue(f, QStringLiteral("select stage from Cards where uid = 'C'")).toString(), "S2");
                cardKeepsServerComment(f, QStringLiteral("C"));
            }),
        boardRowCase(
            "board returns a card from the archive",
            [](EditsFixture &f) { return cardCommentChange(f, QStringLiteral("W")); },
            [](BoardLogic &l) {
                l.setShowArchive();
                EXPECT_TRUE(l.cardGetFromArchive(QStringLiteral("W")));
            },
            [cardKeepsServerComment](EditsFixture &f) {
                // Returned from the archive, W has a null stage, which reads as an invalid
                // QVariant.
                EXPECT_FALSE(storedValue(f, QStringLiteral("select stage from Cards where uid = 'W'")).isValid());
                cardKeepsServerComment(f, QStringLiteral("W"));
            }),
        boardRowCase(
            "board shows the cards' dates",
            [](EditsFixture &f) {
                // This row changes the board's own name on the server, not a card, while the edit
                // sets the board's show-date flag.
                return recordChange(f, QStringLiteral("boards"), QStringLiteral("Boards"),
                    QStringLiteral("B"), QStringLiteral("Name"), kServerBoardName,
                    QStringLiteral("usn_name"), QStringLiteral("nameUsn"));
            },
            [](BoardLogic &l) { EXPECT_TRUE(l.setShowDateBoard()); },
            [](EditsFixture &f) {
                EXPECT_EQ(storedValue(f, QStringLiteral("select showDate from Boards where uid = 'B'")).toInt(), 1);
                EXPECT_EQ(storedValue(f, QStringLiteral("select name from Boards where uid = 'B'")).toString(),
                    kServerBoardName);
            }),
        // A deletion keeps only the user's change: the server's change to the deleted card,
        // landing right after the deletion's block, does not bring it back.
        [] {
            SyncCase row = boardRowCase(
                "board deletes a card",
                [](EditsFixture &) {
                    // The whole card, as a sync brings it.
                    QJsonObject card = serverCard(
                        QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("60"));
                    card.insert(QStringLiteral("Stage"), QStringLiteral("S1"));
                    card.insert(QStringLiteral("Comment"), kCardServerComment);
                    card.insert(QStringLiteral("usn_comment"), QStringLiteral("50"));
                    return QJsonObject {
                        { "cards", QJsonObject { { "list_add_objects", QJsonArray { card } } } },
                        { "str_order", 1 }
                    };
                },
                [](BoardLogic &l) { EXPECT_TRUE(l.removeCard(QStringLiteral("C"))); },
                [](EditsFixture &f) {
                    // The card's row is gone from Cards.
                    EXPECT_EQ(
                        storedValue(f, QStringLiteral("select count(*) from Cards where uid = 'C'"))
                            .toInt(),
                        0);
                    // A CardRem record for C is present.
                    EXPECT_EQ(storedValue(
                                  f, QStringLiteral("select count(*) from CardRem where uid = 'C'"))
                                  .toInt(),
                        1);
                    // A board loaded after the sync no longer lists C.
                    BoardOnScreen board(f);
                    EXPECT_FALSE((*board).cardUids().contains(QStringLiteral("C")));
                });
            // A skip of 1, where the other rows use 0, moves the server change past one more
            // block, so it lands after the deletion's block.
            row.skip = 1;
            return row;
        }(),
        cardPanelCase(
            "card panel stores the title",
            [](CardPanelController &c) {
                // The title is typed and then committed; the check expects the committed title in
                // storage.
                c.typeTitle(QStringLiteral("Typed title"));
                c.commitTitle(QStringLiteral("Typed title"));
            },
            [](EditsFixture &f) {
                return storedValue(f, QStringLiteral("select name from Cards where uid = 'C'")).toString()
                    == QLatin1String("Typed title");
            }),
        cardPanelCase(
            "card panel stores the amount",
            [](CardPanelController &c) { c.setCostFromEntry(QStringLiteral("12")); },
            [](EditsFixture &f) {
                // An entry of "12" is stored as 1200, a factor of 100.
                return storedValue(f, QStringLiteral("select cost from Cards where uid = 'C'")).toString()
                    == QLatin1String("1200");
            }),
        cardPanelCase(
            "card panel archives the card with the title typed",
            [](CardPanelController &c) {
                c.typeTitle(QStringLiteral("Typed title"));
                // The title is only typed, not committed, before archiving; the check expects the
                // typed title stored along with the SuccessStage.
                c.moveToArchive(true);
            },
            [](EditsFixture &f) {
                return storedValue(f, QStringLiteral("select stage from Cards where uid = 'C'")).toString()
                        == QLatin1String("SuccessStage")
                    && storedValue(f, QStringLiteral("select name from Cards where uid = 'C'")).toString()
                        == QLatin1String("Typed title");
            }),
    };
}

} // namespace velmora::test

