// The board screen as the user meets it: columns laid out from the viewport, typing titles,
// clicks on cards and their menus, the wheel, drags that pause the sync, and the pictures.

#include "BoardFixture.h"

#include "Controls/KeptEditsBar.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDWrappingTextField.h"
#include "Controls/TextFieldItemEditor.h"
#include "Controls/Palette.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Boards/BoardColumnsView.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/CardCellDelegate.h"
#include "ViewControllers/Boards/SDAddStageInBoardItem.h"
#include "ViewControllers/Boards/StageCardsModel.h"
#include "ViewControllers/Boards/StageCardsTableView.h"

#include "support/MenuFit.h"
#include "support/OtherProgram.h"
#include "support/ScreenshotHarness.h"

#include <QAbstractItemModelTester>
#include <QCursor>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

struct OpenedMenu
{
    QList<menuItem> items;
    QPointer<QWidget> sender;
    std::optional<QPoint> at;
};

class BoardScreen : public BoardFixture
{
protected:
    std::unique_ptr<BoardsMVC> makeScreen(const QString &board, QSize size = QSize(1000, 600),
        std::unique_ptr<BoardTextMeasurer> measurer = std::make_unique<FakeBoardMeasurer>())
    {
        auto screen = std::make_unique<BoardsMVC>(services(), nullptr, std::move(measurer));
        screen->setAnimated(false);
        screen->openMenu = [this](const QList<menuItem> &items, QWidget *sender, std::optional<QPoint> at) {
            menus.push_back({ items, sender, at });
        };
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->resize(size);
        screen->show();
        screen->setBoardUid(board);
        EXPECT_TRUE(settle(screen->logic()));
        QApplication::processEvents();
        return screen;
    }

    // Board B of mine: Unsorted u; S1 c1, c2; S2 c3; S3 empty.
    void smallBoard()
    {
        addBoard(QStringLiteral("B"));
        for (int i = 1; i <= 3; ++i)
            addStage(QStringLiteral("S%1").arg(i), QStringLiteral("B"), i, i == 2 ? QVariant() : QVariant(QString()));
        addCard(QStringLiteral("u"), QStringLiteral("B"), QVariant(), 1);
        addCard(QStringLiteral("c1"), QStringLiteral("B"), QStringLiteral("S1"), 10);
        addCard(QStringLiteral("c2"), QStringLiteral("B"), QStringLiteral("S1"), 20);
        addCard(QStringLiteral("c3"), QStringLiteral("B"), QStringLiteral("S2"), 30);
    }

    // The stages' names refused while another program holds the database are kept and tried
    // again every few tens of milliseconds (the board's writes wait 200 ms for its lock), and
    // listed by the strip; for the boards made from now on.
    void keepRefusedNames()
    {
        ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 200")).toInt(), 200);
        kept = std::make_unique<KeptEdits>(&drain);
        kept->setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
        bar = std::make_unique<KeptEditsBar>(*kept);
        keptEdits = kept.get();
    }
    void TearDown() override
    {
        keptEdits = nullptr;
        bar.reset();
        kept.reset();
        BoardFixture::TearDown();
    }

