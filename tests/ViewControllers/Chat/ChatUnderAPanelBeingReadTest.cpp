// The chat under the task panel and under the card panel while the panel turns to another task
// or card whose read waits behind the database (a sync, or a write waiting for another program's
// lock): its input stays where the person left it, with the keyboard, and what is typed there
// belongs to the task or card whose title the panel shows at that moment. Driven through the
// panels' own widgets with the mouse and the keyboard.

#include "ChatFixture.h"

#include "Controls/HeldKeyboard.h"
#include "Controls/MSDCustomTextView.h"
#include "Core/DataSources/DataSourceContext.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "ViewControllers/Boards/Cards/CardMVC.h"
#include "ViewControllers/Boards/Cards/CardPanelController.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/Task/TaskPanelLogic.h"

#include "support/HeldQueue.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QTest>

#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The fixture's account, with the task panel's task cache over it and both panels hosting the
// real chat.
class ChatUnderAPanelBeingRead : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        taskServices = std::make_unique<TaskServices>(clock, sink.get(), TaskHooks {});
        scopedServices = std::make_unique<TaskServices::Scoped>(*taskServices);
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        TaskMVC::setChatFactory([this](QWidget *parent) {
            auto *chat = new ChatView(ChatOwner::Task, services(), parent);
            chat->setAnimated(false);
            return chat;
        });
    }

    void TearDown() override
    {
        held.reset();
        taskPanel.reset();
        cardPanel.reset();
        TaskMVC::setChatFactory({});
        TaskPanelLogic::waitForWorker();
        drainEvents();
        ChatFixture::TearDown();
        scopedServices.reset();
    }

    // One of the two panels over its chat, as the cases drive it.
    struct Panel
    {
        QWidget *widget = nullptr;
        ChatView *chat = nullptr;
        MSDCustomTextView *title = nullptr;
        // Turns to a task clicked in the list, or to a card clicked on the board (or opened by a
        // link, when the board does not show it).
        std::function<void(const QString &uid)> open;
        // The panel shows `uid` as read.
        std::function<bool(const QString &uid)> read;
    };

    // The panel of `owner` as the program shows it, on `uid`, read with its chat. A card panel's
    // board shows the cards of `onTheBoard`.
    Panel panelOn(ChatOwner owner, const QString &uid)
    {
        Panel p;
        if (owner == ChatOwner::Task) {
            TaskPanelServices s;
            s.context = DataSourceContext(cache.get(), folder.get(), [] {});
            s.keptEdits = &kept;
            taskPanel = std::make_unique<TaskMVC>(s);
            taskPanel->resize(380, 820);
            TaskMVC *panel = taskPanel.get();
            p.widget = panel;
            p.chat = static_cast<ChatView *>(panel->chatPane());
            p.title = panel->titleView();
            p.open = [this](const QString &next) { openFromTheList(next); };
            p.read = [panel](const QString &shown) {
                return panel->logic().task() && panel->logic().task()->uid() == shown;
            };
        } else {
            CardPanelServices s;
            s.queue = queue.get();
            s.folder = folder.get();
            s.clock = &clock;
            s.zone = QTimeZone::utc();
            s.login = [this] { return login; };
            s.chat = services();
            s.keptEdits = &kept;
            // The board's tiles, as the board on screen holds them: never read from the database.
            s.boardTile = [this](const QString &card) -> std::optional<CardPanelServices::Tile> {
                if (!onTheBoard.contains(card))
                    return std::nullopt;
                return CardPanelServices::Tile { onTheBoard.value(card), BOARD_ROLES::CREATOR };
            };
            cardPanel = std::make_unique<CardMVC>(s);
            cardPanel->resize(420, 820);
            CardMVC *panel = cardPanel.get();
            p.widget = panel;
            p.chat = panel->chat();
            p.title = panel->titleView();
            p.open = [panel](const QString &next) { panel->show(next); };
            p.read = [panel](const QString &shown) {
                return panel->controller().isLoaded() && panel->controller().card()
                    && panel->controller().card()->uid() == shown;
            };
        }
        p.widget->show();
        QApplication::setActiveWindow(p.widget);
        EXPECT_TRUE(QTest::qWaitForWindowActive(p.widget));
        p.open(uid);
        EXPECT_TRUE(waitUntil([&] {
            return p.read(uid) && p.chat->controller().ownerUid() == uid
                && p.chat->controller().isLoaded();
        }));
        drainEvents();
        return p;
    }

    // Posts "openTasks" with the task's list row, as the task list does when it is clicked.
    void openFromTheList(const QString &taskUid)
    {
        center.post(QString(NotificationName::openTasks),
            QVariant::fromValue(
                QVariantList { QVariant::fromValue(cache->getUnsafeTaskData(taskUid)) }));
    }

    QString nameOf(ChatOwner owner, const QString &uid)
    {
        return value(owner == ChatOwner::Task
                ? QStringLiteral("select name from Tasks where uid = ?")
                : QStringLiteral("select name from Cards where uid = ?"),
            { uid })
            .toString();
    }
    // The owners whose chats hold a message `text`.
    QStringList ownersOf(const QString &text)
    {
        QStringList owners;
        for (const ChatOwner owner : { ChatOwner::Task, ChatOwner::Card }) {
            const ChatTables t = tablesOf(owner);
            const QString found
                = value(QStringLiteral("select group_concat(%1) from %2 where msg = ?")
                            .arg(t.ownerColumn, t.messages),
                    { text })
                      .toString();
            if (!found.isEmpty())
                owners << found.split(QLatin1Char(','));
        }
        return owners;
    }
    // Clicks where the chat's input was before the panel turned, and answers what has the keys.
    static QWidget *clickAt(QWidget &panel, QPoint where)
    {
        QWidget *under = panel.childAt(where);
        if (!under)
            return nullptr;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&panel, where));
        drainEvents();
        return QApplication::focusWidget();
    }
    static const char *nameOfWidget(QWidget *w)
    {
        return w ? w->metaObject()->className() : "nothing";
    }

    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> taskServices;
    std::unique_ptr<TaskServices::Scoped> scopedServices;
    std::unique_ptr<TaskMVC> taskPanel;
    std::unique_ptr<CardMVC> cardPanel;
    // The card tiles of the board on screen: uid, title.
    QHash<QString, QString> onTheBoard;
    std::optional<HeldQueue> held;
};

