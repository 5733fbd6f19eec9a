#include "CardPanelFixture.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDMenuRowView.h"
#include "Controls/KeptEditsBar.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Card.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Boards/Cards/CardPanelWorker.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"

#include "support/FullDisk.h"
#include "support/HeldQueue.h"
#include "support/HeldScreenWorker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

namespace velmora::test {
namespace {

QString text(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// What a row of a command table reaches: the panel, and another card to show.
struct CardFixtureAccess
{
    CardMVC &panel;
    QString other;
};

class CardPanelTest : public CardPanelFixture
{
protected:
    int rows(CardMVC &panel) { return panel.chat()->controller().model()->rowCount(); }
    bool alerted(const char *key)
    {
        for (const auto &request : alerts.requests)
            if (request.messageText.startsWith(text(key).left(12)))
                return true;
        return false;
    }
};

TEST_F(CardPanelTest, OpensFollowsAndClosesTheCard)
{
    CardMVC &panel = open(seeded.cardWithChat);
    CardPanelController &c = panel.controller();
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.card()->uid(), seeded.cardWithChat);
    EXPECT_EQ(c.role(), BOARD_ROLES::CREATOR);
    EXPECT_EQ(panel.titleView()->toPlainText(), c.card()->name());
    const int before = count(QStringLiteral("select count(*) from CardMessages where cardUid = ?"), { seeded.cardWithChat })
        + count(QStringLiteral("select count(*) from CardFiles where cardUid = ?"), { seeded.cardWithChat });
    settle([&] { return rows(panel) == before; });

    // A sync writes a message and renames the card: the panel follows both.
    CardMessage message(seeded.cardWithChat, QStringLiteral("From the server"), std::nullopt, clock);
    ASSERT_TRUE(message.insertToDB(*queue));
    exec(QStringLiteral("update Cards set name = 'Renamed by a sync' where uid = ?"), { seeded.cardWithChat });
    settle([&] { return rows(panel) == before + 1 && panel.titleView()->toPlainText() == QLatin1String("Renamed by a sync"); });

    // Another card: the first one's changes no longer reach the panel, and its rows are gone.
    panel.show(seeded.unsortedCard);
    settle([&] { return c.card() && c.card()->uid() == seeded.unsortedCard; });
    EXPECT_EQ(rows(panel), 0);
    QSignalSpy changed(&c, &CardPanelController::cardChanged);
    exec(QStringLiteral("update Cards set name = 'Elsewhere' where uid = ?"), { seeded.cardWithChat });
    exec(QStringLiteral("update Cards set comment = 'Seen' where uid = ?"), { seeded.unsortedCard });
    settle([&] { return panel.commentView()->toPlainText() == QLatin1String("Seen"); });
    EXPECT_EQ(c.card()->name(), QStringLiteral("Ideas from the support inbox"));

    // Deleted by a sync: the panel closes itself and its pane.
    QSignalSpy closed(&c, &CardPanelController::closed);
    ASSERT_TRUE(Card::removeCardAndOtherData(*queue, { seeded.unsortedCard }, false, *folder));
    settle([&] { return closed.count() == 1; });
    EXPECT_FALSE(c.card());
    EXPECT_GE(paneCloses, 1);
}

TEST_F(CardPanelTest, AFailedLoadShowsNoRowsOfThePreviousCard)
{
    CardMVC &panel = open(seeded.cardWithChat);
    settle([&] { return rows(panel) > 0; });
    for (const QString &uid : { QStringLiteral("NO-SUCH-CARD"), QStringLiteral("it's ' quoted") }) {
        SCOPED_TRACE(uid.toStdString());
        panel.show(seeded.cardWithChat);
        settle([&] { return rows(panel) > 0; });
        panel.show(uid);
        settle([&] { return panel.controller().isLoaded(); });
        EXPECT_FALSE(panel.controller().card());
        EXPECT_EQ(rows(panel), 0);
    }
}

TEST_F(CardPanelTest, EditsAreWrittenWithTheirCountersAndSynced)
{
    struct Row
    {
        const char *name;
        std::function<void(CardMVC &)> edit;
        QString column;
        QVariant stored; // null: NULL
        QString counter;
    };
    const Row rows[] = {
        { "title on Return",
            [](CardMVC &p) {
                p.titleView()->setPlainText(QStringLiteral("A sharper title"));
                p.titleView()->keyReturn_handler();
            },
            QStringLiteral("name"), QStringLiteral("A sharper title"), QStringLiteral("nameUsn") },
        { "comment when editing ends",
            [](CardMVC &p) {
                p.commentView()->setPlainText(QStringLiteral("Call the client"));
                p.commentView()->endEditing_handler(p.commentView()->toPlainText());
            },
            QStringLiteral("comment"), QStringLiteral("Call the client"), QStringLiteral("commentUsn") },
        { "cost in whole units", [](CardMVC &p) { p.controller().setCostFromEntry(QStringLiteral("12")); },
            QStringLiteral("cost"), QStringLiteral("1200"), QStringLiteral("costUsn") },
        { "performer", [](CardMVC &p) { p.controller().setPerformer(QStringLiteral("ann@velmora.example")); },
            QStringLiteral("user"), QStringLiteral("ann@velmora.example"), QStringLiteral("userUsn") },
        { "cover colour", [](CardMVC &p) { p.controller().setCoverColor(QStringLiteral("#5BA4CF")); },
            QStringLiteral("coverColor"), QStringLiteral("#5BA4CF"), QStringLiteral("coverUsn") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CardMVC &panel = open(seeded.unsortedCard);
        const int counter = value(QStringLiteral("select %1 from Cards where uid = ?").arg(row.counter), { seeded.unsortedCard }).toInt();
        const int syncsBefore = syncs;
        row.edit(panel);
        settle([&] { return value(QStringLiteral("select %1 from Cards where uid = ?").arg(row.column), { seeded.unsortedCard }) == row.stored; });
        EXPECT_EQ(value(QStringLiteral("select %1 from Cards where uid = ?").arg(row.counter), { seeded.unsortedCard }).toInt(), counter + 1);
        EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("usn")), QStringLiteral("0"));
        settle([&] { return syncs > syncsBefore; });
    }
    EXPECT_TRUE(alerts.requests.isEmpty());
}

TEST_F(CardPanelTest, ACostThatIsNotAWholeNumberKeepsTheStoredCost)
{
    exec(QStringLiteral("update Cards set cost = '2500' where uid = ?"), { seeded.unsortedCard });
    CardMVC &panel = open(seeded.unsortedCard);
    for (const char *typed : { "12.5", "abc", "99999999999999999999" }) {
        SCOPED_TRACE(typed);
        alerts.requests.clear();
        panel.controller().setCostFromEntry(QString::fromLatin1(typed));
        settle([&] { return !alerts.requests.isEmpty(); });
        EXPECT_TRUE(alerts.requests.front().messageText.contains(QString::fromLatin1(typed)));
        EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("cost")), QStringLiteral("2500"));
        EXPECT_EQ(panel.controller().card()->cost(), QStringLiteral("2500"));
    }
}