    // Opens the title of a new stage (`added`) or of S1 for naming; the stage's uid.
    static QString openStageTitle(BoardsMVC &screen, bool added)
    {
        if (!added) {
            EXPECT_TRUE(screen.logic().setStagetitle(QStringLiteral("S1")));
            return QStringLiteral("S1");
        }
        QTest::mouseClick(screen.addStageItem()->b_addStage(), Qt::LeftButton);
        return screen.logic().editingStage().value_or(QString());
    }
    // Types `typed` over the open title of the stage `uid`, then Return.
    static void nameStage(BoardsMVC &screen, const QString &uid, const QString &typed)
    {
        SDStagesItemCV *column = screen.column(uid);
        MSDWrappingTextField *field = column ? column->titleField() : nullptr;
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::vector<OpenedMenu> menus;
    WriteDrain drain;
    std::unique_ptr<KeptEdits> kept;
    std::unique_ptr<KeptEditsBar> bar;
};

// A drag entering `target`, moving and dropping at `at`, as the window system delivers it
// (a drop goes to the widget that accepted the entering drag). Whether the drop was taken.
bool dragInto(QWidget *target, QPointF at, const QMimeData *data)
{
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

QPoint centerOfRow(StageCardsTableView &table, int row)
{
    return table.visualRect(table.model()->index(row, 0)).center();
}

} // namespace

TEST_F(BoardScreen, ColumnsFollowTheViewportOnEveryResize)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    const QList<SDStagesItemCV *> columns = screen->columns();
    ASSERT_EQ(columns.size(), 4);
    for (const QSize size : { QSize(1000, 600), QSize(1400, 900), QSize(700, 420) }) {
        SCOPED_TRACE(size.height());
        screen->resize(size);
        QApplication::processEvents();
        const int viewport = screen->collectionView()->viewport()->height();
        for (int i = 0; i < columns.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(columns[i]->geometry(), QRect(12 + i * 275, 0, 270, viewport - 40));
            EXPECT_LE(columns[i]->mainViewHeight(), viewport - 40);
        }
        EXPECT_EQ(screen->addStageItem()->geometry(), QRect(12 + 4 * 275, 0, 270, viewport - 40));
        EXPECT_TRUE(screen->addStageItem()->isVisible());
    }
    // The card count and the colours: the palette's for an empty colour, none for none.
    EXPECT_EQ(columns[1]->l_cardsCount()->text(), SDLoc::STR_BOARD_CARDS() + QStringLiteral(": 2"));
    EXPECT_EQ(columns[1]->bodyColor(), std::optional<QColor>(Palette::backgroundStages()));
    EXPECT_EQ(columns[2]->bodyColor(), std::nullopt);
    EXPECT_FALSE(columns[0]->b_addCard()->isVisible()) << "Unsorted has no add-card strip";
    EXPECT_TRUE(columns[1]->b_addCard()->isVisible());
    QAbstractItemModelTester tester(columns[1]->model(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // A writer sees no add-stage item and no stage commands.
    exec(QStringLiteral("update Boards set creatorIsCurrentUser = 0, writes = 'me@x.com'"));
    screen->recreateBoard();
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_FALSE(screen->addStageItem()->isVisible());
    EXPECT_FALSE(screen->columns()[1]->b_mainMenuStage()->isEnabled());
    EXPECT_FALSE(screen->columns()[1]->b_addCard()->isEnabled());
}

// The add-card strip's label reads against the column under the pointer and pressed, as at
// rest: the style's light hover panel once hid the white label.
TEST_F(BoardScreen, TheAddCardLabelReadsInEveryPointerState)
{
    smallBoard();
    exec(QStringLiteral("update Stages set color = '#1E88E5' where uid = 'S1'"));
    auto screen = makeScreen(QStringLiteral("B"));
    SDStagesItemCV *column = screen->columns().at(1);
    QToolButton *add = column->b_addCard();
    const QRect label = QRect(add->mapTo(column, QPoint(0, 0)), add->size()).marginsRemoved({ 4, 3, 4, 3 });
    for (const Pointer pointer : { Pointer::Away, Pointer::Over, Pointer::Pressing }) {
        SCOPED_TRACE(int(pointer));
        pointAt(*add, pointer);
        QApplication::processEvents();
        const QImage image = column->grab().toImage();
        EXPECT_GE(labelContrast(image, label), 1.5);
    }
    pointAt(*add, Pointer::Away);
}

TEST_F(BoardScreen, ALinkedCardShowsOnceItsBoardIsOnScreen)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    // A board whose card lies in the last column, out of view.
    addBoard(QStringLiteral("N"));
    for (int i = 1; i <= 6; ++i)
        addStage(QStringLiteral("N%1").arg(i), QStringLiteral("N"), 8 + i);
    addCard(QStringLiteral("n6"), QStringLiteral("N"), QStringLiteral("N6"), 90);
    // As a link does: open the card's board, then show the card.
    bool cellShown = false;
    screen->setBoardUid(QStringLiteral("N"));
    screen->whenLoaded([&] {
        SDStagesItemCV *column = screen->column(QStringLiteral("N6"));
        cellShown = column && column->model()->rowOf(QStringLiteral("n6")).has_value();
    });
    EXPECT_FALSE(cellShown);
    ASSERT_TRUE(waitUntil([&] { return cellShown; }));
    bool again = false;
    screen->whenLoaded([&] { again = true; });
    EXPECT_TRUE(waitUntil([&] { return again; })) << "a board already on screen runs it too";
}

// A new card's title is typed in its row, in the table's item editor: Return and leaving the
// field store the card with its title, Escape and blanks drop it.
TEST_F(BoardScreen, ANewCardsTitleIsTypedInItsRow)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    // An active window of the offscreen platform, so the field takes and loses the focus.
    screen->hide();
    screen->setAttribute(Qt::WA_DontShowOnScreen, false);
    screen->show();
    QApplication::setActiveWindow(screen.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    SDStagesItemCV *s3 = screen->column(QStringLiteral("S3"));
    ASSERT_TRUE(s3);
    using End = std::function<void(SDStagesItemCV &)>;
    const End pressReturn = [](SDStagesItemCV &c) { QTest::keyClick(c.cardTitleField(), Qt::Key_Return); };
    struct Case
    {
        const char *name;
        QString typed;
        End end;
        bool stored;
    };
    const Case cases[] = {
        { "Return stores", QStringLiteral("Plan the launch"), pressReturn, true },
        { "Enter stores", QStringLiteral("Book the hall"),
            [](SDStagesItemCV &c) { QTest::keyClick(c.cardTitleField(), Qt::Key_Enter); }, true },
        { "leaving the field stores", QStringLiteral("Call the printer"),
            [](SDStagesItemCV &c) { c.tableView()->setFocus(Qt::MouseFocusReason); }, true },
        { "Escape drops", QStringLiteral("Never mind"),
            [](SDStagesItemCV &c) { QTest::keyClick(c.cardTitleField(), Qt::Key_Escape); }, false },
        { "blanks drop", QStringLiteral("   "), pressReturn, false },
    };
    int rows = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(s3->b_addCard(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s3->cardTitleField() && s3->cardTitleField()->hasFocus(); }));
        EXPECT_EQ(s3->model()->rowCount(), rows + 1);
        // The card counts once it is named.
        EXPECT_EQ(s3->l_cardsCount()->text(), SDLoc::STR_BOARD_CARDS() + QStringLiteral(": %1").arg(rows));
        QTest::keyClicks(s3->cardTitleField(), c.typed);
        c.end(*s3);
        ASSERT_TRUE(waitUntil([&] { return !screen->logic().cardTitleEditing(); }));
        ASSERT_TRUE(settle(screen->logic()));
        rows += c.stored ? 1 : 0;
        EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where name = ? and stage = 'S3'"),
                      { c.typed }).toInt(),
            c.stored ? 1 : 0);
        EXPECT_EQ(s3->model()->rowCount(), rows);
        EXPECT_EQ(s3->l_cardsCount()->text(), SDLoc::STR_BOARD_CARDS() + QStringLiteral(": %1").arg(rows));
        EXPECT_FALSE(s3->cardTitleEditor());
    }

    // The row grows with a title that takes a second line, and the column with it; a refresh of
    // the column while the title is typed keeps the text.
    QTest::mouseClick(s3->b_addCard(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s3->cardTitleField() && s3->cardTitleField()->hasFocus(); }));
    const int row = rows;
    const qreal oneLine = s3->model()->rows()[size_t(row)].height;
    const int body = s3->mainViewHeight();
    QTest::keyClicks(s3->cardTitleField(), QStringLiteral("Write to every speaker about the"));
    EXPECT_EQ(s3->model()->rows()[size_t(row)].height, oneLine + 16);
    EXPECT_EQ(s3->mainViewHeight(), body + 16);
    EXPECT_EQ(s3->tableView()->visualRect(s3->model()->index(row, 0)).height(), int(std::ceil(oneLine)) + 16 + 10);
    s3->refresh();
    ASSERT_TRUE(s3->cardTitleField());
    EXPECT_EQ(s3->cardTitleField()->text(), "Write to every speaker about the");
    EXPECT_EQ(s3->model()->rows()[size_t(row)].height, oneLine + 16);
    QTest::keyClick(s3->cardTitleField(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(s3->cardTitleField(), QStringLiteral(" hall"));
    QTest::keyClick(s3->cardTitleField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !screen->logic().cardTitleEditing(); }));
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where name = ?"),
                  { QStringLiteral("Write to every speaker about the hall") }).toInt(),
        1);
}