// The person writes in the chat of what the panel shows, clicks another task or card, and while
// its read waits behind the database clicks where the chat's input was and types a message with
// Return. The input is there and has the keyboard. When the panel shows the one opened at once
// (its title from its list row or its tile), what is typed is held for it, shown greyed, and put
// into its chat's input once it is read, where Return sends it to that chat and no other; when
// the panel goes on showing the one shown so far (a card the board does not show), the chat
// does too, and the message goes to that one. Nothing typed is lost, refused or sent elsewhere.
TEST_F(ChatUnderAPanelBeingRead, WhatIsTypedWhileTheNextOneIsReadGoesToTheChatTheTitleNames)
{
    struct Row
    {
        const char *name;
        ChatOwner panel;
        // A card: the board on screen shows the next one (else it is opened by a link).
        bool nextOnTheBoard;
    };
    const Row rows[] = {
        { "the task panel, the next task clicked in the list", ChatOwner::Task, true },
        { "the card panel, the next card clicked on the board", ChatOwner::Card, true },
        { "the card panel, the next card opened by a link", ChatOwner::Card, false },
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Two lines, Shift+Return between them, as the input takes them.
        const QString firstLine = QStringLiteral("Meet at the north entrance %1").arg(++n);
        const QString secondLine = QStringLiteral("at noon");
        const QString typed = firstLine + QLatin1Char('\n') + secondLine;
        const bool task = row.panel == ChatOwner::Task;
        const QString first = task ? seeded.trackedTask : seeded.cardWithChat;
        const QString next = task ? seeded.taskWithChat : seeded.unsortedCard;
        // Held for the next one when the title shows it at once.
        const bool heldForNext = row.nextOnTheBoard;
        const QString firstName = nameOf(row.panel, first);
        const QString nextName = nameOf(row.panel, next);
        onTheBoard = { { first, firstName } };
        if (row.nextOnTheBoard)
            onTheBoard.insert(next, nextName);

        Panel p = panelOn(row.panel, first);
        MSDCustomTextView *input = p.chat->input();
        QTest::mouseClick(input->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); }));
        const QPoint whereTheInputIs = input->mapTo(p.widget, input->rect().center());
        {
            held.emplace(*queue);
            p.open(next);
            drainEvents();
            ASSERT_FALSE(p.read(next)) << "read before the database was let go";
            EXPECT_EQ(p.title->toPlainText(), heldForNext ? nextName : firstName);
            EXPECT_TRUE(input->isVisible()) << "the input went from under the person's hands";
            QWidget *keyboard = clickAt(*p.widget, whereTheInputIs);
            ASSERT_EQ(keyboard, input) << "the keys go to " << nameOfWidget(keyboard);
            QTest::keyClicks(keyboard, firstLine);
            QTest::keyClick(keyboard, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(keyboard, secondLine);
            QTest::keyClick(keyboard, Qt::Key_Return);
            drainEvents();
            if (heldForNext) {
                // Not in the text of a chat not read yet, and not sent: held, and shown greyed.
                EXPECT_TRUE(input->toPlainText().isEmpty());
                EXPECT_EQ(input->placeholderText(), typed);
                EXPECT_FALSE(p.chat->sendButton()->isEnabled());
                // A message being typed is no change a quit waits for or names.
                for (const QString &named : WriteDrain::shared().pendingWork().named)
                    EXPECT_FALSE(named.contains(nextName)) << named.toStdString();
            } else {
                EXPECT_TRUE(input->toPlainText().isEmpty()) << "sent";
                EXPECT_EQ(p.chat->controller().ownerUid(), first);
            }
            held.reset();
        }
        ASSERT_TRUE(waitUntil([&] {
            return p.read(next) && p.chat->controller().ownerUid() == next
                && p.chat->controller().isLoaded();
        }));
        drainEvents();
        if (heldForNext) {
            ASSERT_TRUE(waitUntil([&] { return input->toPlainText() == typed; }))
                << "held keys never reached the input: " << input->toPlainText().toStdString();
            EXPECT_EQ(input->placeholderText(), SDLocalization::text("STR_TYPE_A_MESSAGE"));
            EXPECT_TRUE(input->hasFocus());
            EXPECT_TRUE(p.chat->sendButton()->isEnabled());
            EXPECT_TRUE(ownersOf(typed).isEmpty()) << "sent before the person sent it";
            QTest::keyClick(input, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return !ownersOf(typed).isEmpty(); }));
        TaskPanelLogic::waitForWorker();
        drainEvents();
        const QString table = tablesOf(row.panel).messages;
        EXPECT_EQ(ownersOf(typed), QStringList { heldForNext ? next : first });
        EXPECT_EQ(
            count(QStringLiteral("select count(*) from %1 where msg = ?").arg(table), { typed }),
            1);
        EXPECT_EQ(p.title->toPlainText(), nextName);
        EXPECT_TRUE(input->toPlainText().isEmpty());
        if (heldForNext) {
            const ChatModel &model = *p.chat->controller().model();
            EXPECT_TRUE(waitUntil([&] {
                return std::any_of(model.rows().begin(), model.rows().end(),
                    [&](const ChatBubbleRow &r) { return r.text == typed; });
            })) << "the message does not show in the chat it went to";
        }
        EXPECT_TRUE(alerts.requests.isEmpty());
        alerts.requests.clear();
        taskPanel.reset();
        cardPanel.reset();
        drainEvents();
    }
}