TEST_F(CardPanelTest, ACardOfABoardTheUserOnlyReadsRefusesEditsWhateverBoardIsOnScreen)
{
    // The card comes from a link: no board of it is on screen, and the panel asks its own.
    CardMVC &panel = open(seeded.readOnlyCard);
    CardPanelController &c = panel.controller();
    ASSERT_TRUE(c.card());
    EXPECT_EQ(c.role(), BOARD_ROLES::READOR);
    EXPECT_FALSE(c.canEdit());
    EXPECT_TRUE(panel.titleView()->isReadOnly());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(panel.headerButtons().at(i)->isEnabled()) << i;
    EXPECT_TRUE(panel.headerButtons().at(4)->isEnabled());
    for (const auto &row : panel.menuItems())
        EXPECT_NE(row.action, CardPanelLogic::MenuAction::Delete);

    const QString name = cardField(seeded.readOnlyCard, QStringLiteral("name"));
    c.commitTitle(QStringLiteral("Not mine to change"));
    c.moveToArchive(true);
    c.removeCard();
    settle([&] { return alerts.requests.size() >= 3; });
    EXPECT_TRUE(alerted("STR_BOARD_NOT_ALLOWED"));
    EXPECT_EQ(cardField(seeded.readOnlyCard, QStringLiteral("name")), name);
    EXPECT_EQ(c.card()->name(), name);
    EXPECT_EQ(panel.titleView()->toPlainText(), name);

    // The write checks the role itself, whatever the screen let through.
    CardPanelWorker::Environment env;
    env.queue = queue.get();
    env.folder = folder.get();
    env.clock = &clock;
    env.login = [this] { return login; };
    CardPanelWorker worker(env);
    const auto edit = worker.editCard(seeded.readOnlyCard, [](Card &card) {
        card.setStage(QStringLiteral("SuccessStage"));
        return true;
    });
    EXPECT_EQ(edit.outcome, CardPanelWorker::Outcome::Refused);
    EXPECT_EQ(worker.removeCard(seeded.readOnlyCard).outcome, CardPanelWorker::Outcome::Refused);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Cards where uid = ? and stage is not 'SuccessStage'"), { seeded.readOnlyCard }), 1);
}

TEST_F(CardPanelTest, ArchiveMovesCloseThePanelAndASecondMoveIsRefused)
{
    CardMVC &panel = open(seeded.unsortedCard);
    CardPanelController &c = panel.controller();
    const int stageUsn = cardField(seeded.unsortedCard, QStringLiteral("stageUsn")).toInt();
    QSignalSpy closed(&c, &CardPanelController::closed);
    c.moveToArchive(true);
    EXPECT_TRUE(c.archiveMoveInProgress());
    c.moveToArchive(false); // during the first: refused
    settle([&] { return closed.count() == 1; });
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("stage")), QStringLiteral("SuccessStage"));
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("stageUsn")).toInt(), stageUsn + 1);
    EXPECT_EQ(boardRebuilds, 1);

    // Back from the archive: no stage, the order kept.
    const QString order = cardField(seeded.successCard, QStringLiteral("orderNew"));
    CardMVC &archived = open(seeded.successCard);
    ASSERT_EQ(CardPanelLogic::archiveMenu(*archived.controller().card()).front().action,
        CardPanelLogic::MenuAction::BackFromArchive);
    archived.controller().backFromArchive();
    settle([&] { return value(QStringLiteral("select stage from Cards where uid = ?"), { seeded.successCard }).isNull(); });
    EXPECT_EQ(cardField(seeded.successCard, QStringLiteral("orderNew")), order);
    EXPECT_EQ(cardField(seeded.successCard, QStringLiteral("usn")), QStringLiteral("0"));
}