// A title typed on the board and left by a click in the navigator is stored on the board it was
// typed on. The navigator selects on the press, before the field's own end reaches the board,
// and choosing another board (or a task list) clears what the board shows.
TEST_F(BoardScreen, TitlesTypedBeforeAnotherBoardIsChosenAreStored)
{
    smallBoard();
    addBoard(QStringLiteral("B2"));
    // The main window's two panes: the navigator's stand-in, a list that shows the board of the
    // row chosen (none for a task list) as the navigator does, and the board screen.
    QWidget window;
    window.resize(1200, 600);
    auto *layout = new QHBoxLayout(&window);
    auto *navigator = new QListWidget(&window);
    navigator->addItems({ QStringLiteral("B"), QStringLiteral("B2"), QStringLiteral("Today") });
    auto *screen = new BoardsMVC(services(), &window, std::make_unique<FakeBoardMeasurer>());
    screen->setAnimated(false);
    layout->addWidget(navigator);
    layout->addWidget(screen, 1);
    QObject::connect(navigator, &QListWidget::currentTextChanged, screen, [screen](const QString &row) {
        screen->setBoardUid(row.startsWith(QLatin1Char('B')) ? std::optional<QString>(row) : std::nullopt);
    });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto choose = [&](const QString &row) {
        const QList<QListWidgetItem *> found = navigator->findItems(row, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {},
            navigator->visualItemRect(found.front()).center());
    };

    struct Row
    {
        const char *name;
        QString chosen; // the navigator row clicked while the title is typed
        bool stage; // a stage's new name, else a new card's title
    };
    const Row rows[] = {
        { "a new card, then another board", QStringLiteral("B2"), false },
        { "a new card, then a task list", QStringLiteral("Today"), false },
        { "a stage renamed, then another board", QStringLiteral("B2"), true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        choose(QStringLiteral("B"));
        ASSERT_TRUE(settle(screen->logic()));
        drainEvents();
        ASSERT_TRUE(screen->column(QStringLiteral("S3")));
        const QString typed = QStringLiteral("Typed before choosing ") + row.chosen;
        MSDWrappingTextField *field = nullptr;
        if (row.stage) {
            SDStagesItemCV *s1 = screen->column(QStringLiteral("S1"));
            ASSERT_TRUE(screen->logic().setStagetitle(QStringLiteral("S1")));
            ASSERT_TRUE(waitUntil([&] { return s1->titleField() && s1->titleField()->hasFocus(); }));
            field = s1->titleField();
            field->selectAll();
        } else {
            SDStagesItemCV *s3 = screen->column(QStringLiteral("S3"));
            QTest::mouseClick(s3->b_addCard(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return s3->cardTitleField() && s3->cardTitleField()->hasFocus(); }));
            field = s3->cardTitleField();
        }
        QTest::keyClicks(field, typed);
        choose(row.chosen);
        ASSERT_TRUE(settle(screen->logic()));
        drainEvents();
        ASSERT_TRUE(settle(screen->logic()));
        if (row.stage) {
            EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")).toString(), typed);
        } else {
            EXPECT_EQ(value(QStringLiteral("select count(*) from Cards where name = ? and board = 'B' "
                                           "and stage = 'S3'"), { typed }).toInt(),
                1);
        }
        EXPECT_EQ(screen->logic().boardUid(),
            row.chosen.startsWith(QLatin1Char('B')) ? std::optional<QString>(row.chosen) : std::nullopt);
    }
    EXPECT_TRUE(errors.isEmpty());
}

// A long card list scrolls by its slim bar: the handle is painted over the column's colour at
// the top, and a click below it goes a page down.
TEST_F(BoardScreen, ALongCardListScrollsByItsSlimBar)
{
    addBoard(QStringLiteral("L"));
    addStage(QStringLiteral("L1"), QStringLiteral("L"), 1);
    for (int i = 0; i < 30; ++i)
        addCard(QStringLiteral("l%1").arg(i), QStringLiteral("L"), QStringLiteral("L1"), i + 1);
    const QSize size(800, 500);
    auto screen = makeScreen(QStringLiteral("L"), size);
    QScrollBar *bar = screen->column(QStringLiteral("L1"))->tableView()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    const QImage image = renderWidget(*screen, size);
    const QPoint handle = bar->mapTo(screen.get(), QPoint(bar->width() / 2, 12));
    const QPoint page = bar->mapTo(screen.get(), QPoint(bar->width() / 2, bar->height() - 6));
    EXPECT_LT(pixelAt(image, handle).lightness() + 20, pixelAt(image, page).lightness());
    EXPECT_EQ(pixelAt(image, page), Palette::backgroundStages()) << "no groove over the column";

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 6));
    EXPECT_EQ(bar->value(), std::min(bar->pageStep(), bar->maximum()));

    const Screenshots shots = writeScreenshots(QStringLiteral("board"), QStringLiteral("view"),
        QStringLiteral("long-list"), size, [&] { return makeScreen(QStringLiteral("L"), size); });
    EXPECT_FALSE(shots.ru.isNull());
}

