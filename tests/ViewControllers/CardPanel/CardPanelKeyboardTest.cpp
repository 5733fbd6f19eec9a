// The card panel as the user types, clicks and leaves it: the title and the comment keeping the
// keyboard while the card changes or another card is shown, Escape in the chat's input, an
// archive move the database refuses while a title is typed, and a voice recording whose chat
// leaves the screen. Everything goes through the real views with the mouse and the keyboard.

#include "CardPanelFixture.h"

#include "App/ProgramLink.h"
#include "Controls/KeptEditsBar.h"
#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDMenuRowView.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/KeptEdits.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"
#include "ViewControllers/Task/Chat/ChatBubbleDelegate.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include "support/FullDisk.h"
#include "support/HeldQueue.h"
#include "support/HeldScreenWorker.h"
#include "support/OtherProgram.h"
#include "support/SyncBetweenReadAndWrite.h"
#include "support/TypedWhileRead.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace velmora::test {
namespace {

QString textOf(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

class CardPanelKeyboard : public CardPanelFixture
{
public:
    // The panel as a window with the keyboard, as the user meets it.
    void activate(CardMVC &panel)
    {
        panel.QWidget::show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    }

    // A click into a box puts the caret there, as the user does.
    void clickInto(MSDCustomTextView *box)
    {
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
    }

    // Clicks the header item `action` and, in the menu it opens, the row titled `row`.
    void chooseFromItem(CardMVC &panel, CardItemAction action, const QString &row)
    {
        QToolButton *item = nullptr;
        for (size_t i = 0; i < panel.tagsItems().size(); ++i)
            if (panel.tagsItems()[i].selector == action)
                item = panel.headerButtons().value(int(i));
        ASSERT_TRUE(item);
        QTest::mouseClick(item, Qt::LeftButton);
        QMenu *menu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == row)
                chosen = a;
        ASSERT_TRUE(chosen) << row.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    }

    // A message in `cardUid`'s chat holding a link to `target`, as a colleague might send it.
    QString addLinkMessage(const QString &cardUid, const QString &target)
    {
        CardMessage message(cardUid, QStringLiteral("See vl://card?{%1}").arg(target), std::nullopt, clock);
        message.setCreatorEmail(QStringLiteral("colleague@velmora.example"));
        message.setUsn(1);
        const Result<void> stored = queue->sync([&](Database &db) { return message.insert(db); });
        EXPECT_TRUE(stored.ok());
        return message.uid();
    }

    // Clicks the program link in the chat row of the message `messageUid`; the chat hands it to
    // the program's link routing, which shows the card it names (as the application does).
    void clickLinkIn(CardMVC &panel, const QString &messageUid)
    {
        ChatView *chat = panel.chat();
        ChatModel &model = *chat->controller().model();
        ASSERT_TRUE(waitUntil([&] { return model.rowOfUid(messageUid) >= 0; }));
        const int row = model.rowOfUid(messageUid);
        ChatTableView *table = chat->table();
        table->scrollTo(model.index(row, 0));
        drainEvents();
        const QRect rect = table->visualRect(model.index(row, 0));
        const MSDTaskMessageCell::Geometry g = MSDTaskMessageCell::geometry(*model.rowAt(row),
            model.previousOf(row), model.stateAt(row), rect, table->bubbleDelegate()->context());
        // The link wraps or not: found along the text.
        for (int y = g.text.top() + 4; y < g.text.bottom() && linksOpened.isEmpty(); y += 5)
            for (int x = g.text.left() + 2; x < g.text.right() && linksOpened.isEmpty(); x += 5)
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        ASSERT_FALSE(linksOpened.isEmpty());
    }

    CardPanelServices services()
    {
        CardPanelServices s = CardPanelFixture::services();
        // The program's routing of a vl://card link: the panel shows that card.
        s.chat.openProgramLink = [this](const QUrl &url) {
            linksOpened << url.toString();
            const std::optional<ProgramLink> link = ProgramLink::parse(url.toString());
            if (link && link->kind == ProgramLink::Kind::Card && !panels.empty())
                panels.back()->show(link->key);
        };
        return s;
    }

    // As CardPanelFixture::open, with this fixture's services.
    CardMVC &openPanel(const QString &cardUid)
    {
        auto panel = std::make_unique<CardMVC>(services());
        panel->resize(420, 900);
        panels.push_back(std::move(panel));
        CardMVC &shown = *panels.back();
        shown.show(cardUid);
        EXPECT_TRUE(waitUntil([&] { return shown.controller().isLoaded(); }));
        drainEvents();
        return shown;
    }

    int voiceFiles(const QString &cardUid)
    {
        return count(QStringLiteral("select count(*) from CardFiles where cardUid = ? and fileName like '%.flac'"),
            { cardUid });
    }

    QStringList linksOpened;
};

// The caret left in the title or the comment while the user reads the chat (whose table and
// chips take no focus): the box follows its card until the user types in it. A sync's change
// shows in it and is not written over when the box is left; a card link clicked in the chat
// turns it to that card, which gets nothing of this one; what was typed before the link goes to
// the card it was typed for.
TEST_F(CardPanelKeyboard, TheBoxWithTheCaretFollowsItsCardUntilTheUserTypes)
{
    enum class Then { SyncChangesIt, LinkToAnotherCard, TypeThenLink };
    struct Box
    {
        const char *name;
        QString column;
        QString counter;
        MSDCustomTextView *(CardMVC::*view)() const;
    };
    const Box boxes[] = {
        { "title", QStringLiteral("name"), QStringLiteral("nameUsn"), &CardMVC::titleView },
        { "comment", QStringLiteral("comment"), QStringLiteral("commentUsn"), &CardMVC::commentView },
    };
    struct Row
    {
        const char *name;
        Then then;
    };
    const Row rows[] = {
        { "a sync changes the card", Then::SyncChangesIt },
        { "a link to another card in the chat", Then::LinkToAnotherCard },
        { "typed, then a link to another card", Then::TypeThenLink },
    };
    const QString cardA = seeded.cardWithChat;
    const QString cardB = seeded.unsortedCard;
    for (const Box &box : boxes) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(box.name) + ": " + row.name);
            const QString select = QStringLiteral("select %1 from Cards where uid = ?");
            exec(QStringLiteral("update Cards set %1 = ? where uid = ?").arg(box.column),
                { QStringLiteral("%1 of A as loaded").arg(box.name), cardA });
            exec(QStringLiteral("update Cards set %1 = ? where uid = ?").arg(box.column),
                { QStringLiteral("%1 of B").arg(box.name), cardB });
            const QString link = addLinkMessage(cardA, cardB);
            linksOpened.clear();
            CardMVC &panel = openPanel(cardA);
            activate(panel);
            MSDCustomTextView *view = (panel.*box.view)();
            ASSERT_EQ(view->toPlainText(), QStringLiteral("%1 of A as loaded").arg(box.name));
            clickInto(view);