TEST_F(CardPanelTest, ChatSendsQuotesAndRefusesFilesItCannotTake)
{
    CardMVC &panel = open(seeded.cardWithChat);
    ChatController &c = panel.chat()->controller();
    settle([&] { return rows(panel) > 0; });
    const int start = rows(panel);
    const QString quoted = c.model()->rowAt(0)->uid;
    c.quoteRow(0);
    EXPECT_TRUE(panel.chat()->quoteStrip()->isVisibleTo(&panel));
    c.sendButtonClicked(QStringLiteral("Agreed"));
    settle([&] { return rows(panel) == start + 1; });
    EXPECT_EQ(value(QStringLiteral("select quoteUID from CardMessages where msg = 'Agreed'")).toString(), quoted);
    EXPECT_FALSE(c.quote());
    EXPECT_FALSE(panel.chat()->quoteStrip()->isVisibleTo(&panel));
    EXPECT_TRUE(events.contains(QStringLiteral("push_sendmessage")));

    // One file too large (by one byte), one that is no file, one that is fine.
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(ChatWorker::kMaxAttachmentBytes + 1));
    }
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plan");
    }
    const int files = count(QStringLiteral("select count(*) from CardFiles where cardUid = ?"), { seeded.cardWithChat });
    panel.chat()->dropArea()->filesDropped_handler({ QUrl::fromLocalFile(big), QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(notes) });
    settle([&] { return alerts.requests.size() >= 2; });
    EXPECT_EQ(count(QStringLiteral("select count(*) from CardFiles where cardUid = ?"), { seeded.cardWithChat }), files + 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CardFiles where fileName = 'big.bin'")), 0);
    EXPECT_TRUE(alerts.requests.at(0).messageText.contains(QStringLiteral("big.bin")));
    settle([&] { return rows(panel) == start + 2; });
}