// Keys held for a task or card that the panel leaves before it is read (another is clicked
// meanwhile) go to no chat: an alert names the chat they were typed for and gives their text
// back, and the chat shown next starts empty.
TEST_F(ChatUnderAPanelBeingRead, KeysHeldForOneLeftBeforeItIsReadAreRefusedWithTheirText)
{
    for (const ChatOwner owner : { ChatOwner::Task, ChatOwner::Card }) {
        SCOPED_TRACE(owner == ChatOwner::Task ? "the task panel" : "the card panel");
        const bool task = owner == ChatOwner::Task;
        const QString typed = QStringLiteral("Bring the signed copy");
        const QString first = task ? seeded.trackedTask : seeded.cardWithChat;
        const QString next = task ? seeded.taskWithChat : seeded.unsortedCard;
        const QString third = task ? seeded.recurringTask : seeded.coverCard;
        const QString nextName = nameOf(owner, next);
        onTheBoard = { { first, nameOf(owner, first) }, { next, nextName },
            { third, nameOf(owner, third) } };

        Panel p = panelOn(owner, first);
        MSDCustomTextView *input = p.chat->input();
        {
            held.emplace(*queue);
            p.open(next);
            drainEvents();
            QTest::mouseClick(input->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            ASSERT_EQ(QApplication::focusWidget(), input);
            QTest::keyClicks(input, typed);
            ASSERT_EQ(input->placeholderText(), typed);
            p.open(third);
            drainEvents();
            ASSERT_EQ(alerts.requests.size(), 1);
            EXPECT_EQ(alerts.requests.front().messageText,
                SDLocalization::text("STR_HELD_TYPING_NOT_READ")
                    .replace(QStringLiteral("%@"),
                        KeptEdits::describe(
                            task ? SDLoc::STR_HELD_TASK_CHAT() : SDLoc::STR_HELD_CARD_CHAT(),
                            nextName)));
            EXPECT_EQ(alerts.requests.front().informativeText, typed);
            EXPECT_NE(input->placeholderText(), typed);
            held.reset();
        }
        ASSERT_TRUE(waitUntil([&] {
            return p.read(third) && p.chat->controller().ownerUid() == third
                && p.chat->controller().isLoaded();
        }));
        TaskPanelLogic::waitForWorker();
        drainEvents();
        EXPECT_TRUE(input->toPlainText().isEmpty());
        EXPECT_TRUE(ownersOf(typed).isEmpty());
        EXPECT_EQ(alerts.requests.size(), 1);
        alerts.requests.clear();
        taskPanel.reset();
        cardPanel.reset();
        drainEvents();
    }
}

// Pictures of each panel's chat while the task or card clicked is read, with a message typed
// into its input meanwhile.
TEST_F(ChatUnderAPanelBeingRead, Pictures)
{
    for (const ChatOwner owner : { ChatOwner::Task, ChatOwner::Card }) {
        const bool task = owner == ChatOwner::Task;
        const QString first = task ? seeded.trackedTask : seeded.cardWithChat;
        const QString next = task ? seeded.taskWithChat : seeded.unsortedCard;
        onTheBoard = { { first, nameOf(owner, first) }, { next, nameOf(owner, next) } };
        const QSize size = task ? QSize(380, 820) : QSize(420, 820);
        const Screenshots shots = writeScreenshots(QStringLiteral("chat"),
            task ? QStringLiteral("task-panel") : QStringLiteral("card-panel"),
            QStringLiteral("typed-while-read"), size, [&]() -> std::unique_ptr<QWidget> {
                held.reset();
                taskPanel.reset();
                cardPanel.reset();
                drainEvents();
                Panel p = panelOn(owner, first);
                held.emplace(*queue);
                p.open(next);
                drainEvents();
                MSDCustomTextView *input = p.chat->input();
                QTest::mouseClick(input->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
                QTest::keyClicks(input, QStringLiteral("Meet at the north entrance"));
                if (task)
                    return std::move(taskPanel);
                return std::move(cardPanel);
            });
        EXPECT_EQ(shots.files.size(), 4);
        held.reset();
        drainEvents();
    }
}

} // namespace