// A column widget serves one stage after another (a colour change, a column kept from the board
// shown before): its header takes the look of each stage it shows, white on dark colours and
// dark on light ones, never the look of the stage it showed before.
TEST_F(BoardScreen, AColumnsHeaderTakesTheLookOfEachStageItShows)
{
    addBoard(QStringLiteral("DK"));
    addStage(QStringLiteral("K1"), QStringLiteral("DK"), 1, QStringLiteral("#1E88E5"));
    addBoard(QStringLiteral("LT"));
    addStage(QStringLiteral("T1"), QStringLiteral("LT"), 2, QStringLiteral("#FFF59D"));
    addBoard(QStringLiteral("E")); // no stages: its columns wait for the next board
    auto screen = makeScreen(QStringLiteral("DK"));
    const QPointer<SDStagesItemCV> widget = screen->columns().value(0);
    ASSERT_TRUE(widget);
    struct Step
    {
        const char *name;
        QString board;
        QString recolour; // the shown stage's new colour, stored before the board is shown
        bool whiteHeader;
    };
    const Step steps[] = {
        { "dark stage", QStringLiteral("DK"), QString(), true },
        { "light stage in the column of a dark one", QStringLiteral("LT"), QString(), false },
        { "dark stage in the column of a light one", QStringLiteral("DK"), QString(), true },
        { "the stage turns light", QStringLiteral("DK"), QStringLiteral("#F1F8E9"), false },
        { "and dark again", QStringLiteral("DK"), QStringLiteral("#263238"), true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.recolour.isEmpty())
            exec(QStringLiteral("update Stages set color = ? where boardUid = ?"),
                { step.recolour, step.board });
        if (screen->boardUid() != step.board) {
            // By way of the board without stages, so the one column widget serves the next.
            screen->setBoardUid(QStringLiteral("E"));
            ASSERT_TRUE(settle(screen->logic()));
            screen->setBoardUid(step.board);
        } else {
            screen->recreateBoard();
        }
        ASSERT_TRUE(settle(screen->logic()));
        QApplication::processEvents();
        SDStagesItemCV *column = screen->columns().value(0);
        ASSERT_EQ(column, widget.data()) << "the column widget is used again";
        EXPECT_EQ(column->l_stageTitle()->palette().color(QPalette::WindowText),
            step.whiteHeader ? QColor(Qt::white) : BoardLook::titleText());
        QToolButton *add = column->b_addCard();
        const QRect label
            = QRect(add->mapTo(column, QPoint(0, 0)), add->size()).marginsRemoved({ 4, 3, 4, 3 });
        EXPECT_GE(labelContrast(column->grab().toImage(), label), 1.5);
    }
}

// The board's own bar is the card lists' slim handle over the background: no shaded groove
// across the board's width.
TEST_F(BoardScreen, AWideBoardScrollsByItsSlimBar)
{
    addBoard(QStringLiteral("W"));
    for (int i = 1; i <= 8; ++i)
        addStage(QStringLiteral("W%1").arg(i), QStringLiteral("W"), i);
    const QSize size(800, 500);
    auto screen = makeScreen(QStringLiteral("W"), size);
    QScrollBar *bar = screen->collectionView()->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    const QImage image = renderWidget(*screen, size);
    const int middle = bar->height() / 2;
    const QPoint handle = bar->mapTo(screen.get(), QPoint(12, middle));
    const QPoint page = bar->mapTo(screen.get(), QPoint(bar->width() - 6, middle));
    // Below the columns, above the bar: what the board lies on. The bar shows the board's whole
    // width as a light groove, the handle dark on it, so a user sees that more columns lie
    // beyond the window's edge.
    const QPoint ground = bar->mapTo(screen.get(), QPoint(bar->width() - 6, -10));
    EXPECT_LT(pixelAt(image, page).lightness() + 5, pixelAt(image, ground).lightness()) << "a groove";
    EXPECT_LT(pixelAt(image, handle).lightness() + 60, pixelAt(image, page).lightness());
    EXPECT_GE(bar->height(), 14);

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 6, middle));
    EXPECT_EQ(bar->value(), std::min(bar->pageStep(), bar->maximum()));
}

TEST_F(BoardScreen, TitlesAreTypedInPlace)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));

    // A new stage from the add-stage item, named with Return.
    QTest::mouseClick(screen->addStageItem()->b_addStage(), Qt::LeftButton);
    const std::optional<QString> added = screen->logic().editingStage();
    ASSERT_TRUE(added);
    SDStagesItemCV *column = screen->column(*added);
    ASSERT_TRUE(column && column->titleField());
    QTest::keyClicks(column->titleField(), QStringLiteral("Release"));
    QTest::keyClick(column->titleField(), Qt::Key_Return);
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = ?"), { *added }).toString(),
        "Release");
    EXPECT_EQ(screen->column(*added)->l_stageTitle()->text(), "Release");

    // A long title is typed on as many lines as it takes, the header and the column growing
    // with each line as it is typed (29 characters to a line here).
    SDStagesItemCV *s1 = screen->column(QStringLiteral("S1"));
    const int oneLine = s1->titleHeight();
    const int body = s1->mainViewHeight();
    screen->logic().setStagetitle(QStringLiteral("S1"));
    ASSERT_TRUE(s1->titleField());
    s1->titleField()->selectAll();
    QTest::keyClicks(s1->titleField(), QStringLiteral("Waiting for the client's answer"));
    EXPECT_EQ(s1->titleHeight(), 2 * oneLine);
    EXPECT_EQ(s1->mainViewHeight(), body + oneLine);
    EXPECT_GE(s1->titleField()->height(), s1->titleField()->heightForWidth(s1->titleField()->width()));
    EXPECT_GT(s1->titleField()->height(), 2 * oneLine) << "both lines show while typing";
    QTest::keyClicks(s1->titleField(), QStringLiteral(" about the stand at the fair"));
    EXPECT_EQ(s1->titleHeight(), 3 * oneLine);
    QTest::keyClick(s1->titleField(), Qt::Key_Return);
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")).toString(),
        "Waiting for the client's answer about the stand at the fair");
    EXPECT_EQ(s1->titleHeight(), 3 * oneLine);
    EXPECT_EQ(s1->mainViewHeight(), body + 2 * oneLine);
}