TEST_F(CardPanelTest, VoiceMessagesShorterThanOneAndAHalfSecondsAreDropped)
{
    struct Row
    {
        const char *name;
        qint64 ms;
        bool save;
        int stored;
    };
    const Row rows[] = {
        { "1.4 s saved", 1400, true, 0 },
        { "1.5 s saved", 1500, true, 1 },
        { "removed", 5000, false, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CardMVC &panel = open(seeded.cardWithChat);
        ChatController &c = panel.chat()->controller();
        const int before = count(QStringLiteral("select count(*) from CardFiles where cardUid = ? and fileName like '%.flac'"), { seeded.cardWithChat });
        c.sendButtonClicked(QString()); // an empty box records
        ASSERT_TRUE(recorder);
        EXPECT_TRUE(c.isRecording());
        EXPECT_TRUE(panel.chat()->voiceBar()->isVisibleTo(&panel));
        const QString path = recorder->path;
        recorder->durationMs = row.ms;
        if (row.save)
            c.saveRecording();
        else
            c.discardRecording();
        settle([&] { return !QFile::exists(path); });
        settle([&] { return count(QStringLiteral("select count(*) from CardFiles where cardUid = ? and fileName like '%.flac'"), { seeded.cardWithChat }) == before + row.stored; });
        EXPECT_FALSE(panel.chat()->voiceBar()->isVisibleTo(&panel));
    }
}

TEST_F(CardPanelTest, RemovingTheCoverDeletesItsAttachmentAndAChatRemovalClearsTheCover)
{
    CardMVC &panel = open(seeded.coverCard);
    CardPanelController &c = panel.controller();
    const QString link = cardField(seeded.coverCard, QStringLiteral("coverFile"));
    ASSERT_FALSE(link.isEmpty());
    EXPECT_FALSE(c.coverPicturePath().isEmpty());
    c.removeCover(true);
    settle([&] { return count(QStringLiteral("select count(*) from CardFiles where uid = ?"), { link }) == 0; });
    EXPECT_TRUE(value(QStringLiteral("select coverFile from Cards where uid = ?"), { seeded.coverCard }).isNull());
    EXPECT_EQ(cardField(seeded.coverCard, QStringLiteral("CoverSizeX")), QStringLiteral("0"));

    // A picture cover set again, then its attachment removed from the chat: the hook clears it.
    const QString picture = dir.filePath(QStringLiteral("cover.png"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(image.save(picture));
    c.setCoverPicture(picture);
    settle([&] { return !cardField(seeded.coverCard, QStringLiteral("coverFile")).isEmpty(); });
    EXPECT_EQ(cardField(seeded.coverCard, QStringLiteral("coverColor")), QStringLiteral("#123456"));
    EXPECT_EQ(cardField(seeded.coverCard, QStringLiteral("CoverSizeX")), QStringLiteral("40"));
    const QString newLink = cardField(seeded.coverCard, QStringLiteral("coverFile"));
    settle([&] { return c.card()->coverFile() == newLink; });
    std::optional<CardFile> attachment = CardFile::fetchOneWithUid(*queue, newLink);
    ASSERT_TRUE(attachment);
    ASSERT_TRUE(attachment->removeRecordAndFile(*queue, *folder));
    // Both removals told the panel: the cover menu's and the chat's.
    ASSERT_EQ(removedLinks, (QStringList { link, newLink }));
    c.coverFileRemoved(newLink);
    settle([&] { return value(QStringLiteral("select coverFile from Cards where uid = ?"), { seeded.coverCard }).isNull(); });
}

// A title typed and not yet written (no Return, the box still has the keyboard) goes with every
// command that takes the card from the panel, in the same write as the command's own change.
TEST_F(CardPanelTest, ATypedTitleGoesWithEveryCommandThatTakesTheCardAway)
{
    struct Row
    {
        const char *name;
        QString card;
        std::function<void(CardFixtureAccess &)> command;
        QVariant stage; // stored afterwards (null: none)
    };
    const Row rows[] = {
        { "archived as a success", seeded.unsortedCard,
            [](CardFixtureAccess &a) { a.panel.controller().moveToArchive(true); },
            QStringLiteral("SuccessStage") },
        { "returned from the archive", seeded.failCard,
            [](CardFixtureAccess &a) { a.panel.controller().backFromArchive(); }, QVariant() },
        { "the close button", seeded.cardWithChat,
            [](CardFixtureAccess &a) { a.panel.closeButton()->click(); }, QStringLiteral("stage") },
        { "Escape", seeded.cardWithChat,
            [](CardFixtureAccess &a) { QTest::keyClick(a.panel.titleView(), Qt::Key_Escape); },
            QStringLiteral("stage") },
        { "another card shown", seeded.cardWithChat,
            [](CardFixtureAccess &a) { a.panel.show(a.other); }, QStringLiteral("stage") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CardMVC &panel = open(row.card);
        // A window with the keyboard, the title box holding it, as while the user types.
        panel.QWidget::show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.titleView()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return panel.titleView()->hasFocus(); }));
        const QVariant stageBefore = value(QStringLiteral("select stage from Cards where uid = ?"), { row.card });
        const QString typed = QStringLiteral("Typed for ") + QString::fromLatin1(row.name);
        panel.titleView()->selectAll();
        QTest::keyClicks(panel.titleView(), typed);
        const int closesBefore = paneCloses;
        CardFixtureAccess access { panel, seeded.successCard };
        row.command(access);
        // The write's answer reaches the panel after its commit: the card leaves then.
        const bool leaves = QString::fromLatin1(row.name) != QLatin1String("another card shown");
        settle([&] {
            return cardField(row.card, QStringLiteral("name")) == typed && (!leaves || !panel.controller().card());
        });
        const QVariant stage = value(QStringLiteral("select stage from Cards where uid = ?"), { row.card });
        if (row.stage == QVariant(QStringLiteral("stage")))
            EXPECT_EQ(stage, stageBefore) << "the command changes nothing else";
        else
            EXPECT_EQ(stage, row.stage);
        if (leaves) {
            EXPECT_FALSE(panel.controller().card()) << "the card left the panel";
            EXPECT_EQ(paneCloses, closesBefore + 1);
        }
        panel.hide();
    }
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A sync changing the card while its title is typed: the typed text stays in the box and in the
// panel's card, and Return stores it beside the sync's change.
TEST_F(CardPanelTest, ATitleBeingTypedSurvivesASyncOfTheSameCard)
{
    CardMVC &panel = open(seeded.unsortedCard);
    CardPanelController &c = panel.controller();
    panel.titleView()->setPlainText(QStringLiteral("Typed while the server talks"));
    exec(QStringLiteral("update Cards set cost = '4200', comment = 'From the server' where uid = ?"),
        { seeded.unsortedCard });
    settle([&] { return c.card()->cost() == QStringLiteral("4200"); });
    EXPECT_EQ(c.card()->name(), QStringLiteral("Typed while the server talks"));
    EXPECT_EQ(panel.titleView()->toPlainText(), QStringLiteral("Typed while the server talks"));
    EXPECT_EQ(panel.commentView()->toPlainText(), QStringLiteral("From the server"));
    panel.titleView()->keyReturn_handler();
    settle([&] { return cardField(seeded.unsortedCard, QStringLiteral("name")) == QLatin1String("Typed while the server talks"); });
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("cost")), QStringLiteral("4200"));
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("comment")), QStringLiteral("From the server"));
}

