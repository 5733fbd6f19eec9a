// One chat component for tasks and cards: every action a user takes in a chat, taken with the
// mouse and the keyboard through the real view, in a task's chat and in a card's. The card's
// chat holds a copy of the fixture's task chat, so both show the same rows in the same order:
// 0 another's message, 1 another's picture, 2 mine, 3 another's, 4 mine, 5 my document,
// 6 my voice message, 7 another's reply quoting row 0, 8 my deleted message.

#include "ChatFixture.h"

#include "Controls/MSDCustomTextView.h"
#include "Controls/TaskClipView.h"
#include "ViewControllers/Task/Chat/ChatCellParts.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each value names one scenario handled by a case of the switch in ThroughTheView.
enum class Act {
    QuoteAndClose,
    JumpToQuote,
    SendWithReturn,
    ClickLink,
    PlayPauseAndSeek,
    RecordVoice,
    DeleteOwnMessage,
    RevealDeletedText,
    ShowFileInFolder,
    CopyFileAndPaste,
    DeleteOwnFile,
    OpenFile,
    DownloadThenOpen,
    DropFiles,
};

// Pairs an act with a printable name. The name is used both in failure messages and in the
// generated test names.
struct ActName
{
    Act act;
    const char *name;
};

// The parameter list is built from this table through ValuesIn, so an Act missing here is never
// run.
constexpr ActName kActs[] = {
    { Act::QuoteAndClose, "QuoteAndClose" },
    { Act::JumpToQuote, "JumpToQuote" },
    { Act::SendWithReturn, "SendWithReturn" },
    { Act::ClickLink, "ClickLink" },
    { Act::PlayPauseAndSeek, "PlayPauseAndSeek" },
    { Act::RecordVoice, "RecordVoice" },
    { Act::DeleteOwnMessage, "DeleteOwnMessage" },
    { Act::RevealDeletedText, "RevealDeletedText" },
    { Act::ShowFileInFolder, "ShowFileInFolder" },
    { Act::CopyFileAndPaste, "CopyFileAndPaste" },
    { Act::DeleteOwnFile, "DeleteOwnFile" },
    { Act::OpenFile, "OpenFile" },
    { Act::DownloadThenOpen, "DownloadThenOpen" },
    { Act::DropFiles, "DropFiles" },
};

// googletest finds PrintTo by argument-dependent lookup and uses it to print a parameter. Without
// it, a failure would show the struct's raw bytes instead of the act's name.
void PrintTo(const ActName &act, std::ostream *out)
{
    *out << act.name;
}

// The parameter is (owner, act). The instantiation below crosses both owners with every act, so
// each scenario runs once in a task's chat and once in a card's chat.
class ChatActions : public ChatFixture, public ::testing::WithParamInterface<std::tuple<ChatOwner, ActName>>
{
protected:
    // Looks up the owner's message table, link table and owner column once, so the same SQL in the
    // cases works against either the task tables or the card tables.
    void SetUp() override
    {
        ChatFixture::SetUp();
        owner = std::get<0>(GetParam());
        ownerUid = fixtureChat(owner);
        const ChatTables tables = tablesOf(owner);
        messages = tables.messages;
        links = tables.links;
        ownerColumn = tables.ownerColumn;
    }

    // Counts this owner's link rows with the given file name. The table and column are spliced in
    // with arg because SQL placeholders can only bind values, not identifiers.
    int linksNamed(const QString &fileName)
    {
        return count(QStringLiteral("select count(*) from %1 where %2 = ? and fileName = ?").arg(links, ownerColumn),
            { ownerUid, fileName });
    }

    ChatOwner owner = ChatOwner::Task;
    QString ownerUid;
    QString messages;
    QString links;
    QString ownerColumn;
};

