// The card panel beside its board: what the panel changes shows on the board at once, from the
// database, with no sync at all (as offline).

#include "CardPanelFixture.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/MSDWrappingTextField.h"
#include "Controls/SDMenuRowView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"

#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardMetrics.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/SDStagesItemCV.h"
#include "ViewControllers/Boards/StageCardsModel.h"
#include "ViewControllers/Boards/StageCardsTableView.h"

#include "support/HeldScreenWorker.h"
#include "support/OtherProgram.h"
#include "support/ScreenshotHarness.h"

#include "ViewControllers/Task/Chat/ChatTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <chrono>

namespace velmora::test {
namespace {

class CardPanelBoardTest : public CardPanelFixture
{
protected:
    std::unique_ptr<BoardsMVC> makeBoard()
    {
        BoardServices s;
        s.queue = queue.get();
        s.folder = folder.get();
        s.clock = &clock;
        s.login = [this] { return login; };
        s.keptEdits = keptEdits;
        auto board = std::make_unique<BoardsMVC>(std::move(s));
        board->setAnimated(false);
        board->setAttribute(Qt::WA_DontShowOnScreen);
        board->resize(1320, 760);
        board->show();
        board->setBoardUid(seeded.board);
        EXPECT_TRUE(waitUntil([&] { return board->logic().idle(); }));
        drainEvents();
        return board;
    }

    // The card's row as its column shows it.
    static std::optional<CardRow> rowOf(BoardsMVC &board, const QString &cardUid)
    {
        const Card *card = board.logic().card(cardUid);
        if (!card)
            return std::nullopt;
        SDStagesItemCV *column = board.column(card->stage().value_or(QStringLiteral("Unsorted")));
        if (!column)
            return std::nullopt;
        const std::optional<int> row = column->model()->rowOf(cardUid);
        if (!row)
            return std::nullopt;
        return column->model()->rows()[size_t(*row)];
    }
};

TEST_F(CardPanelBoardTest, TheBoardShowsWhatThePanelChanges)
{
    std::unique_ptr<BoardsMVC> board = makeBoard();
    CardPanelServices services = this->services();
    BoardsMVC *shown = board.get();
    services.recreateBoard = [shown] { shown->recreateBoard(); };
    // Offline: nothing reaches a server, and no sync rebuilds the board.
    services.startSync = {};
    CardMVC panel(services);
    panel.resize(400, 720);
    const QString uid = seeded.cardWithChat;
    panel.show(uid);
    settle([&] { return panel.controller().card().has_value(); });
    const QString key = board->logic().card(uid)->stage().value_or(QStringLiteral("Unsorted"));

    struct Row
    {
        const char *name;
        std::function<void()> edit;
        std::function<bool(const CardRow &)> shows;
    };
    const QString colleague = seeded.colleagueLogin;
    const Row rows[] = {
        { "title",
            [&] {
                panel.titleView()->setPlainText(QStringLiteral("Seen on the board"));
                panel.titleView()->keyReturn_handler();
            },
            [](const CardRow &r) { return r.name == QLatin1String("Seen on the board"); } },
        { "cost", [&] { panel.controller().setCostFromEntry(QStringLiteral("250")); },
            [](const CardRow &r) { return r.costText == QLatin1String("250"); } },
        { "performer", [&] { panel.controller().setPerformer(colleague); },
            [&](const CardRow &r) { return r.performerRow && !r.performer.isEmpty(); } },
        { "cover colour", [&] { panel.controller().setCoverColor(QStringLiteral("#5BA4CF")); },
            [](const CardRow &r) { return r.coverColor == QColor(QStringLiteral("#5BA4CF")); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.edit();
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<CardRow> shownRow = rowOf(*board, uid);
            return shownRow && row.shows(*shownRow);
        }));
    }
    // The column's header sums the new cost.
    SDStagesItemCV *column = board->column(key);
    ASSERT_TRUE(column);
    EXPECT_EQ(board->logic().card(uid)->cost(), QStringLiteral("25000"));
    EXPECT_EQ(column->b_costStage()->text(),
        QString::number(BoardMetrics::costTotal(board->logic().cardsOf(key))));
    EXPECT_GE(column->b_costStage()->text().toLongLong(), 250);
    EXPECT_EQ(syncs, 0);
}

// What the card's chat stores shows on the board at once, offline: the chat mark after a message
// sent with Return, the file count after a file attached with the attach button and again after
// the file is removed from its menu.
TEST_F(CardPanelBoardTest, TheBoardShowsWhatTheCardsChatChanges)
{
    std::unique_ptr<BoardsMVC> board = makeBoard();
    CardPanelServices services = this->services();
    BoardsMVC *shown = board.get();
    services.recreateBoard = [shown] { shown->recreateBoard(); };
    // Offline: nothing reaches a server, and no sync rebuilds the board.
    services.startSync = {};
    services.chat.startSync = {};
    const QString plan = dir.filePath(QStringLiteral("plan.txt"));
    {
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the plan");
    }
    services.chat.chooseFiles = [plan](QWidget *, std::function<void(const QStringList &)> done) {
        done({ plan });
    };
    CardMVC panel(services);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.resize(400, 720);
    panel.QWidget::show();
    const QString uid = seeded.unsortedCard;
    panel.show(uid);
    ChatView &chat = *panel.chat();
    settle([&] { return panel.controller().isLoaded() && chat.controller().isLoaded(); });
    const std::optional<CardRow> before = rowOf(*board, uid);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->chat);
    ASSERT_EQ(before->files, 0);