            QString expectA = QStringLiteral("%1 of A as loaded").arg(box.name);
            QString shownAfter = QStringLiteral("%1 of B").arg(box.name);
            switch (row.then) {
            case Then::SyncChangesIt:
                expectA = QStringLiteral("%1 of A from the other computer").arg(box.name);
                shownAfter = expectA;
                exec(QStringLiteral("update Cards set %1 = ? where uid = ?").arg(box.column), { expectA, cardA });
                settle([&] { return view->toPlainText() == expectA; });
                break;
            case Then::LinkToAnotherCard:
                clickLinkIn(panel, link);
                break;
            case Then::TypeThenLink:
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(view, QStringLiteral(", typed"));
                expectA += QStringLiteral(", typed");
                clickLinkIn(panel, link);
                break;
            }
            EXPECT_TRUE(view->hasFocus()) << "the caret stayed in the box";
            settle([&] { return view->toPlainText() == shownAfter; });
            settle([&] { return value(select.arg(box.column), { cardA }).toString() == expectA; });
            const QVariant counterA = value(select.arg(box.counter), { cardA });
            const QVariant counterB = value(select.arg(box.counter), { cardB });
            // The user leaves the box: a click into the chat's input.
            clickInto(panel.chat()->input());
            // The panel writes in order: once an amount set now is stored, whatever leaving the
            // box wrote is stored too.
            panel.controller().setCostFromEntry(QStringLiteral("7"));
            settle([&] { return value(select.arg(QStringLiteral("cost")), { panel.controller().cardUid() }) == QStringLiteral("700"); });
            EXPECT_EQ(value(select.arg(box.column), { cardA }).toString(), expectA);
            EXPECT_EQ(value(select.arg(box.column), { cardB }).toString(), QStringLiteral("%1 of B").arg(box.name))
                << "nothing of card A reaches card B";
            EXPECT_EQ(value(select.arg(box.counter), { cardA }), counterA) << "leaving the box writes nothing";
            EXPECT_EQ(value(select.arg(box.counter), { cardB }), counterB);
            EXPECT_EQ(view->toPlainText(), shownAfter);
            EXPECT_TRUE(alerts.requests.isEmpty());
            panels.clear();
        }
    }
}

