// The card panel beside its board: what the panel changes shows on the board at once, from the
// database, with no sync at all (as offline).

#include "CardPanelFixture.h"

#include "Core/Localization/SDLocalization.h"

#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardMetrics.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/SDStagesItemCV.h"
#include "ViewControllers/Boards/StageCardsModel.h"

#include "support/ScreenshotHarness.h"

#include "ViewControllers/Task/Chat/ChatTableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTest>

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