// A stage title opened for renaming while a sync renames the stage: the field shows the sync's
// name until the user types; left as it was (Return, or typed back to what it showed), it writes
// nothing and the sync's name stays; what the user types goes on from the sync's name.
TEST_F(BoardScreen, AStageTitleIsWrittenOnlyWhenTheUserChangedIt)
{
    struct Row
    {
        const char *name;
        QString typed; // keys typed after the field opened; "\b" is Backspace
        QString stored;
    };
    const Row rows[] = {
        { "Return at once", QString(), QStringLiteral("Renamed by a sync") },
        { "typed, then typed back", QStringLiteral("x\b"), QStringLiteral("Renamed by a sync") },
        { "typed", QStringLiteral(" for now"), QStringLiteral("Renamed by a sync for now") },
    };
    smallBoard();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("update Stages set name = 'Doing' where uid = 'S1'"));
        auto screen = makeScreen(QStringLiteral("B"));
        SDStagesItemCV *s1 = screen->column(QStringLiteral("S1"));
        ASSERT_TRUE(screen->logic().setStagetitle(QStringLiteral("S1")));
        ASSERT_TRUE(s1->titleField());
        MSDWrappingTextField *field = s1->titleField();
        ASSERT_EQ(field->text(), QStringLiteral("Doing"));
        exec(QStringLiteral("update Stages set name = 'Renamed by a sync' where uid = 'S1'"));
        screen->recreateBoard();
        ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("Renamed by a sync"); }))
            << "the field never showed the sync's name";
        QTest::keyClick(field, Qt::Key_End);
        for (const QChar key : row.typed) {
            if (key == QLatin1Char('\b'))
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, QString(key));
        }
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(settle(screen->logic()));
        drainEvents();
        ASSERT_TRUE(settle(screen->logic()));
        EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = 'S1'")).toString(), row.stored);
        EXPECT_EQ(screen->column(QStringLiteral("S1"))->l_stageTitle()->text(), row.stored);
    }
    EXPECT_TRUE(errors.isEmpty());
}

// A stage's name refused while another program holds the database (a new stage named, a stage
// renamed) is kept: listed by the kept edits' strip without a dialog while the board shows the
// kept name on its stage (a new stage shows once stored), then stored once the other program lets
// go, and the board shows it and is synced. A renamed stage's title opened again, emptied and
// ended is put back: a blank name is never written, and the kept one stays, shown and stored.
TEST_F(BoardScreen, AStageNameRefusedByAHeldDatabaseIsKeptAndStoredOnceItIsFree)
{
    struct Row
    {
        const char *name;
        bool added; // a new stage; else S1 renamed
        QString typed;
        bool emptiedAfter = false;
    };
    const Row rows[] = {
        { "a new stage", true, QStringLiteral("Release") },
        { "a stage renamed", false, QStringLiteral("Waiting for the client") },
        { "a stage renamed, then its title emptied", false, QStringLiteral("Waiting for Ann"),
            true },
    };
    smallBoard();
    keepRefusedNames();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = makeScreen(QStringLiteral("B"));
        const QString storedS1 = value(QStringLiteral("select name from Stages where uid = 'S1'")).toString();
        OtherProgram other(queue->path());
        ASSERT_TRUE(other.hold());
        const QString uid = openStageTitle(*screen, row.added);
        ASSERT_FALSE(uid.isEmpty());
        nameStage(*screen, uid, row.typed);

        ASSERT_TRUE(waitUntil([&] { return kept->edits().size() == 1; }));
        const QString what = KeptEdits::describe(SDLoc::STR_KEPT_STAGE_TITLE(), row.typed);
        EXPECT_EQ(kept->edits().front().what, what);
        EXPECT_EQ(kept->edits().front().reason, SDLocalization::text("STR_DATABASE_REASON_BUSY"));
        ASSERT_FALSE(bar->texts().isEmpty());
        EXPECT_TRUE(bar->texts().front().contains(what)) << bar->texts().front().toStdString();
        ASSERT_TRUE(settle(screen->logic()));
        EXPECT_TRUE(errors.isEmpty()) << "told by the strip, not a dialog";
        // The board shows the kept name meanwhile; nothing of a new stage is stored yet.
        if (row.added)
            EXPECT_FALSE(screen->column(uid));
        else
            EXPECT_EQ(screen->column(uid)->l_stageTitle()->text(), row.typed);
        if (row.emptiedAfter) {
            ASSERT_TRUE(screen->logic().setStagetitle(uid));
            MSDWrappingTextField *field = screen->column(uid)->titleField();
            ASSERT_TRUE(field);
            EXPECT_EQ(field->text(), row.typed);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClick(field, Qt::Key_Return);
            ASSERT_TRUE(settle(screen->logic()));
            drainEvents();
            ASSERT_EQ(kept->edits().size(), 1u) << "the kept name went with the emptied one";
            EXPECT_EQ(kept->edits().front().what, what);
            ASSERT_TRUE(screen->column(uid));
            EXPECT_EQ(screen->column(uid)->l_stageTitle()->text(), row.typed);
        }
        EXPECT_EQ(
            value(QStringLiteral("select name from Stages where uid = 'S1'")).toString(), storedS1);
        const int syncsBefore = syncs;

        ASSERT_TRUE(other.release());
        ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
        ASSERT_TRUE(waitUntil([&] {
            return screen->column(uid) && screen->column(uid)->l_stageTitle()->text() == row.typed;
        }));
        EXPECT_EQ(value(QStringLiteral("select name from Stages where uid = ?"), { uid }).toString(),
            row.typed);
        EXPECT_EQ(value(QStringLiteral("select boardUid from Stages where uid = ?"), { uid }).toString(),
            QStringLiteral("B"));
        EXPECT_GT(syncs, syncsBefore);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(errors.isEmpty());
        ASSERT_TRUE(settle(screen->logic()));
    }
}