// Keys typed while the panel turns to another card (the database held, the next card not read
// yet) go to the card they were typed into: the box goes on showing it until the next card
// shows, and the typing ends for it then. The next card keeps its title.
TEST_F(CardPanelTest, KeysTypedWhileThePanelTurnsGoToTheCardTheyWereTypedInto)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.QWidget::show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    const QString first = cardField(seeded.unsortedCard, QStringLiteral("name"));
    const QString next = cardField(seeded.cardWithChat, QStringLiteral("name"));
    MSDCustomTextView *title = panel.titleView();
    title->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    title->moveCursor(QTextCursor::End);
    QTest::keyClicks(title, QStringLiteral(" one"));
    {
        HeldQueue sync(*queue);
        // A link in the chat, a reminder: another card is asked for; the keyboard stays.
        panel.controller().showCard(seeded.cardWithChat);
        drainEvents();
        QTest::keyClicks(title, QStringLiteral(" two"));
        drainEvents();
        EXPECT_EQ(title->toPlainText(), first + QStringLiteral(" one two"));
    }
    settle([&] { return title->toPlainText() == next; });
    settle([&] {
        return cardField(seeded.unsortedCard, QStringLiteral("name"))
            == first + QStringLiteral(" one two");
    });
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("name")),
        first + QStringLiteral(" one two"));
    EXPECT_EQ(cardField(seeded.cardWithChat, QStringLiteral("name")), next);
    ASSERT_TRUE(panel.controller().card());
    EXPECT_EQ(panel.controller().card()->uid(), seeded.cardWithChat);
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// A card the board on screen shows is shown at once while its read waits behind a sync: its
// title from the board's tile, taking the keys when that board lets the user edit its cards and
// dropping them when the user only reads it; its comment takes no text and its header items
// wait for the read. Once read, the title typed is stored for that card, and the card shown
// before keeps its own.
TEST_F(CardPanelTest, ACardOnTheBoardShowsItsTitleAtOnceAndTakesTheKeysWhenItsBoardLets)
{
    struct Row
    {
        const char *name;
        QString card;
        BOARD_ROLES role;
    };
    const Row rows[] = {
        { "the user's own board", seeded.cardWithChat, BOARD_ROLES::CREATOR },
        { "a board the user only reads", seeded.readOnlyCard, BOARD_ROLES::READOR },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panels.clear();
        const QString first = cardField(seeded.unsortedCard, QStringLiteral("name"));
        const QString stored = cardField(row.card, QStringLiteral("name"));
        CardPanelServices services = this->services();
        services.boardTile = [&row, stored](const QString &uid) {
            return uid == row.card ? std::optional(CardPanelServices::Tile { stored, row.role })
                                   : std::nullopt;
        };
        panels.push_back(std::make_unique<CardMVC>(services));
        CardMVC &panel = *panels.back();
        panel.resize(400, 720);
        panel.show(seeded.unsortedCard);
        settle([&] { return panel.controller().card().has_value(); });
        panel.QWidget::show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        MSDCustomTextView *title = panel.titleView();
        const bool takesKeys = CardPanelLogic::canEdit(row.role);
        {
            HeldQueue sync(*queue);
            panel.show(row.card);
            drainEvents();
            EXPECT_EQ(title->toPlainText(), stored);
            EXPECT_EQ(title->isReadOnly(), !takesKeys);
            EXPECT_TRUE(panel.commentView()->isReadOnly()) << "the comment is not known yet";
            EXPECT_TRUE(panel.headerButtons().isEmpty());
            title->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
            QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(title, QStringLiteral("Typed at once"));
            EXPECT_EQ(title->toPlainText(), takesKeys ? QStringLiteral("Typed at once") : stored);
        }
        settle([&] { return panel.controller().card() && panel.controller().card()->uid() == row.card; });
        EXPECT_EQ(panel.commentView()->isReadOnly(), !takesKeys);
        EXPECT_FALSE(panel.headerButtons().isEmpty());
        QTest::keyClick(title, Qt::Key_Return);
        const QString wanted = takesKeys ? QStringLiteral("Typed at once") : stored;
        settle([&] { return cardField(row.card, QStringLiteral("name")) == wanted; });
        EXPECT_EQ(cardField(row.card, QStringLiteral("name")), wanted);
        EXPECT_EQ(title->toPlainText(), wanted);
        EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("name")), first);
        EXPECT_TRUE(alerts.requests.isEmpty());
    }
}

// A read of the card made before a typed title is written (a sync's change landed just before
// the Return) shows the title as typed, never the stored one, also when it arrives after the
// write was stored.
TEST_F(CardPanelTest, ATitleOnItsWayShowsOverAnOlderReadOfTheCard)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.QWidget::show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    const QString stored = cardField(seeded.unsortedCard, QStringLiteral("name"));
    MSDCustomTextView *title = panel.titleView();
    title->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    QStringList shown;
    QObject::connect(&panel.controller(), &CardPanelController::cardChanged, &panel,
        [&] { shown << title->toPlainText(); });
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Typed"));
    exec(QStringLiteral("update Cards set comment = 'From the server' where uid = ?"),
        { seeded.unsortedCard });
    QTest::keyClick(title, Qt::Key_Return);
    settle([&] {
        return cardField(seeded.unsortedCard, QStringLiteral("name")) == QLatin1String("Typed")
            && panel.commentView()->toPlainText() == QLatin1String("From the server");
    });
    EXPECT_FALSE(shown.contains(stored)) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(title->toPlainText(), QStringLiteral("Typed"));
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("comment")),
        QStringLiteral("From the server"));
}

// An edit that is not saved says why and leaves the panel showing the card as stored, even in
// the box the user typed in.
TEST_F(CardPanelTest, AnEditThatIsNotSavedShowsWhatIsStored)
{
    CardMVC &panel = open(seeded.unsortedCard);
    const QString stored = cardField(seeded.unsortedCard, QStringLiteral("name"));
    exec(QStringLiteral("create trigger refuse before update on Cards begin "
                        "select raise(abort, 'refused'); end"));
    panel.QWidget::show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.titleView()->setFocus(Qt::MouseFocusReason);
    panel.titleView()->selectAll();
    QTest::keyClicks(panel.titleView(), QStringLiteral("Not to be stored"));
    QTest::keyClick(panel.titleView(), Qt::Key_Return);
    settle([&] { return !alerts.requests.isEmpty(); });
    EXPECT_EQ(alerts.requests.front().messageText, EditOutcome::failedMessage());
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("name")), stored);
    EXPECT_EQ(panel.controller().card()->name(), stored);
    EXPECT_EQ(panel.titleView()->toPlainText(), stored);
    exec(QStringLiteral("drop trigger refuse"));
}