TEST_P(ChatActions, ThroughTheView)
{
    const Act act = std::get<1>(GetParam()).act;
    ChatView &view = shown(openChat(owner, ownerUid));
    // Waits for the nine fixture rows (0 to 8). Cases that add a row wait for 10 and then find it
    // at index 9.
    settle(view, 9);
    ChatController &chat = view.controller();
    ChatModel &model = *chat.model();
    QWidget *viewport = view.table()->viewport();
    const ChatCellContext &context = view.table()->bubbleDelegate()->context();
    // Recomputes the layout the delegate uses for a message cell, so clicks land on the same
    // rectangles the view paints.
    const auto messageGeometry = [&](int r) {
        return MSDTaskMessageCell::geometry(*model.rowAt(r), model.previousOf(r), model.stateAt(r), rowRect(view, r), context);
    };
    const auto fileGeometry = [&](int r) {
        return MSDTaskFileCellNew::geometry(*model.rowAt(r), model.previousOf(r), rowRect(view, r), context);
    };
    // Rows 2 and 5 are copied before any action, so cases that delete them can still use their
    // uid, name and path.
    const ChatBubbleRow mine = *model.rowAt(2);
    const ChatBubbleRow document = *model.rowAt(5);
    ASSERT_TRUE(mine.own);
    ASSERT_TRUE(document.own && document.downloaded);

    switch (act) {
    case Act::QuoteAndClose: {
        // The pointer over a bubble brings its quote button; a click quotes it, the strip's
        // close control ends the quote.
        const QPoint button = ChatCellParts::quoteButtonRect(messageGeometry(2).time).center();
        hover(viewport, button);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
        ASSERT_TRUE(chat.quote());
        EXPECT_EQ(chat.quote()->uid, mine.uid);
        EXPECT_TRUE(view.quoteStrip()->isVisibleTo(&view));
        EXPECT_TRUE(model.stateAt(2).quoted);
        QTest::mouseClick(view.quoteStrip()->findChild<QToolButton *>(QStringLiteral("quoteClose")), Qt::LeftButton);
        EXPECT_FALSE(chat.quote());
        EXPECT_FALSE(view.quoteStrip()->isVisibleTo(&view));
        break;
    }
    case Act::JumpToQuote: {
        // Clicking row 7's quote block must ask once for a scroll to row 0 and make row 0 blink.
        // flashed latches a blink seen on any dataChanged, and the wait then needs the blink to
        // have ended, within 3000 ms.
        QSignalSpy jumped(&chat, &ChatController::scrollToRow);
        bool flashed = false;
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
            [&] { flashed = flashed || model.stateAt(0).blink; });
        QTest::mouseClick(viewport, Qt::LeftButton, {}, messageGeometry(7).quoteBlock.center());
        ASSERT_EQ(jumped.size(), 1);
        EXPECT_EQ(jumped.first().first().toInt(), 0);
        EXPECT_TRUE(waitUntil([&] { return flashed && !model.stateAt(0).blink; }, 3000));
        break;
    }
    case Act::SendWithReturn: {
        view.input()->setFocus();
        QTest::keyClicks(view.input(), QStringLiteral("On my way"));
        QTest::keyClick(view.input(), Qt::Key_Return);
        settle(view, 10);
        EXPECT_EQ(model.rowAt(9)->text, QStringLiteral("On my way"));
        EXPECT_TRUE(model.rowAt(9)->own);
        // Exactly one stored message with the sent text, so Return must not send it twice. syncs
        // counts sync requests made after the send.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 = ? and msg = 'On my way'").arg(messages, ownerColumn),
                      { ownerUid }),
            1);
        EXPECT_TRUE(view.input()->toPlainText().isEmpty());
        EXPECT_GE(syncs, 1);
        break;
    }
    case Act::ClickLink: {
        view.input()->setPlainText(QStringLiteral("https://example.org/page"));
        view.sendButton()->click();
        settle(view, 10);
        // Offset (8, 6) puts the click on the first characters of the text, where the link is.
        // externalLinks records every URL handed on to be opened.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, messageGeometry(9).text.topLeft() + QPoint(8, 6));
        EXPECT_EQ(externalLinks, QStringList { "https://example.org/page" });
        break;
    }
    case Act::PlayPauseAndSeek: {
        const MSDTaskFileCellNew::Geometry g = fileGeometry(6);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, g.playButton.center());
        EXPECT_TRUE(model.stateAt(6).voicePlaying);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, g.playButton.center());
        EXPECT_FALSE(model.stateAt(6).voicePlaying);
        EXPECT_TRUE(model.stateAt(6).voiceLoaded);
        // The slider seeks: pressed, the sound stops; released a quarter along, it plays on from there.
        QTest::mousePress(viewport, Qt::LeftButton, {}, g.slider.center());
        EXPECT_FALSE(model.stateAt(6).voicePlaying);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(g.slider.left() + g.slider.width() / 4, g.slider.center().y()));
        EXPECT_TRUE(model.stateAt(6).voicePlaying);
        // Position is in milliseconds and the duration in seconds, so the check allows 0.2 s
        // either side of a quarter of the length.
        EXPECT_NEAR(player->position() / 1000.0, model.stateAt(6).voiceDuration / 4, 0.2);
        break;
    }
    case Act::RecordVoice: {
        recorderSetUp = [](FakeVoiceRecorder &r) { r.durationMs = 2000; };
        // The send button is clicked with the box empty, and the case expects this to start
        // recording. The fake recorder reports the 2000 ms set just above.
        QTest::mouseClick(view.sendButton(), Qt::LeftButton);
        ASSERT_TRUE(chat.isRecording());
        EXPECT_TRUE(view.voiceBar()->isVisibleTo(&view));
        QTest::mouseClick(view.saveVoiceButton(), Qt::LeftButton);
        settle(view, 10);
        EXPECT_EQ(model.rowAt(9)->fileKind, ChatBubbleRow::FileKind::Audio);
        // Two flac links: the fixture's voice message in row 6 plus the one just saved.
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2 = ? and fileName like '%.flac'").arg(links, ownerColumn),
                      { ownerUid }),
            2);
        break;
    }
    case Act::DeleteOwnMessage: {
        choose(rightClick(view, 2), "STR_DELETE");
        EXPECT_TRUE(model.rowAt(2)->deleted);
        // The model marks the row deleted at once, but the database flag is written later, so it
        // is polled.
        EXPECT_TRUE(waitUntil([&] {
            return value(QStringLiteral("select isDeleted from %1 where uid = ?").arg(messages), { mine.uid }).toInt() == 1;
        }));
        drainEvents();
        EXPECT_TRUE(alerts.requests.isEmpty());
        // Another's message offers no menu.
        EXPECT_FALSE(rightClick(view, 0));
        break;
    }
    case Act::RevealDeletedText: {
        // With this set, the deleted row's menu is expected to offer two actions.
        director = true;
        QMenu *menu = rightClick(view, 8);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().size(), 2) << "delete and show text";
        choose(menu, "STR_SHOW_TEXT_MESSAGE");
        EXPECT_TRUE(model.isRevealed(model.rowAt(8)->uid));
        break;
    }
    case Act::ShowFileInFolder:
        choose(rightClick(view, 5), "STR_SHOW_IN_FINDER");
        EXPECT_EQ(desktop.revealed, QStringList { document.localPath });
        break;
    case Act::CopyFileAndPaste: {
        // Another's picture is copied from its menu and pasted into the box: a file of the user's
        // own in this chat, with the same name.
        const ChatBubbleRow picture = *model.rowAt(1);
        choose(rightClick(view, 1), "STR_COPY");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fileUID://") + picture.fileUid);
        view.input()->setFocus();
        QTest::keyClick(view.input(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return linksNamed(picture.fileName) == 2; }));
        settle(view, 10);
        EXPECT_TRUE(model.rowAt(9)->own);
        EXPECT_EQ(model.rowAt(9)->fileName, picture.fileName);
        EXPECT_NE(model.rowAt(9)->fileUid, picture.fileUid);
        break;
    }
    case Act::DeleteOwnFile:
        choose(rightClick(view, 5), "STR_DELETE");
        // The row leaves the model once the delete finishes. The link rows and the local copy must
        // both be gone, with no alert shown.
        ASSERT_TRUE(waitUntil([&] { return model.rowOfUid(document.uid) < 0; }));
        EXPECT_EQ(linksNamed(document.fileName), 0);
        EXPECT_FALSE(QFile::exists(document.localPath));
        EXPECT_TRUE(alerts.requests.isEmpty());
        break;
    case Act::OpenFile:
        QTest::mouseClick(viewport, Qt::LeftButton, {}, fileGeometry(5).title.center());
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
        EXPECT_EQ(desktop.opened.first(), document.localPath);
        break;
    case Act::DownloadThenOpen: {
        // The document's copy is not on this computer (its file row went): a click downloads it
        // as the owner's own link, and it opens once it is here.
        const std::optional<File> stored = File::fetchOneWithUid(*queue, document.fileUid);
        ASSERT_TRUE(stored);
        exec(QStringLiteral("delete from Files where uid = ?"), { document.fileUid });
        ASSERT_TRUE(waitUntil([&] { return !model.rowAt(5)->downloaded; }));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, fileGeometry(5).title.center());
        // A click on a file not present locally queues exactly one download and opens nothing yet.
        // For a card chat the link is a CardFile.
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads.front().fileUid(), document.fileUid);
        EXPECT_EQ(std::holds_alternative<CardFile>(downloads.front().link), owner == ChatOwner::Card);
        EXPECT_TRUE(desktop.opened.isEmpty());
        File back = *stored;
        // Clearing the id lets insert create a fresh row instead of reusing the deleted one's id.
        back.setId(std::nullopt);
        ASSERT_TRUE(queue->sync([&](Database &db) { return back.insert(db); }).ok());
        // Finishing the fake download successfully is what triggers the open that follows.
        downloads.front().done(true);
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == 1; }));
        EXPECT_EQ(desktop.opened.first(), document.localPath);
        break;
    }
    case Act::DropFiles: {
        const QString plan = dir.filePath(QStringLiteral("plan.txt"));
        {
            QFile f(plan);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the plan");
        }
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(plan) });
        // The enter event is sent before the drop, in the order a real drag follows.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.dropArea(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.dropArea(), &drop);
        ASSERT_TRUE(waitUntil([&] { return linksNamed(QStringLiteral("plan.txt")) == 1; }));
        settle(view, 10);
        EXPECT_GE(listUpdates, 1);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOwners, ChatActions,
    ::testing::Combine(::testing::Values(ChatOwner::Task, ChatOwner::Card), ::testing::ValuesIn(kActs)),
    [](const ::testing::TestParamInfo<ChatActions::ParamType> &info) {
        // Test names join the owner and the act, for example "Card_DropFiles".
        return std::string(std::get<0>(info.param) == ChatOwner::Task ? "Task_" : "Card_")
            + std::get<1>(info.param).name;
    });

} // namespace