// A stage named "A" while another program holds the database, then "B" before the first
// write has met the lock's end, the lock ending between the two: "A" is refused and "B" stored,
// and "B" stays, on a stored stage and on a new one alike. The refused "A", older than "B", is
// neither kept to be written over it nor told.
TEST_F(BoardScreen, AStageNamedTwiceAcrossTheEndOfAHeldDatabaseKeepsTheNewerName)
{
    struct Row
    {
        const char *name;
        bool added; // a new stage; else S1 renamed
    };
    const Row rows[] = {
        { "a stage renamed", false },
        { "a new stage", true },
    };
    smallBoard();
    keepRefusedNames();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto screen = makeScreen(QStringLiteral("B"));
        OtherProgram other(queue->path());
        ASSERT_TRUE(other.hold());
        const QString uid = openStageTitle(*screen, row.added);
        ASSERT_FALSE(uid.isEmpty());
        // The lock ends once "A" has been refused, before "B" is tried: just before the block
        // that follows "A"'s on the thread that wrote "A".
        queue->runBeforeBlockForTesting(
            0,
            [&] {
                const std::thread::id writer = std::this_thread::get_id();
                queue->runBeforeBlockForTesting(
                    0, [&] { EXPECT_TRUE(other.release()); },
                    [writer] { return std::this_thread::get_id() == writer; });
            },
            [] { return QThread::currentThread() != qApp->thread(); });
        nameStage(*screen, uid, QStringLiteral("A"));
        // Named again at once: "A" is still waiting for the lock.
        ASSERT_TRUE(screen->logic().setStagetitle(uid));
        nameStage(*screen, uid, QStringLiteral("B"));

        ASSERT_TRUE(settle(screen->logic()));
        ASSERT_TRUE(waitUntil([&] { return kept->isEmpty() && kept->idle(); }));
        drainEvents();
        ASSERT_TRUE(settle(screen->logic()));
        EXPECT_EQ(
            value(QStringLiteral("select name from Stages where uid = ?"), { uid }).toString(),
            QStringLiteral("B"));
        ASSERT_TRUE(screen->column(uid));
        EXPECT_EQ(screen->column(uid)->l_stageTitle()->text(), QStringLiteral("B"));
        EXPECT_TRUE(bar->isHidden());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'|').toStdString();
        queue->runBeforeBlockForTesting(0, {});
    }
}

// A stage is taken by its header with the mouse and dropped on another column: the two stages
// exchange their places and their stored orders.
TEST_F(BoardScreen, AStageIsDraggedByItsHeaderWithTheMouse)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    SDStagesItemCV *s1 = screen->column(QStringLiteral("S1"));
    BoardColumnsView *row = screen->columnsView();
    bool dropped = false;
    s1->dragRunner = [&](QDrag &drag) {
        const std::optional<int> s3 = screen->logic().columnIndex(QStringLiteral("S3"));
        dropped = s3 && dragInto(row, row->itemRect(*s3).center(), drag.mimeData());
        return dropped ? Qt::MoveAction : Qt::IgnoreAction;
    };
    const QPoint header(100, 20);
    QTest::mousePress(s1, Qt::LeftButton, {}, header);
    QTest::mouseMove(s1, header + QPoint(8, 0));
    QTest::mouseMove(s1, header + QPoint(40, 0));
    QTest::mouseRelease(s1, Qt::LeftButton, {}, header + QPoint(40, 0));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select orderNew from Stages where uid = 'S1'")).toDouble(), 3.0);
    EXPECT_EQ(value(QStringLiteral("select orderNew from Stages where uid = 'S3'")).toDouble(), 1.0);
    QStringList shown;
    for (SDStagesItemCV *column : screen->columns())
        shown << column->stageUid();
    EXPECT_EQ(shown, (QStringList { "Unsorted", "S3", "S2", "S1" }));
    EXPECT_EQ(syncs, 1);
}

// In the archive view an archived card is taken with the mouse from one archive and dropped
// into the other: it is stored there.
TEST_F(BoardScreen, InTheArchiveViewACardIsDraggedToTheOtherArchive)
{
    smallBoard();
    addCard(QStringLiteral("won"), QStringLiteral("B"), QStringLiteral("SuccessStage"), 60);
    addCard(QStringLiteral("lost"), QStringLiteral("B"), QStringLiteral("FailStage"), 70);
    auto screen = makeScreen(QStringLiteral("B"));
    screen->logic().setShowArchive();
    QApplication::processEvents();
    SDStagesItemCV *success = screen->column(QStringLiteral("SuccessStage"));
    SDStagesItemCV *fail = screen->column(QStringLiteral("FailStage"));
    ASSERT_TRUE(success && fail);
    StageCardsTableView *from = success->tableView();
    StageCardsTableView *into = fail->tableView();
    bool dropped = false;
    from->dragRunner = [&](QDrag &drag) {
        EXPECT_EQ(drag.mimeData()->text(), "won");
        dropped = dragInto(into->viewport(), centerOfRow(*into, 0) - QPoint(0, 10), drag.mimeData());
        return dropped ? Qt::MoveAction : Qt::IgnoreAction;
    };
    const QPoint press = centerOfRow(*from, 0);
    QTest::mousePress(from->viewport(), Qt::LeftButton, {}, press);
    QTest::mouseMove(from->viewport(), press + QPoint(0, 8));
    QTest::mouseMove(from->viewport(), press + QPoint(0, 30));
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, {}, press + QPoint(0, 30));
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = 'won'")).toString(), "FailStage");
    EXPECT_EQ(value(QStringLiteral("select stageUsn from Cards where uid = 'won'")).toInt(), 1);
    EXPECT_EQ(screen->logic().cardUidsOf(QStringLiteral("FailStage")), (QStringList { "won", "lost" }));
    EXPECT_EQ(fail->model()->rowCount(), 2);
    EXPECT_EQ(success->model()->rowCount(), 0);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(clears, 1);
}