// Escape in the chat's input belongs to the input: it closes the quote, then lets the keyboard
// go; the card stays open and the half-typed message stays in the box. Escape elsewhere in the
// panel still closes the card.
TEST_F(CardPanelKeyboard, EscapeInTheChatInputKeepsTheCardOpen)
{
    CardMVC &panel = openPanel(seeded.cardWithChat);
    activate(panel);
    ChatView *chat = panel.chat();
    settle([&] { return chat->controller().model()->rowCount() > 0; });
    clickInto(chat->input());
    QTest::keyClicks(chat->input(), QStringLiteral("Half a thought"));

    QTest::keyClick(chat->input(), Qt::Key_Escape);
    drainEvents();
    EXPECT_TRUE(panel.controller().card()) << "the card stays open";
    EXPECT_EQ(paneCloses, 0);
    EXPECT_EQ(chat->input()->toPlainText(), QStringLiteral("Half a thought"));
    EXPECT_FALSE(chat->input()->hasFocus()) << "the input let the keyboard go";

    // With a quote shown, the first Escape closes the quote and the input keeps the keyboard.
    chat->controller().quoteRow(0);
    ASSERT_TRUE(waitUntil([&] { return chat->input()->hasFocus(); }));
    QTest::keyClick(chat->input(), Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(chat->controller().quote());
    EXPECT_TRUE(chat->input()->hasFocus());
    EXPECT_TRUE(panel.controller().card());

    // In the title, Escape is the panel's: the card closes.
    clickInto(panel.titleView());
    QTest::keyClick(panel.titleView(), Qt::Key_Escape);
    settle([&] { return !panel.controller().card(); });
    EXPECT_EQ(paneCloses, 1);
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// An archive move refused on a full disk leaves the card where it is and says why; the title
// typed with it is kept as any refused edit is (listed, shown, written again once there is
// room), never thrown away.
TEST_F(CardPanelKeyboard, ARefusedArchiveMoveKeepsTheTypedTitle)
{
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    keptEdits = &kept;
    const auto letGo = qScopeGuard([&] {
        panels.clear();
        // A closed panel's worker still runs what it was given, and that reports to the keeper
        // and its drain: it ends before they go.
        joinRetiredWorkers();
        keptEdits = nullptr;
        // The keeper's own attempt lets go of its ticket of the drain only after its answer is
        // on its way: the drain goes once it has.
        EXPECT_TRUE(waitUntil([&] { return drain.pending() == 0; }));
    });
    const QString card = seeded.unsortedCard;
    const QVariant stage = value(QStringLiteral("select stage from Cards where uid = ?"), { card });
    CardMVC &panel = openPanel(card);
    activate(panel);
    clickInto(panel.titleView());
    QTest::keyClick(panel.titleView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(panel.titleView(), QStringLiteral("Typed before the archive "));
    // Longer than a page, pasted: the card's own page may have room left.
    QApplication::clipboard()->setText(QString(5000, QLatin1Char('t')));
    QTest::keyClick(panel.titleView(), Qt::Key_V, Qt::ControlModifier);
    const QString typed = panel.titleView()->toPlainText();
    ASSERT_GT(typed.size(), 5000);

    ASSERT_TRUE(fillTheDisk(*queue));
    // The archive item's menu, its row chosen while the title keeps the keyboard. (Shown as a
    // popup here, the offscreen platform's popup would take the keyboard from the title for
    // good, which a desktop's menu does not.)
    const std::unique_ptr<QMenu> menu = panel.menuFor(CardItemAction::Archive);
    ASSERT_TRUE(menu);
    QAction *success = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == textOf("STR_CARD_SUCCESS_ARCHIVE"))
            success = a;
    ASSERT_TRUE(success);
    success->trigger();
    settle([&] { return !alerts.requests.isEmpty(); });
    EXPECT_TRUE(alerts.requests.front().messageText.endsWith(textOf("STR_DATABASE_REASON_DISK_FULL")))
        << alerts.requests.front().messageText.toStdString();
    EXPECT_TRUE(panel.controller().card()) << "the move was not made: the card stays";
    EXPECT_EQ(paneCloses, 0);
    EXPECT_EQ(panel.titleView()->toPlainText(), typed);
    ASSERT_EQ(kept.edits().size(), 1u);
    EXPECT_EQ(kept.edits().front().text, typed);
    EXPECT_EQ(kept.edits().front().uid, card);

    ASSERT_TRUE(makeRoom(*queue));
    settle([&] { return kept.isEmpty() && kept.idle(); });
    EXPECT_EQ(cardField(card, QStringLiteral("name")), typed);
    EXPECT_EQ(value(QStringLiteral("select stage from Cards where uid = ?"), { card }), stage)
        << "only the typed title is written again, not the move";
    EXPECT_EQ(panel.titleView()->toPlainText(), typed);
}

// A voice message being recorded when its chat leaves the screen: the microphone goes off at
// once, the user is asked, and what is saved goes to the card it was started on, never to one
// shown since.
TEST_F(CardPanelKeyboard, ARecordingStopsAndAsksWhenItsChatGoes)
{
    struct Row
    {
        const char *name;
        std::function<void(CardPanelKeyboard &, CardMVC &, const QString &link)> leave;
        bool save;
    };
    const Row rows[] = {
        { "the close button",
            [](CardPanelKeyboard &, CardMVC &p, const QString &) {
                QTest::mouseClick(p.closeButton(), Qt::LeftButton);
            },
            true },
        { "Escape in the title",
            [](CardPanelKeyboard &t, CardMVC &p, const QString &) {
                t.clickInto(p.titleView());
                QTest::keyClick(p.titleView(), Qt::Key_Escape);
            },
            false },
        { "archived",
            [](CardPanelKeyboard &t, CardMVC &p, const QString &) {
                t.chooseFromItem(p, CardItemAction::Archive, textOf("STR_CARD_FAIL_ARCHIVE"));
            },
            true },
        { "another screen takes the pane",
            [](CardPanelKeyboard &, CardMVC &p, const QString &) { p.hide(); }, true },
        { "a link to another card in the chat",
            [](CardPanelKeyboard &t, CardMVC &p, const QString &link) { t.clickLinkIn(p, link); },
            true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh card each time (one row archives its card).
        const QString card = seeded.cardWithChat;
        exec(QStringLiteral("update Cards set stage = null where uid = ?"), { card });
        const QString link = addLinkMessage(card, seeded.unsortedCard);
        linksOpened.clear();
        alerts.requests.clear();
        alerts.answers = { row.save ? 0 : 1 };
        CardMVC &panel = openPanel(card);
        activate(panel);
        ChatView *chat = panel.chat();
        const int before = voiceFiles(card);
        const int beforeOther = voiceFiles(seeded.unsortedCard);
        QTest::mouseClick(chat->sendButton(), Qt::LeftButton); // an empty box records
        ASSERT_TRUE(chat->controller().isRecording());
        QPointer<FakeVoiceRecorder> recording = recorder;
        recording->durationMs = 4000;
        const QString path = recording->path;

        row.leave(*this, panel, link);
        settle([&] { return !chat->controller().isRecording(); });
        EXPECT_TRUE(!recording || !recording->isRecording()) << "the microphone is off";
        settle([&] { return !alerts.requests.isEmpty(); });
        EXPECT_EQ(alerts.requests.front().messageText, textOf("STR_CHAT_VOICE_STOPPED"));
        // Nothing is left in the recordings folder either way.
        settle([&] { return voiceFiles(card) == before + (row.save ? 1 : 0) && !QFile::exists(path); });
        EXPECT_EQ(voiceFiles(seeded.unsortedCard), beforeOther) << "never to a card shown since";
        EXPECT_EQ(alerts.requests.size(), 1);
        panels.clear();
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// Links in the card's own title and comment open when clicked, as the task panel's and the
// chat's do: a vl:// one inside the program, with what is typed in the title stored for this
// card first; a web link in the desktop's browser.
TEST_F(CardPanelKeyboard, LinksInTheTitleAndTheCommentOpenWhenClicked)
{
    exec(QStringLiteral("update Cards set name = 'After vl://planning?{ABC} done', "
                        "comment = 'See https://example.com/plan here' where uid = ?"),
        { seeded.cardWithChat });
    CardMVC &panel = open(seeded.cardWithChat);
    activate(panel);
    ASSERT_TRUE(waitUntil([&] {
        return panel.titleView()->toPlainText() == QLatin1String("After vl://planning?{ABC} done");
    }));
    // Typed at the end of the title, then the link in it clicked.
    clickInto(panel.titleView());
    QTest::keyClick(panel.titleView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(panel.titleView(), QStringLiteral(" soon"));
    struct Case
    {
        const char *name;
        MSDCustomTextView *view;
        int position; // a character inside the link
        QStringList *seenLinks;
        QString link;
    };
    const Case cases[] = {
        { "title", panel.titleView(), 10, &programLinks, QStringLiteral("vl://planning?{ABC}") },
        { "comment", panel.commentView(), 8, &externalLinks,
            QStringLiteral("https://example.com/plan") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTextCursor inLink(c.view->document());
        inLink.setPosition(c.position);
        const QPoint point = c.view->cursorRect(inLink).center() + QPoint(1, 0);
        ASSERT_TRUE(waitUntil([&] { return !c.view->anchorAt(point).isEmpty(); }));
        QTest::mouseClick(c.view->viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(*c.seenLinks, QStringList { c.link });
    }
    settle([&] {
        return cardField(seeded.cardWithChat, QStringLiteral("name"))
            == QLatin1String("After vl://planning?{ABC} done soon");
    });
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// The amount's header item: the entry it opens takes the keyboard, the whole amount selected.
MSDCustomTextField *openAmountEntry(CardMVC &panel)
{
    QTest::mouseClick(panel.headerButtons().at(0), Qt::LeftButton);
    MSDCustomTextField *field = nullptr;
    waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
                if (auto *menu = qobject_cast<MSDMenuContainer *>(p->contentViewController());
                    menu && !menu->rows().isEmpty())
                    field = menu->rows().first()->textFieldForData();
        return field && field->hasFocus();
    });
    return field;
}

// Types `amount` over the amount with the keyboard and presses Return.
void typeAmount(CardMVC &panel, const QString &amount)
{
    MSDCustomTextField *field = openAmountEntry(panel);
    ASSERT_TRUE(field);
    QTest::keyClicks(field, amount);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MSDPopover *>(w) && w->isVisible())
                return false;
        return true;
    }));
}

QString amountShown(CardMVC &panel)
{
    return panel.headerButtons().at(0)->text();
}

// The amount entry as the person reads it, then closed without a change.
QString amountInTheEntry(CardMVC &panel)
{
    MSDCustomTextField *field = openAmountEntry(panel);
    const QString shown = field ? field->text() : QStringLiteral("(no entry)");
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
            p->close();
    drainEvents();
    return shown;
}

// An amount the database refuses is told and never shown as accepted: refused for good (here a
// rule of the database), or held by another program with nobody to keep it, the panel says why
// and shows the amount stored; held by another program with the kept edits there, it is listed
// by their strip without a dialog, shown as typed (also when the card is opened again), and
// stored once the other program lets go.
TEST_F(CardPanelKeyboard, ARefusedAmountIsToldAndShowsWhatIsStoredOrIsKeptUntilStored)
{
    enum class Refusal { ForGood, HeldNobodyKeeps, HeldAndKept };
    struct Row
    {
        const char *name;
        Refusal refusal;
    };
    const Row rows[] = {
        { "refused for good", Refusal::ForGood },
        { "held by another program, nobody keeps it", Refusal::HeldNobodyKeeps },
        { "held by another program, kept", Refusal::HeldAndKept },
    };
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    KeptEditsBar bar(kept);
    const auto letGo = qScopeGuard([&] {
        panels.clear();
        // A closed panel's worker still runs what it was given, and that reports to the keeper
        // and its drain: it ends before they go.
        joinRetiredWorkers();
        keptEdits = nullptr;
    });
    // A refused write waits briefly for the other program.
    ASSERT_EQ(value(QStringLiteral("pragma busy_timeout = 200")).toInt(), 200);
    const QString card = seeded.unsortedCard;
    const QString busy = textOf("STR_DATABASE_REASON_BUSY");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("update Cards set cost = '37500' where uid = ?"), { card });
        alerts.requests.clear();
        keptEdits = row.refusal == Refusal::HeldAndKept ? &kept : nullptr;
        CardMVC &panel = openPanel(card);
        activate(panel);
        ASSERT_EQ(amountShown(panel), QStringLiteral("375"));
        const int rebuildsBefore = boardRebuilds;

        OtherProgram other(queue->path());
        if (row.refusal == Refusal::ForGood)
            exec(QStringLiteral("create trigger refuse before update on Cards begin "
                                "select raise(abort, 'refused'); end"));
        else
            ASSERT_TRUE(other.hold());
        typeAmount(panel, QStringLiteral("480"));
        ASSERT_FALSE(HasFatalFailure());

        if (row.refusal != Refusal::HeldAndKept) {
            settle([&] { return !alerts.requests.isEmpty(); });
            ASSERT_EQ(alerts.requests.size(), 1);
            if (row.refusal == Refusal::ForGood)
                EXPECT_EQ(alerts.requests.front().messageText, EditOutcome::failedMessage());
            else
                EXPECT_TRUE(alerts.requests.front().messageText.endsWith(busy))
                    << alerts.requests.front().messageText.toStdString();
            EXPECT_EQ(amountShown(panel), QStringLiteral("375")) << "what is stored";
            EXPECT_EQ(amountInTheEntry(panel), QStringLiteral("375"));
            EXPECT_TRUE(kept.isEmpty());
            if (row.refusal == Refusal::ForGood)
                exec(QStringLiteral("drop trigger refuse"));
            else
                ASSERT_TRUE(other.release());
            EXPECT_EQ(cardField(card, QStringLiteral("cost")), QStringLiteral("37500"));
            panels.clear();
            continue;
        }

        ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 1; }));
        const QString what = KeptEdits::describe(SDLoc::STR_KEPT_CARD_COST(),
            cardField(card, QStringLiteral("name")));
        EXPECT_EQ(kept.edits().front().what, what);
        EXPECT_EQ(kept.edits().front().reason, busy);
        ASSERT_FALSE(bar.texts().isEmpty());
        EXPECT_TRUE(bar.texts().front().contains(what)) << bar.texts().front().toStdString();
        EXPECT_TRUE(alerts.requests.isEmpty()) << "told by the strip, not a dialog";
        EXPECT_EQ(amountShown(panel), QStringLiteral("480")) << "the kept amount";
        // Another card, then this one again, the other program still holding the database.
        panel.show(seeded.cardWithChat);
        settle([&] { return panel.controller().card() && panel.controller().card()->uid() == seeded.cardWithChat; });
        panel.show(card);
        settle([&] { return panel.controller().card() && panel.controller().card()->uid() == card; });
        EXPECT_EQ(amountShown(panel), QStringLiteral("480"));
        EXPECT_EQ(cardField(card, QStringLiteral("cost")), QStringLiteral("37500"));

        ASSERT_TRUE(other.release());
        settle([&] { return kept.isEmpty() && kept.idle(); });
        EXPECT_EQ(cardField(card, QStringLiteral("cost")), QStringLiteral("48000"));
        settle([&] { return amountShown(panel) == QStringLiteral("480"); });
        EXPECT_GT(boardRebuilds, rebuildsBefore) << "the board shows the amount stored";
        EXPECT_TRUE(bar.isHidden());
        EXPECT_TRUE(alerts.requests.isEmpty());
        panels.clear();
    }
}