    // The file's own row in the chat, opened with the right button.
    const auto removeFileFromItsMenu = [&] {
        ChatTableView *table = chat.table();
        const int last = table->model()->rowCount() - 1;
        table->scrollTo(table->model()->index(last, 0));
        drainEvents();
        const QPoint at = table->visualRect(table->model()->index(last, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(table->viewport(), &click);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        const QString title = SDLocalization::text("STR_DELETE");
        for (QAction *action : menu->actions()) {
            if (action->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        FAIL() << "the file's menu offers no deletion";
    };
    struct Row
    {
        const char *name;
        std::function<void()> act;
        std::function<bool(const CardRow &)> shows;
    };
    const Row rows[] = {
        { "a message sent with Return",
            [&] {
                chat.input()->setPlainText(QStringLiteral("Seen on the board"));
                QTest::keyClick(chat.input(), Qt::Key_Return);
            },
            [](const CardRow &r) { return r.chat && r.files == 0; } },
        { "a file attached with the attach button",
            [&] { QTest::mouseClick(chat.attachButton(), Qt::LeftButton); },
            [](const CardRow &r) { return r.files == 1; } },
        { "the file removed from its menu", removeFileFromItsMenu,
            [](const CardRow &r) { return r.chat && r.files == 0; } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The chat shows what it stored before the next step acts on it.
        const int chatRows = chat.controller().model()->rowCount();
        row.act();
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<CardRow> shownRow = rowOf(*board, uid);
            return shownRow && row.shows(*shownRow) && board->logic().idle()
                && chat.controller().model()->rowCount() != chatRows;
        }));
        drainEvents();
    }
}

// As the program meets it: another program holds the database, and a new card typed on the
// board waits in the database queue for its lock (to be refused and kept). Meanwhile another card
// is clicked on the board; its read waits behind that write. The person clicks into the panel's
// title at once and types key by key, across the refusal and the read arriving (or ends the title
// before the read comes), then types the comment and the amount. All of it is stored exactly as
// typed for the card clicked, once the other program lets go, and the card shown before keeps its
// title. (The panel once went on showing the card shown before until the next was read: the
// first keys went to that card's title, and the read then put the clicked card's title under the
// caret, in front of the rest.)
TEST_F(CardPanelBoardTest, ACardClickedWhileTheDatabaseIsBusyTakesEveryKeyTypedInIt)
{
    struct Row
    {
        const char *name;
        QString newCard;
        QString title;
        // Keys of the title typed before the clicked card is read; Return then too when all are.
        qsizetype beforeRead;
        QString comment;
        QString amount;
    };
    const QString title1 = QStringLiteral("Typed while the new card is refused");
    const QString title2 = QStringLiteral("Ended before the card was read");
    const Row rows[] = {
        { "typed across the read arriving", QStringLiteral("Buy a printer"), title1,
            title1.indexOf(QLatin1String("the")), QStringLiteral("Notes typed after"),
            QStringLiteral("480") },
        { "ended before the read arrives", QStringLiteral("Call the printer shop"), title2,
            title2.size(), QStringLiteral("Notes typed at once"), QStringLiteral("75") },
    };
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    keptEdits = &kept;
    auto window = std::make_unique<QWidget>();
    const auto letGo = qScopeGuard([&] {
        window.reset();
        // A closed panel's worker still runs what it was given, and that reports to the keeper.
        joinRetiredWorkers();
        keptEdits = nullptr;
    });
    auto *row = new QHBoxLayout(window.get());
    std::unique_ptr<BoardsMVC> made = makeBoard();
    BoardsMVC *board = made.get();
    CardPanelServices services = this->services();
    services.recreateBoard = [board] { board->recreateBoard(); };
    // As the application wires it: the board on screen names its cards.
    services.boardTile = [board](const QString &uid) -> std::optional<CardPanelServices::Tile> {
        const Card *card = board->logic().card(uid);
        if (!card || board->logic().isNewCard(uid))
            return std::nullopt;
        return CardPanelServices::Tile { card->name(), board->logic().userRoleInBoard() };
    };
    auto *panel = new CardMVC(services);
    panel->setFixedWidth(400);
    row->addWidget(made.release(), 1);
    row->addWidget(panel);
    // A click on a card shows it in the panel, as the application routes it.
    QObject::connect(board, &BoardsMVC::cardSelected, panel,
        [panel](const QString &uid) { panel->show(uid); });
    window->resize(1320, 760);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const auto clickCard = [&](const QString &uid) {
        const Card *card = board->logic().card(uid);
        ASSERT_TRUE(card);
        SDStagesItemCV *column = board->column(card->stage().value_or(QStringLiteral("Unsorted")));
        ASSERT_TRUE(column);
        const std::optional<int> at = column->model()->rowOf(uid);
        ASSERT_TRUE(at);
        StageCardsTableView *table = column->tableView();
        const QModelIndex index = table->model()->index(*at, 0);
        table->scrollTo(index);
        drainEvents();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    };
    const auto typeKeys = [](QWidget *box, const QString &keys) {
        for (const QChar key : keys) {
            QTest::keyClicks(box, QString(key));
            drainEvents();
        }
    };
    const auto shows = [&](const QString &uid) {
        return panel->controller().card() && panel->controller().card()->uid() == uid;
    };
    MSDCustomTextView *title = panel->titleView();
    MSDCustomTextView *comment = panel->commentView();
    clickCard(seeded.cardWithChat);
    settle([&] { return shows(seeded.cardWithChat) && board->logic().idle(); });
    // A refused write waits briefly for the other program.
    ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 200")).toInt(), 200);

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString before = panel->controller().cardUid();
        const QString clicked
            = before == seeded.cardWithChat ? seeded.unsortedCard : seeded.cardWithChat;
        const QString beforeName = cardField(before, QStringLiteral("name"));
        const QString clickedName = cardField(clicked, QStringLiteral("name"));
        OtherProgram other(queue->path());
        ASSERT_TRUE(other.hold());
        // The new card's write, in the queue, waiting for the other program's lock: the panel's
        // reads and writes wait behind it.
        HeldScreenWorker lockWait(*queue, HeldScreenWorker::Hold::TheQueue,
            { QStringLiteral("card panel"), QStringLiteral("card chat") });
        SDStagesItemCV *column = board->column(seeded.stages.front());
        ASSERT_TRUE(column);
        QTest::mouseClick(column->b_addCard(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return column->cardTitleField() && column->cardTitleField()->hasFocus(); }));
        QTest::keyClicks(column->cardTitleField(), r.newCard);
        QTest::keyClick(column->cardTitleField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return lockWait.reached(); }));

        // The other card is clicked; its read waits. It shows its title at once, from the board;
        // its comment, not known yet, takes the keyboard but no text, and its header items wait.
        clickCard(clicked);
        drainEvents();
        EXPECT_FALSE(panel->controller().card());
        EXPECT_EQ(title->toPlainText(), clickedName);
        EXPECT_TRUE(panel->headerButtons().isEmpty());
        QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        drainEvents();
        EXPECT_TRUE(comment->hasFocus());
        EXPECT_TRUE(comment->isReadOnly());
        QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
        QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
        typeKeys(title, r.title.left(r.beforeRead));
        EXPECT_EQ(title->toPlainText().toStdString(), r.title.left(r.beforeRead).toStdString());
        const bool endedBeforeRead = r.beforeRead == r.title.size();
        if (endedBeforeRead) {
            QTest::keyClick(title, Qt::Key_Return);
            drainEvents();
            EXPECT_TRUE(comment->hasFocus()) << "Return goes on to the comment, not known yet";
        }
        EXPECT_FALSE(panel->controller().card());

        // The new card meets the lock and is refused and kept; the clicked card's read arrives
        // (before or after the title ended meanwhile meets the lock too).
        lockWait.open();
        const auto keptNewCard = [&] {
            const std::vector<KeptEdits::Shown> edits = kept.edits();
            return std::any_of(edits.begin(), edits.end(),
                [](const KeptEdits::Shown &e) { return e.field == QLatin1String("new"); });
        };
        ASSERT_TRUE(waitUntil([&] { return shows(clicked) && keptNewCard(); }));
        if (!endedBeforeRead) {
            for (const QChar key : r.title.mid(r.beforeRead)) {
                EXPECT_TRUE(title->hasFocus());
                typeKeys(title, QString(key));
            }
            EXPECT_EQ(title->toPlainText().toStdString(), r.title.toStdString());
            QTest::keyClick(title, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 2; }));
        EXPECT_EQ(title->toPlainText().toStdString(), r.title.toStdString());
        // Return went on to the comment, which now shows its card and takes the keys.
        ASSERT_TRUE(waitUntil([&] { return comment->hasFocus(); }));
        QTest::keyClick(comment, Qt::Key_A, Qt::ControlModifier);
        typeKeys(comment, r.comment);
        QTest::keyClick(comment, Qt::Key_Tab);
        ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 3; }));
        // The amount's entry, from its header item, now that the card is read.
        ASSERT_FALSE(panel->headerButtons().isEmpty());
        QTest::mouseClick(panel->headerButtons().at(0), Qt::LeftButton);
        MSDCustomTextField *entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
                    if (auto *menu = qobject_cast<MSDMenuContainer *>(p->contentViewController());
                        menu && !menu->rows().isEmpty())
                        entry = menu->rows().first()->textFieldForData();
            return entry && entry->hasFocus();
        }));
        typeKeys(entry, r.amount);
        QTest::keyClick(entry, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 4; }));

        ASSERT_TRUE(other.release());
        settle([&] { return kept.isEmpty() && kept.idle() && board->logic().idle(); });
        EXPECT_EQ(cardField(clicked, QStringLiteral("name")).toStdString(), r.title.toStdString());
        EXPECT_EQ(cardField(clicked, QStringLiteral("comment")), r.comment);
        EXPECT_EQ(cardField(clicked, QStringLiteral("cost")), r.amount + QStringLiteral("00"));
        EXPECT_EQ(cardField(before, QStringLiteral("name")).toStdString(), beforeName.toStdString());
        EXPECT_EQ(count(QStringLiteral("select count(*) from Cards where name = ?"), { r.newCard }), 1);
        EXPECT_EQ(title->toPlainText().toStdString(), r.title.toStdString());
        EXPECT_TRUE(alerts.requests.isEmpty());
        ASSERT_FALSE(HasFailure());
    }
}