TEST_F(BoardScreen, ACardClickOpensTheCardAndItsMenuButtonItsMenu)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    StageCardsTableView *table = screen->column(QStringLiteral("S1"))->tableView();
    QSignalSpy selected(screen.get(), &BoardsMVC::cardSelected);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centerOfRow(*table, 1));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().toString(), "c2");

    const CardRow row = table->model()->index(0, 0).data(StageCardsModel::CardRowRole).value<CardRow>();
    const CardCellDelegate::Layout card
        = CardCellDelegate::layout(row, table->visualRect(table->model()->index(0, 0)));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, card.menu.center());
    EXPECT_EQ(selected.count(), 1) << "the menu button opens no card";
    ASSERT_EQ(menus.size(), 1u);
    ASSERT_EQ(menus[0].items.size(), 1);
    EXPECT_EQ(menus[0].items[0].title, SDLoc::STR_DELETE());
    // The menu opens under its button and below the card, which it never covers.
    ASSERT_EQ(menus[0].sender, table->viewport());
    ASSERT_TRUE(menus[0].at);
    EXPECT_GT(menus[0].at->y(), card.tile.bottom());
    EXPECT_EQ(menus[0].at->x(), card.menu.left());

    // Below the last card nothing opens.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, table->viewport()->height() - 2));
    EXPECT_EQ(selected.count(), 1);

    // Escape on the cards closes the card opened beside the board; Escape in a stage's title
    // only ends the typing.
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_EQ(cardPanelCloses, 1);
    screen->logic().setStagetitle(QStringLiteral("S1"));
    ASSERT_TRUE(screen->column(QStringLiteral("S1"))->titleField());
    QTest::keyClick(screen->column(QStringLiteral("S1"))->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(screen->logic().stageTitleIsEditing());
    EXPECT_EQ(cardPanelCloses, 1);

    QTest::mouseClick(screen->b_boardMenu(), Qt::LeftButton);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].items.size(), 7);
    QTest::mouseClick(screen->column(QStringLiteral("S1"))->b_mainMenuStage(), Qt::LeftButton);
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[2].items.size(), 4);
}

// A card opened from a column cut at the board's right edge: its column comes whole into sight,
// and stays there while the card panel takes room from the board, until the user scrolls.
TEST_F(BoardScreen, TheOpenedCardsColumnStaysInSight)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"), QSize(800, 500));
    QScrollBar *bar = screen->collectionView()->horizontalScrollBar();
    QWidget *viewport = screen->collectionView()->viewport();
    SDStagesItemCV *s2 = screen->column(QStringLiteral("S2"));
    const auto inSight = [&] {
        const QRect shown(s2->mapTo(viewport, QPoint(0, 0)), s2->size());
        return viewport->rect().contains(shown);
    };
    ASSERT_EQ(bar->value(), 0);
    ASSERT_FALSE(inSight()) << "the fixture's third column is cut at the right edge";

    QSignalSpy selected(screen.get(), &BoardsMVC::cardSelected);
    StageCardsTableView *table = s2->tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centerOfRow(*table, 0));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_TRUE(waitUntil(inSight));

    // The card panel opens beside the board: the board gets narrower, twice.
    for (const int width : { 620, 520 }) {
        SCOPED_TRACE(width);
        screen->resize(width, 500);
        EXPECT_TRUE(waitUntil(inSight));
    }

    // The user scrolls back to the start: a later resize leaves the board where they put it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() / 2));
    ASSERT_EQ(bar->value(), 0);
    screen->resize(480, 500);
    drainEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(inSight());
}

TEST_F(BoardScreen, ASidewaysWheelOverACardListMovesTheBoard)
{
    smallBoard();
    for (int i = 4; i <= 9; ++i)
        addStage(QStringLiteral("S%1").arg(i), QStringLiteral("B"), i);
    auto screen = makeScreen(QStringLiteral("B"), QSize(800, 500));
    QScrollBar *board = screen->collectionView()->horizontalScrollBar();
    ASSERT_GT(board->maximum(), 0);
    StageCardsTableView *table = screen->column(QStringLiteral("S1"))->tableView();
    const QPointF at(30, 30);
    QWheelEvent sideways(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(-240, 0),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &sideways);
    EXPECT_GT(board->value(), 0);
    const int moved = board->value();
    QWheelEvent down(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table->viewport(), &down);
    EXPECT_EQ(board->value(), moved);
}