// On a full disk the title and the comment typed stay: on the panel, over the stored card when
// it is shown again, and in the list of kept edits with the cause and no dialog; they are
// stored once there is room, and the board beside shows them. Without a keeper the dialog names
// the cause.
TEST_F(CardPanelTest, ATitleAndACommentTypedOnAFullDiskAreKeptAndStoredOnceThereIsRoom)
{
    const QString diskFull = SDLocalization::text("STR_DATABASE_REASON_DISK_FULL");
    const QString card = seeded.unsortedCard;
    const QString storedName = cardField(card, QStringLiteral("name"));
    // Longer than a page: the card's own page may have room left.
    const QString title = QStringLiteral("Typed on a full disk ") + QString(5000, QLatin1Char('t'));
    const QString comment = QStringLiteral("Commented on a full disk ") + QString(5000, QLatin1Char('c'));
    const auto typeTitle = [&](CardMVC &panel, const QString &text) {
        panel.QWidget::show();
        QApplication::setActiveWindow(&panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        panel.titleView()->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitUntil([&] { return panel.titleView()->hasFocus(); }));
        panel.titleView()->setPlainText(text);
        QTest::keyClick(panel.titleView(), Qt::Key_Return);
    };

    {
        CardMVC &plain = open(card);
        ASSERT_TRUE(fillTheDisk(*queue));
        typeTitle(plain, title);
        settle([&] { return !alerts.requests.isEmpty(); });
        ASSERT_FALSE(alerts.requests.isEmpty());
        EXPECT_TRUE(alerts.requests.front().messageText.endsWith(diskFull))
            << alerts.requests.front().messageText.toStdString();
        EXPECT_EQ(plain.titleView()->toPlainText(), storedName);
        plain.hide();
        alerts.requests.clear();
    }

    WriteDrain drain;
    KeptEdits kept(&drain);
    kept.setDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    KeptEditsBar bar(kept);
    keptEdits = &kept;
    // The panels go before the keeper they were given, however the test ends.
    const auto letGo = qScopeGuard([&] {
        panels.clear();
        // A closed panel's worker still runs what it was given, and that reports to the keeper
        // and its drain: it ends before they go.
        joinRetiredWorkers();
        keptEdits = nullptr;
    });
    CardMVC &panel = open(card);
    const int rebuildsBefore = boardRebuilds;
    typeTitle(panel, title);
    ASSERT_TRUE(waitUntil([&] { return panel.commentView()->hasFocus(); }));
    panel.commentView()->setPlainText(comment);
    panel.commentView()->clearFocus();
    ASSERT_TRUE(waitUntil([&] { return kept.edits().size() == 2; }));
    EXPECT_TRUE(alerts.requests.isEmpty());
    for (const KeptEdits::Shown &edit : kept.edits())
        EXPECT_EQ(edit.reason, diskFull);
    const QStringList listed = bar.texts();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].contains(KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), title)));
    EXPECT_TRUE(listed[1].contains(KeptEdits::describe(SDLoc::STR_KEPT_CARD_COMMENT(), title)));
    EXPECT_EQ(cardField(card, QStringLiteral("name")), storedName);

    // Another card, then this one again: what was typed, not what is stored.
    panel.show(seeded.successCard);
    settle([&] { return panel.controller().card() && panel.controller().card()->uid() == seeded.successCard; });
    panel.show(card);
    settle([&] { return panel.controller().card() && panel.controller().card()->uid() == card; });
    EXPECT_EQ(panel.titleView()->toPlainText(), title);
    EXPECT_EQ(panel.commentView()->toPlainText(), comment);

    ASSERT_TRUE(makeRoom(*queue));
    settle([&] { return kept.isEmpty() && kept.idle(); });
    EXPECT_EQ(cardField(card, QStringLiteral("name")), title);
    EXPECT_EQ(cardField(card, QStringLiteral("comment")), comment);
    EXPECT_EQ(panel.titleView()->toPlainText(), title);
    EXPECT_GT(boardRebuilds, rebuildsBefore);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

// Quitting while a title is typed: it is written like any other edit, and the quit waits for it.
TEST_F(CardPanelTest, QuittingWritesTheTitleBeingTyped)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.titleView()->setPlainText(QStringLiteral("Typed before quitting"));
    ASSERT_TRUE(WriteDrain::shared().drain(std::chrono::seconds(10)));
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("name")), QStringLiteral("Typed before quitting"));
}

// A title on its way to the database when a quit looks is named as its kept edit would be (the
// quit's question names it once), nothing of the panel is counted as a change without a name,
// and of two ends of the title on their way only the newer is named.
TEST_F(CardPanelTest, ATitleOnItsWayIsNamedForTheQuit)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.QWidget::show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    MSDCustomTextView *title = panel.titleView();
    title->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Typed"));
    {
        HeldScreenWorker write(*queue, HeldScreenWorker::Hold::TheWorker);
        QTest::keyClick(title, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return write.reached(); }));
        WriteDrain::Work pending = WriteDrain::shared().pendingWork();
        EXPECT_EQ(pending.named,
            QStringList {
                KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), QStringLiteral("Typed")) });
        EXPECT_EQ(pending.unnamed, 0);

        QTest::keyClicks(title, QStringLiteral(" again"));
        QTest::keyClick(title, Qt::Key_Return);
        pending = WriteDrain::shared().pendingWork();
        EXPECT_EQ(pending.named,
            QStringList {
                KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), QStringLiteral("Typed again")) });
        EXPECT_EQ(pending.unnamed, 0);
    }
    settle([&] {
        return cardField(seeded.unsortedCard, QStringLiteral("name"))
            == QLatin1String("Typed again");
    });
}