// The board with the card panel beside it, as in the main window, after the card's title and
// amount were changed in the panel: the card and its column's sum show them.
TEST_F(CardPanelBoardTest, Pictures)
{
    const QSize size(1320, 760);
    const Screenshots shots = writeScreenshots(QStringLiteral("cardpanel"), QStringLiteral("board"),
        QStringLiteral("after-edit"), size, [&]() -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<QWidget>();
            auto *row = new QHBoxLayout(window.get());
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            std::unique_ptr<BoardsMVC> board = makeBoard();
            BoardsMVC *shown = board.get();
            CardPanelServices services = this->services();
            services.recreateBoard = [shown] { shown->recreateBoard(); };
            auto *panel = new CardMVC(services);
            panel->setFixedWidth(400);
            row->addWidget(board.release(), 1);
            row->addWidget(panel);
            panel->show(seeded.cardWithChat);
            settle([&] { return panel->controller().card().has_value(); });
            // The new title in the language of the picture.
            panel->titleView()->setPlainText(SDLocalization::currentLanguage().startsWith(u"ru")
                    ? QStringLiteral("Тёмная тема для всего приложения")
                    : QStringLiteral("Dark mode for the whole app"));
            panel->titleView()->keyReturn_handler();
            panel->controller().setCostFromEntry(QStringLiteral("1200"));
            settle([&] {
                const std::optional<CardRow> r = rowOf(*shown, seeded.cardWithChat);
                return r && r->costText == QLatin1String("1200") && shown->logic().idle();
            });
            return window;
        });
    ASSERT_FALSE(shots.en.isNull());
    ASSERT_FALSE(shots.ru.isNull());
}

} // namespace
} // namespace velmora::test