TEST_F(BoardScreen, ACardDragPausesTheSyncUntilItEnds)
{
    smallBoard();
    auto screen = makeScreen(QStringLiteral("B"));
    StageCardsTableView *source = screen->column(QStringLiteral("S1"))->tableView();
    StageCardsModel *target = screen->column(QStringLiteral("S2"))->model();
    auto select = [&](int row) {
        source->selectionModel()->select(source->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };

    // Taken with the mouse and dropped: paused while the drag lasts, cleared after it.
    const QPoint press = centerOfRow(*source, 0);
    int pausedDuringDrag = -1;
    source->dragRunner = [&](QDrag &drag) {
        pausedDuringDrag = pauses - clears;
        EXPECT_EQ(drag.mimeData()->text(), "c1");
        // The card as it looks, held where the pointer took it.
        const QRect card = source->visualRect(source->model()->index(0, 0));
        EXPECT_EQ(drag.pixmap().deviceIndependentSize().toSize(), card.size());
        EXPECT_EQ(drag.hotSpot(), press - card.topLeft());
        EXPECT_TRUE(screen->dragCardInProgress());
        StageCardsTableView *into = screen->column(QStringLiteral("S2"))->tableView();
        EXPECT_TRUE(dragInto(into->viewport(), centerOfRow(*into, 0), drag.mimeData()));
        return Qt::MoveAction;
    };
    // The test's mouse events leave the pointer where it is.
    QCursor::setPos(source->viewport()->mapToGlobal(press));
    QTest::mousePress(source->viewport(), Qt::LeftButton, {}, press);
    QTest::mouseMove(source->viewport(), press + QPoint(0, 8));
    QTest::mouseMove(source->viewport(), press + QPoint(0, 30));
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, {}, press + QPoint(0, 30));
    EXPECT_EQ(pausedDuringDrag, 1);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(clears, 1);
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = 'c1'")).toString(), "S2");
    EXPECT_EQ(target->rowCount(), 2);

    // Cancelled.
    source->dragRunner = [](QDrag &) { return Qt::IgnoreAction; };
    select(0);
    source->startCardDrag();
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(clears, 2);
    EXPECT_FALSE(screen->dragCardInProgress());

    // Dropped on another column's header, outside its list: first there.
    source->dragRunner = [&](QDrag &drag) {
        EXPECT_TRUE(dragInto(screen->column(QStringLiteral("S3")), QPointF(100, 20), drag.mimeData()));
        return Qt::MoveAction;
    };
    select(0);
    source->startCardDrag();
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(screen->logic().cardUidsOf(QStringLiteral("S3")), QStringList { "c2" });
    EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = 'c2'")).toString(), "S3");
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(clears, 3);

    // Text dropped from another program is no card.
    QMimeData outside;
    outside.setText(QStringLiteral("c3"));
    EXPECT_FALSE(dragInto(screen->column(QStringLiteral("S3"))->tableView()->viewport(),
        QPointF(30, 10), &outside));
    EXPECT_FALSE(dragInto(screen->column(QStringLiteral("S3")), QPointF(100, 20), &outside));
    ASSERT_TRUE(settle(screen->logic()));
    EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = 'c3'")).toString(), "S2");

    // The board goes away in the middle of a drag: the pause still ends.
    StageCardsTableView *s2 = screen->column(QStringLiteral("S2"))->tableView();
    s2->dragRunner = [&](QDrag &) {
        screen.reset();
        return Qt::IgnoreAction;
    };
    s2->selectionModel()->select(s2->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    s2->startCardDrag();
    EXPECT_EQ(pauses, 4);
    EXPECT_EQ(clears, 4);
}

TEST_F(BoardScreen, Pictures)
{
    FixtureAccount::Options options;
    options.login = QStringLiteral("demo@velmora.example");
    options.folder = &DataFolder::shared();
    const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*queue, options);
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    const FixtureAccount::Seeded &s = *seeded;
    login = options.login;
    clock.setNow(options.now);
    exec(QStringLiteral("update Boards set showDate = 1, publicLinkStatus = 1 where uid = ?"), { s.board });
    const QSize size(1320, 760);
    // The chosen language is kept as the program keeps it, so dates are written in it too.
    auto language = std::make_shared<QVariant>();
    SDLocalization::shared().setLocaleAccess([language] { return *language; },
        [language](const std::optional<QString> &code) {
            *language = code ? QVariant(*code) : QVariant();
        });
    struct Restore
    {
        ~Restore() { SDLocalization::shared().setLocaleAccess({}, {}); }
    } restore;

    auto board = [&](const std::function<void(BoardsMVC &)> &then) {
        return [&, then]() -> std::unique_ptr<QWidget> {
            auto screen = std::make_unique<BoardsMVC>(services());
            screen->setAnimated(false);
            screen->setAttribute(Qt::WA_DontShowOnScreen);
            screen->resize(size);
            screen->show();
            screen->setBoardUid(s.board);
            EXPECT_TRUE(settle(screen->logic()));
            if (then)
                then(*screen);
            EXPECT_TRUE(settle(screen->logic()));
            QApplication::processEvents();
            return screen;
        };
    };
    const Screenshots cards = writeScreenshots(QStringLiteral("board"), QStringLiteral("view"),
        QStringLiteral("cards"), size, board({}));
    // Geometry and colours: the first column ("Unsorted") at 12, 270 wide, in the stage colour;
    // the second in its stage's own colour; a card tile in the cells' colour.
    for (const QImage &image : { cards.en, cards.ru }) {
        EXPECT_EQ(pixelAt(image, QPoint(12 + 265, 44 + 40)), Palette::backgroundStages());
        EXPECT_EQ(pixelAt(image, QPoint(12 + 275 + 265, 44 + 40)), QColor(QStringLiteral("#1E88E5")));
        // Between two columns (5 apart) the board's own background shows.
        EXPECT_EQ(pixelAt(image, QPoint(12 + 270 + 2, 44 + 40)), pixelAt(image, QPoint(4, 4)));
    }
    writeScreenshots(QStringLiteral("board"), QStringLiteral("view"), QStringLiteral("archive"),
        size, board([](BoardsMVC &b) { b.logic().setShowArchive(); }));
    writeScreenshots(QStringLiteral("board"), QStringLiteral("view"), QStringLiteral("add-stage"),
        size, board([](BoardsMVC &b) {
            QTest::mouseClick(b.addStageItem()->b_addStage(), Qt::LeftButton);
            QApplication::processEvents();
        }));

    auto menu = [&](const std::function<QList<menuItem>(BoardLogic &)> &items) {
        return [&, items]() -> std::unique_ptr<QWidget> {
            BoardLogic logic(services());
            logic.setBoardUid(s.board);
            EXPECT_TRUE(settle(logic));
            auto container = std::make_unique<MSDMenuContainer>();
            container->setItems(items(logic));
            container->setMenuWidth(170);
            container->loadView();
            container->resize(container->sizeHint());
            return container;
        };
    };
    // Each menu is pictured at the size its texts give it in each language, and cuts none off.
    const QString stage = s.stages.first();
    const QString card = s.successCard;
    const struct
    {
        const char *screen;
        const char *state;
        std::function<QList<menuItem>(BoardLogic &)> items;
    } menus[] = {
        { "stage-menu", "stage", [stage](BoardLogic &l) { return l.stageMenuItems(stage); } },
        { "board-menu", "creator", [](BoardLogic &l) { return l.boardMenuItems(); } },
        { "card-menu", "archived", [card](BoardLogic &l) { return l.cardMenuItems(card); } },
    };
    for (const auto &m : menus) {
        SCOPED_TRACE(m.screen);
        for (const QString &language : screenshotLanguages()) {
            SCOPED_TRACE(language.toStdString());
            withLanguage(language, [&] { EXPECT_EQ(menuTextsCutOff(menu(m.items)), QStringList()); });
        }
        const Screenshots shots = writeScreenshots(QStringLiteral("board"), QString::fromLatin1(m.screen),
            QString::fromLatin1(m.state), QSize(), menu(m.items));
        EXPECT_FALSE(shots.en.isNull());
        EXPECT_FALSE(shots.ru.isNull());
    }
}