// The panel gives the right pane up when another screen takes it: the card that goes in a sync
// afterwards closes nothing under that screen.
TEST_F(CardPanelTest, ACardDeletedAfterThePanelWasLeftClosesNoPane)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.QWidget::show();
    ASSERT_TRUE(panel.controller().card());
    // The task panel takes the pane (the user left the board).
    panel.hide();
    ASSERT_TRUE(Card::removeCardAndOtherData(*queue, { seeded.unsortedCard }, false, *folder));
    settle([&] { return !panel.controller().card(); });
    drainEvents();
    EXPECT_EQ(paneCloses, 0);

    // Shown on the board, the same happening closes the pane, as before.
    panel.QWidget::show();
    panel.show(seeded.cardWithChat);
    settle([&] { return panel.controller().card() && panel.controller().card()->uid() == seeded.cardWithChat; });
    ASSERT_TRUE(Card::removeCardAndOtherData(*queue, { seeded.cardWithChat }, false, *folder));
    settle([&] { return paneCloses == 1; });
}

// The amount entry opens below the header items, whole, and is typed at once: no click into the
// field first. In a pane so narrow that the items wrap, it covers none of them (the archive
// button lies under the amount then). Return stores it; an emptied field clears the amount.
TEST_F(CardPanelTest, TheAmountIsTypedAtOnce)
{
    CardMVC &panel = open(seeded.unsortedCard);
    panel.resize(300, 720);
    panel.QWidget::show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    const auto openEntry = [&]() -> MSDPopover * {
        panel.clickItem(CardItemAction::Cost);
        MSDPopover *shown = nullptr;
        waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<MSDPopover *>(w); p && p->isVisible())
                    shown = p;
            return shown != nullptr;
        });
        return shown;
    };
    for (const auto &[typed, stored] : { std::pair { QStringLiteral("35"), QStringLiteral("3500") },
             std::pair { QString(), QString() } }) {
        SCOPED_TRACE(typed.toStdString());
        // The menu deletes itself once closed.
        const QPointer<MSDPopover> popover = openEntry();
        ASSERT_TRUE(popover);
        auto *menu = qobject_cast<MSDMenuContainer *>(popover->contentViewController());
        ASSERT_TRUE(menu && menu->rows().size() == 1);
        MSDCustomTextField *field = menu->rows().first()->textFieldForData();
        ASSERT_TRUE(field);
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        QToolButton *item = panel.headerButtons().at(0);
        EXPECT_GE(popover->geometry().top(), item->mapToGlobal(QPoint(0, item->height())).y())
            << "the entry opens below its item";
        bool wrapped = false;
        for (QToolButton *button : panel.headerButtons()) {
            const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
            wrapped = wrapped || button->y() > item->y();
            EXPECT_FALSE(popover->geometry().intersects(shown))
                << "the entry covers " << button->text().toStdString();
        }
        EXPECT_TRUE(wrapped) << "the items fit one line: the pane is not narrow enough";
        EXPECT_TRUE(popover->rect().contains(QRect(field->mapTo(popover, QPoint(0, 0)), field->size())))
            << "the field is whole";
        // The whole amount is selected: what is typed replaces it.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        settle([&] { return cardField(seeded.unsortedCard, QStringLiteral("cost")) == stored; });
        settle([&] { return !popover || !popover->isVisible(); });
    }
    EXPECT_TRUE(alerts.requests.isEmpty());
}

TEST_F(CardPanelTest, CopyLinkPutsTheProgramsLinkOnTheClipboard)
{
    CardMVC &panel = open(seeded.cardWithChat);
    std::unique_ptr<QMenu> menu = panel.menuFor(CardItemAction::More);
    ASSERT_TRUE(menu);
    menu->actions().front()->trigger();
    EXPECT_EQ(copied, QStringList { QStringLiteral("vl://card?{") + seeded.cardWithChat + QLatin1Char('}') });
    EXPECT_EQ(toasts.size(), 1);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {

// The performer chip opens the employee list while a sync holds the queue, and the list fills
// when the queue is free; a choice counts only for the card the list was opened for.
TEST_F(CardPanelTest, ThePerformerListOpensDuringASyncAndAnswersForItsCard)
{
    CardMVC &panel = open(seeded.unsortedCard);
    const QString colleague = seeded.employees.at(1).first;
    const auto openList = [&panel]() -> SDUserSelectView * {
        QMetaObject::invokeMethod(qApp, [&panel] { panel.clickItem(CardItemAction::Performer); },
            Qt::QueuedConnection);
        drainEvents();
        const QList<SDUserSelectView *> lists = panel.window()->findChildren<SDUserSelectView *>();
        return lists.isEmpty() ? nullptr : lists.last();
    };
    const auto choose = [](SDUserSelectView &list, const QString &login) {
        for (int row = 0; row < list.model()->rowCount(); ++row)
            if (list.model()->itemAt(row)->selectViewItemUid() == login) {
                const QModelIndex index = list.model()->index(row, 0);
                list.tableView()->scrollTo(index);
                QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {},
                    list.tableView()->visualRect(index).center());
                return true;
            }
        return false;
    };

    {
        HeldQueue sync(*queue);
        SDUserSelectView *list = openList();
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->isLoading());
        sync.release();
        ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
        EXPECT_EQ(list->model()->rowCount(), int(seeded.employees.size()));
        ASSERT_TRUE(choose(*list, colleague));
    }
    settle([&] { return cardField(seeded.unsortedCard, QStringLiteral("user")) == colleague; });

    // Opened for one card, answered after the panel turned to another: neither changes.
    exec(QStringLiteral("update Cards set user = NULL where uid = ?"), { seeded.unsortedCard });
    SDUserSelectView *list = openList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
    const QString otherUser = cardField(seeded.cardWithChat, QStringLiteral("user"));
    panel.show(seeded.cardWithChat);
    settle([&] { return panel.controller().card() && panel.controller().card()->uid() == seeded.cardWithChat; });
    ASSERT_TRUE(choose(*list, colleague));
    // The panel's writes run one after another: once a later edit is stored, a performer
    // written by that choice would be too.
    panel.controller().setCostFromEntry(QStringLiteral("7"));
    settle([&] { return cardField(seeded.cardWithChat, QStringLiteral("cost")) == QLatin1String("700"); });
    EXPECT_EQ(cardField(seeded.cardWithChat, QStringLiteral("user")), otherUser);
    EXPECT_EQ(cardField(seeded.unsortedCard, QStringLiteral("user")), QString());
}

} // namespace velmora::test