// A field ended twice while a sync holds the database, the second time back to the text it
// had: both writes wait, the database ends with the last, and the field shows the last end,
// never the first, however many times the card is read afterwards.
TEST_F(CardPanelKeyboard, AFieldEndedTwiceShowsItsLastEnd)
{
    struct Row
    {
        const char *name;
        QString column;
        // Types `text` over the field and ends it as the person does.
        std::function<void(CardPanelKeyboard &, CardMVC &, const QString &)> end;
        std::function<QString(CardMVC &)> shown;
        QString stored; // the column as the field's first text stands there
        QString first;
    };
    const auto overBox = [](MSDCustomTextView *(CardMVC::*view)() const, Qt::Key leave) {
        return [view, leave](CardPanelKeyboard &t, CardMVC &p, const QString &text) {
            MSDCustomTextView *box = (p.*view)();
            t.clickInto(box);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, text);
            QTest::keyClick(box, leave);
        };
    };
    const Row rows[] = {
        { "title", QStringLiteral("name"), overBox(&CardMVC::titleView, Qt::Key_Return),
            [](CardMVC &p) { return p.titleView()->toPlainText(); }, QStringLiteral("Before"),
            QStringLiteral("Typed first") },
        { "comment", QStringLiteral("comment"), overBox(&CardMVC::commentView, Qt::Key_Tab),
            [](CardMVC &p) { return p.commentView()->toPlainText(); }, QStringLiteral("Before"),
            QStringLiteral("Typed first") },
        { "amount", QStringLiteral("cost"),
            [](CardPanelKeyboard &, CardMVC &p, const QString &text) { typeAmount(p, text); },
            [](CardMVC &p) { return amountShown(p); }, QStringLiteral("37500"),
            QStringLiteral("480") },
    };
    const QString card = seeded.unsortedCard;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("update Cards set %1 = ? where uid = ?").arg(row.column),
            { row.stored, card });
        CardMVC &panel = openPanel(card);
        activate(panel);
        const QString before = row.shown(panel);
        ASSERT_FALSE(before.isEmpty());
        {
            HeldQueue sync(*queue);
            row.end(*this, panel, row.first);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(row.shown(panel).toStdString(), row.first.toStdString());
            row.end(*this, panel, before);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(row.shown(panel).toStdString(), before.toStdString());
        }
        settle([&] { return cardField(card, row.column) == row.stored; });
        // Read again and again afterwards (a sync's change of another field): the field stays.
        for (int i = 1; i <= 2; ++i) {
            const QString contact = QStringLiteral("Read again %1").arg(i);
            exec(QStringLiteral("update Cards set contact = ? where uid = ?"), { contact, card });
            settle([&] { return panel.controller().card()->contact() == contact; });
            EXPECT_EQ(row.shown(panel).toStdString(), before.toStdString());
        }
        EXPECT_EQ(cardField(card, row.column), row.stored);
        EXPECT_TRUE(alerts.requests.isEmpty());
        panels.clear();
    }
}