namespace velmora::test {

// The cover picture is decoded once, on a worker, at the size shown: a resize that fits the
// decoded picture draws from it without reading the file; a cover grown past it decodes again.
TEST_F(CardPanelTest, TheCoverIsDecodedOnceAtItsSizeAndOnlyAgainWhenItGrows)
{
    CardMVC &panel = open(seeded.coverCard);
    panel.QWidget::show();
    const QString path = panel.controller().coverPicturePath();
    ASSERT_FALSE(path.isEmpty());
    const auto paint = [&path](QColor colour) {
        QImage picture(1200, 400, QImage::Format_RGB32);
        picture.fill(colour);
        return picture.save(path, "PNG");
    };
    const auto middle = [&panel] {
        return panel.coverView()->pixmap().toImage().pixelColor(
            panel.coverView()->pixmap().toImage().rect().center());
    };
    settle([&] { return panel.coverView()->property("showsPicture").toBool(); });

    // A wider cover than the picture was decoded for: decoded again, at the new size.
    ASSERT_TRUE(paint(QColor(200, 20, 20)));
    panel.resize(700, 720);
    settle([&] { return middle() == QColor(200, 20, 20); });

    // The file changes on disk: a smaller cover still draws what was decoded.
    ASSERT_TRUE(paint(QColor(20, 20, 200)));
    panel.resize(300, 720);
    drainEvents();
    EXPECT_EQ(middle(), QColor(200, 20, 20));
    panel.resize(900, 720);
    settle([&] { return middle() == QColor(20, 20, 200); });
}

namespace {

// The card's chat has every action of the task's: the cover picture, an attachment of the
// card's, is deleted from the chat's row menu with a right click, and the cover goes with it,
// as the program's records tell the panel.
TEST_F(CardPanelTest, TheCoverPictureIsRemovedThroughTheCardsChat)
{
    CardMVC *shown = nullptr;
    RecordHooks::Functions hooks;
    hooks.cardFileRemoved = [&shown](const QString &linkUid) {
        QMetaObject::invokeMethod(qApp, [&shown, linkUid] {
            if (shown)
                shown->controller().coverFileRemoved(linkUid);
        }, Qt::QueuedConnection);
    };
    RecordHooks::Scoped routed(hooks);
    CardMVC &panel = open(seeded.coverCard);
    shown = &panel;
    panel.setAttribute(Qt::WA_DontShowOnScreen, true);
    panel.resize(400, 900);
    panel.QWidget::show();
    const QString link = cardField(seeded.coverCard, QStringLiteral("coverFile"));
    ASSERT_FALSE(link.isEmpty());
    ChatModel &model = *panel.chat()->controller().model();
    settle([&] { return model.rowOfUid(link) >= 0; });
    const int row = model.rowOfUid(link);
    ASSERT_TRUE(model.rowAt(row)->own && model.rowAt(row)->downloaded);

    ChatTableView *table = panel.chat()->table();
    table->scrollTo(table->model()->index(row, 0));
    drainEvents();
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table->viewport(), &click);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction *remove = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == text("STR_DELETE"))
            remove = action;
    ASSERT_TRUE(remove);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());

    settle([&] { return value(QStringLiteral("select coverFile from Cards where uid = ?"), { seeded.coverCard }).isNull(); });
    EXPECT_EQ(count(QStringLiteral("select count(*) from CardFiles where uid = ?"), { link }), 0);
    EXPECT_EQ(cardField(seeded.coverCard, QStringLiteral("CoverSizeX")), QStringLiteral("0"));
    EXPECT_TRUE(panel.controller().coverPicturePath().isEmpty());
    EXPECT_FALSE(panel.coverView()->isVisible());
    EXPECT_TRUE(alerts.requests.isEmpty());
    shown = nullptr;
}

} // namespace
} // namespace velmora::test