// A title (a comment) typed and stored, then put back by a sync to exactly the text it had
// before the typing, while the comment (the title) typed next still waits for the database: the
// panel shows what is stored, not the text typed, once the card is read again.
TEST_F(CardPanelKeyboard, ASyncPuttingBackTheTypedTextWinsOnThePanel)
{
    struct Box
    {
        const char *name;
        MSDCustomTextView *(CardMVC::*view)() const;
        Qt::Key leave;
        QString column;
        SyncBetweenReadAndWrite::Field (*back)(const QString &text);
    };
    const Box title { "title", &CardMVC::titleView, Qt::Key_Return, QStringLiteral("name"),
        [](const QString &text) {
            return SyncBetweenReadAndWrite::Field { QStringLiteral("Name"), text,
                QStringLiteral("usn_name"), QStringLiteral("nameUsn") };
        } };
    const Box comment { "comment", &CardMVC::commentView, Qt::Key_Tab, QStringLiteral("comment"),
        [](const QString &text) {
            return SyncBetweenReadAndWrite::Field { QStringLiteral("Comment"), text,
                QStringLiteral("usn_comment"), QStringLiteral("commentUsn") };
        } };
    const QString card = seeded.unsortedCard;
    // The chat's worker is not the panel's: its reads pass.
    const QStringList chat { QStringLiteral("card chat") };
    for (const auto &[put, next] : { std::pair(title, comment), std::pair(comment, title) }) {
        SCOPED_TRACE(put.name);
        exec(QStringLiteral("update Cards set name = 'Before', comment = 'Notes' where uid = ?"),
            { card });
        CardMVC &panel = openPanel(card);
        activate(panel);
        MSDCustomTextView *putBox = (panel.*put.view)();
        MSDCustomTextView *nextBox = (panel.*next.view)();
        const QString before = putBox->toPlainText();
        const QString nextTyped = nextBox->toPlainText() + QStringLiteral(" too");
        {
            // The first write waits in the database (another program's lock); the second queues
            // behind it, and is stopped once the first is stored.
            HeldScreenWorker first(*queue, HeldScreenWorker::Hold::TheQueue, chat);
            clickInto(putBox);
            QTest::keyClick(putBox, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(putBox, QStringLiteral(" typed"));
            QTest::keyClick(putBox, put.leave);
            ASSERT_TRUE(waitUntil([&] { return first.reached(); }));
            clickInto(nextBox);
            QTest::keyClick(nextBox, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(nextBox, QStringLiteral(" too"));
            QTest::keyClick(nextBox, next.leave);
            HeldScreenWorker second(*queue, HeldScreenWorker::Hold::TheWorker, chat);
            first.open();
            ASSERT_TRUE(waitUntil([&] { return second.reached(); }));
            EXPECT_EQ(cardField(card, put.column), before + QStringLiteral(" typed"));
            SyncBetweenReadAndWrite server(*queue);
            server.arm(0,
                server.recordChange(
                    QStringLiteral("cards"), QStringLiteral("Cards"), card, { put.back(before) }),
                SyncBetweenReadAndWrite::Blocks::Any, SyncBetweenReadAndWrite::Arrives::InASyncRun);
            ASSERT_TRUE(server.landIfPending());
            second.open();
        }
        settle([&] { return cardField(card, next.column) == nextTyped; });
        settle([&] { return putBox->toPlainText() == before; });
        EXPECT_EQ(cardField(card, put.column), before);
        EXPECT_EQ(putBox->toPlainText(), before) << "the store wins on screen";
        EXPECT_EQ(nextBox->toPlainText(), nextTyped);
        EXPECT_TRUE(alerts.requests.isEmpty());
        panels.clear();
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// A title left as typed when the program quits: the quit's flush hands it to the database, the
// full disk refuses it, and the panel has kept it by the time the writes are done, which is when
// the quit looks for what to name (it decides from the event loop once no write is pending).
TEST_F(CardPanelKeyboard, ATitleRefusedDuringTheQuitsFlushIsKeptBeforeTheWritesAreDone)
{
    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::hours(1), std::chrono::hours(1));
    keptEdits = &kept;
    const auto letGo = qScopeGuard([&] {
        panels.clear();
        joinRetiredWorkers();
        keptEdits = nullptr;
        EXPECT_TRUE(makeRoom(*queue));
    });
    const QString card = seeded.unsortedCard;
    CardMVC &panel = openPanel(card);
    activate(panel);
    ASSERT_TRUE(waitUntil([] { return WriteDrain::shared().pending() == 0; }));
    clickInto(panel.titleView());
    QTest::keyClick(panel.titleView(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(panel.titleView(), QStringLiteral("Left as typed at the quit "));
    // Longer than a page, pasted: the card's own page may have room left.
    QApplication::clipboard()->setText(QString(5000, QLatin1Char('q')));
    QTest::keyClick(panel.titleView(), Qt::Key_V, Qt::ControlModifier);
    const QString typed = panel.titleView()->toPlainText();
    ASSERT_GT(typed.size(), 5000);
    ASSERT_TRUE(fillTheDisk(*queue));

    QObject quit;
    bool writesDone = false;
    std::vector<KeptEdits::Shown> keptWhenDone;
    {
        // The title's write waits behind a sync until the quit waits for the writes.
        HeldQueue sync(*queue);
        WriteDrain::shared().flush();
        ASSERT_GT(WriteDrain::shared().pending(), 0);
        WriteDrain::shared().whenIdle(&quit, std::chrono::minutes(1), [&](bool) {
            writesDone = true;
            keptWhenDone = kept.edits();
        });
    }
    ASSERT_TRUE(waitUntil([&] { return writesDone; }));
    ASSERT_EQ(keptWhenDone.size(), 1u) << "the refused title was not kept when the writes were done";
    EXPECT_EQ(keptWhenDone.front().what, KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), typed));
    EXPECT_NE(cardField(card, QStringLiteral("name")), typed);
}

// A card clicked on the board while the database is held shows its title at once; its comment,
// not read yet, takes the keyboard all the same (a click, Return in the title) and shows what is
// typed into it greyed, never letting it into the title. Once the card is read the typed text is
// in the comment on a line after the stored one, for that card, and is written when the box is
// left (at once when the keyboard left it meanwhile, or a quit asked for it). Keys held for a
// card the panel left before it was read go into no other card: an alert gives them back.
TEST_F(CardPanelKeyboard, KeysTypedIntoACommentBeingReadGoInOnceTheCardIsRead)
{
    enum class Then { StaysInTheComment, LeavesForTheTitle, AQuitAsks, AnotherCardOpens };
    struct Row
    {
        const char *name;
        // How the keyboard reaches the comment: a click after one into the title, or Return in
        // the title after typing in it.
        bool returnInTitle;
        Then then;
    };
    const Row rows[] = {
        { "the title clicked, then the comment", false, Then::StaysInTheComment },
        { "Return in the title typed in", true, Then::StaysInTheComment },
        { "the keyboard back in the title before the read", false, Then::LeavesForTheTitle },
        { "a quit while the keys are held", false, Then::AQuitAsks },
        { "another card opened before the read", false, Then::AnotherCardOpens },
    };
    const QString card = seeded.cardWithChat;
    const QString other = seeded.unsortedCard;
    const QString typed = QStringLiteral("Call the shop");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panels.clear();
        alerts.requests.clear();
        exec(QStringLiteral("update Cards set comment = 'Stored notes' where uid = ?"), { card });
        const QString name = cardField(card, QStringLiteral("name"));
        const QString otherComment = cardField(other, QStringLiteral("comment"));
        CardPanelServices services = this->services();
        // Both cards are on the board on screen, on a board the user edits.
        const QHash<QString, QString> tiles { { card, name },
            { other, cardField(other, QStringLiteral("name")) } };
        services.boardTile = [tiles](const QString &uid) -> std::optional<CardPanelServices::Tile> {
            return CardPanelServices::Tile { tiles.value(uid), BOARD_ROLES::CREATOR };
        };
        panels.push_back(std::make_unique<CardMVC>(services));
        CardMVC &panel = *panels.back();
        panel.resize(420, 900);
        activate(panel);
        MSDCustomTextView *title = panel.titleView();
        MSDCustomTextView *comment = panel.commentView();
        QObject quit;
        bool writesDone = false;
        {
            HeldQueue sync(*queue);
            panel.show(card);
            drainEvents();
            ASSERT_TRUE(panel.controller().isOpening());
            clickInto(title);
            if (row.returnInTitle) {
                QTest::keyClick(title, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(title, QStringLiteral(" renamed"));
                QTest::keyClick(title, Qt::Key_Return);
            } else {
                QTest::mouseClick(comment->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            }
            drainEvents();
            typeWhileRead(comment, typed);
            EXPECT_EQ(title->toPlainText(), row.returnInTitle ? name + QStringLiteral(" renamed") : name);
            // Named by the card's title as it was opened.
            EXPECT_TRUE(WriteDrain::shared().pendingWork().named.contains(
                KeptEdits::describe(SDLoc::STR_KEPT_CARD_COMMENT(), name)))
                << "a quit names the held keys";
            switch (row.then) {
            case Then::StaysInTheComment:
                break;
            case Then::LeavesForTheTitle:
                clickInto(title);
                break;
            case Then::AQuitAsks:
                WriteDrain::shared().flush();
                WriteDrain::shared().whenIdle(
                    &quit, std::chrono::minutes(1), [&](bool) { writesDone = true; });
                break;
            case Then::AnotherCardOpens:
                panel.show(other);
                drainEvents();
                break;
            }
            EXPECT_FALSE(writesDone);
        }
        const QString wanted = QStringLiteral("Stored notes\n") + typed;
        if (row.then == Then::AnotherCardOpens) {
            settle([&] { return panel.controller().card() && panel.controller().card()->uid() == other; });
            ASSERT_EQ(alerts.requests.size(), 1);
            EXPECT_EQ(alerts.requests.front().messageText,
                SDLocalization::text("STR_HELD_TYPING_NOT_READ")
                    .replace(QStringLiteral("%@"),
                        KeptEdits::describe(SDLoc::STR_KEPT_CARD_COMMENT(), name)));
            EXPECT_EQ(alerts.requests.front().informativeText, typed);
            EXPECT_EQ(comment->toPlainText(), otherComment);
            comment->clearFocus();
            ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(30)));
            EXPECT_EQ(cardField(card, QStringLiteral("comment")), QStringLiteral("Stored notes"));
            EXPECT_EQ(cardField(other, QStringLiteral("comment")), otherComment);
            continue;
        }
        settle([&] { return panel.controller().card().has_value(); });
        EXPECT_EQ(comment->toPlainText(), wanted);
        EXPECT_EQ(comment->placeholderText(), SDLocalization::text("STR_CARD_COMMENT") + QStringLiteral("..."));
        if (row.then == Then::AQuitAsks) {
            ASSERT_TRUE(waitUntil([&] { return writesDone; }));
        } else if (row.then == Then::StaysInTheComment) {
            EXPECT_TRUE(comment->hasFocus());
            // More typed goes on after it.
            QTest::keyClicks(comment, QStringLiteral("."));
            QTest::keyClick(comment, Qt::Key_Tab);
        }
        const QString stored = row.then == Then::StaysInTheComment ? wanted + QStringLiteral(".") : wanted;
        settle([&] { return cardField(card, QStringLiteral("comment")) == stored; });
        EXPECT_EQ(cardField(card, QStringLiteral("comment")), stored);
        EXPECT_EQ(cardField(card, QStringLiteral("name")),
            row.returnInTitle ? name + QStringLiteral(" renamed") : name);
        EXPECT_TRUE(alerts.requests.isEmpty());
        // The name back for the next row.
        exec(QStringLiteral("update Cards set name = ? where uid = ?"), { name, card });
    }
}

} // namespace
} // namespace velmora::test
