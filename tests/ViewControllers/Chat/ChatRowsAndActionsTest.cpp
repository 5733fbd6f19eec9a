// What the chat of a task lists and what its rows offer: the fixture's conversation in date
// order with its quote, deleted message, picture, document and voice message; the message
// actions with the rights each needs, checked in the action itself.

#include "ChatFixture.h"

#include "Core/Records/File.h"
#include "Core/Records/SDTaskMessageData.h"
#include "Core/Localization/SDLocalization.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using Kind = ChatBubbleRow::Kind;
using FileKind = ChatBubbleRow::FileKind;
using Action = TaskChatController::RowAction;

namespace {

class ChatRows : public ChatFixture
{
};

int rowOf(TaskChatView &view, const QString &uid)
{
    return view.controller().model()->rowOfUid(uid);
}

} // namespace

TEST_F(ChatRows, TheFixtureConversationInDateOrder)
{
    TaskChatView &view = openChat();
    TaskChatModel *model = view.controller().model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    settle(view, 9);
    QStringList kinds;
    for (const ChatBubbleRow &row : model->rows()) {
        if (row.kind == Kind::Message)
            kinds << (row.own ? QStringLiteral("mine") : QStringLiteral("theirs"));
        else
            kinds << row.fileName.section(QLatin1Char('.'), -1);
    }
    // Messages and files merged by date: the picture came between the first two messages.
    EXPECT_EQ(kinds, (QStringList { "theirs", "png", "mine", "theirs", "mine", "txt", "flac", "theirs", "mine" }));

    const ChatBubbleRow &picture = *model->rowAt(1);
    EXPECT_EQ(picture.kind, Kind::File);
    EXPECT_EQ(picture.fileKind, FileKind::Image);
    EXPECT_TRUE(picture.pictureSize.isValid());
    EXPECT_TRUE(picture.localPath.startsWith(root));
    const ChatBubbleRow &document = *model->rowAt(5);
    EXPECT_EQ(document.fileKind, FileKind::Other);
    EXPECT_TRUE(document.downloaded);
    const ChatBubbleRow &voice = *model->rowAt(6);
    EXPECT_EQ(voice.fileKind, FileKind::Audio);
    EXPECT_EQ(voice.fileUid, seeded.voiceFile);
    EXPECT_FALSE(voice.voicePath.isEmpty());

    const ChatBubbleRow &reply = *model->rowAt(rowOf(view, seeded.quotingMessage));
    EXPECT_TRUE(reply.quoteFound);
    EXPECT_FALSE(reply.quoteIsFile);
    EXPECT_EQ(reply.quoteText, model->rowAt(0)->text);
    EXPECT_EQ(reply.quoteAuthor, model->rowAt(0)->authorLine());
    EXPECT_TRUE(model->rowAt(rowOf(view, seeded.deletedMessage))->deleted);

    // A burst of changes is one refresh: a user's renaming touches every row of theirs once.
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    exec(QStringLiteral("update Users set title = 'Sam Renamed' where login <> ?"), { login });
    ASSERT_TRUE(waitUntil([&] { return model->rowAt(0)->authorLine() == QLatin1String("Sam Renamed"); }));
    EXPECT_EQ(resets, 0) << "changed rows change in place";
    EXPECT_EQ(model->rowAt(rowOf(view, seeded.quotingMessage))->quoteAuthor, QStringLiteral("Sam Renamed"));
}

TEST_F(ChatRows, MessageActionsNeedTheirRights)
{
    TaskChatView &view = openChat();
    TaskChatController &chat = view.controller();
    const int theirs = 0;
    const int mine = 2;
    const int deletedMine = rowOf(view, seeded.deletedMessage);
    ASSERT_TRUE(chat.model()->rowAt(mine)->own);
    // Someone else's deleted message, for the director's row.
    const QString theirsDeletedUid = chat.model()->rowAt(3)->uid;
    exec(QStringLiteral("update TaskMessages set isDeleted = 1 where uid = ?"), { theirsDeletedUid });
    ASSERT_TRUE(waitUntil([&] { return chat.model()->rowAt(3)->deleted; }));

    struct Case
    {
        const char *name;
        int row;
        bool director;
        std::vector<Action> menu;
    };
    const Case cases[] = {
        { "own message", mine, false, { Action::Delete } },
        { "another's message", theirs, false, {} },
        { "director, another's deleted", 3, true, { Action::ShowText } },
        { "director, own deleted", deletedMine, true, { Action::Delete, Action::ShowText } },
        { "not a director, another's deleted", 3, false, {} },
        { "a downloaded document of mine", 5, false, { Action::ShowInFolder, Action::Copy, Action::RemoveFile } },
        { "another's picture", 1, false, { Action::ShowInFolder, Action::Copy } },
        { "a voice message", 6, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        director = c.director;
        std::vector<Action> got;
        for (const TaskChatController::MenuEntry &e : chat.menuFor(c.row))
            got.push_back(e.action);
        EXPECT_EQ(got, c.menu);
    }

    // The right is checked in the action, whatever the menu showed.
    director = false;
    const QString theirsUid = chat.model()->rowAt(theirs)->uid;
    chat.perform(theirs, Action::Delete);
    chat.perform(3, Action::ShowText);
    drainEvents();
    EXPECT_FALSE(chat.model()->rowAt(theirs)->deleted);
    EXPECT_FALSE(chat.model()->isRevealed(theirsDeletedUid));
    chat.perform(1, Action::RemoveFile);
    drainEvents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where taskUid = ?"), { seeded.taskWithChat }), 3);

    // Soft delete of an own message: shown at once, written as a flag for the next sync.
    const QString mineUid = chat.model()->rowAt(mine)->uid;
    const int usnBefore = value(QStringLiteral("select isDeletedUsn from TaskMessages where uid = ?"), { mineUid }).toInt();
    chat.perform(mine, Action::Delete);
    EXPECT_TRUE(chat.model()->rowAt(mine)->deleted) << "before the database answers";
    ASSERT_TRUE(waitUntil([&] {
        return value(QStringLiteral("select isDeleted from TaskMessages where uid = ?"), { mineUid }).toInt() == 1;
    }));
    EXPECT_EQ(value(QStringLiteral("select isDeletedUsn from TaskMessages where uid = ?"), { mineUid }).toInt(), usnBefore + 1);
    EXPECT_EQ(value(QStringLiteral("select usn from TaskMessages where uid = ?"), { mineUid }).toInt(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskMessages where uid = ?"), { mineUid }), 1) << "only a flag";
    EXPECT_EQ(value(QStringLiteral("select isDeleted from TaskMessages where uid = ?"), { theirsUid }).toInt(), 0);

    // The director reveals a deleted text in that row only.
    director = true;
    chat.perform(3, Action::ShowText);
    EXPECT_TRUE(chat.model()->isRevealed(theirsDeletedUid));
    EXPECT_FALSE(chat.model()->isRevealed(mineUid));

    // Copy puts the file's reference on the clipboard; show in folder reveals its checked path.
    chat.perform(5, Action::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fileUID://") + chat.model()->rowAt(5)->fileUid);
    chat.perform(5, Action::ShowInFolder);
    ASSERT_EQ(desktop.revealed.size(), 1);
    EXPECT_TRUE(desktop.revealed.first().startsWith(root));

    // Removing an own file: link, file row and bytes go.
    const ChatBubbleRow document = *chat.model()->rowAt(5);
    chat.perform(5, Action::RemoveFile);
    ASSERT_TRUE(waitUntil([&] { return chat.model()->rowOfUid(document.uid) < 0; }));
    EXPECT_FALSE(QFile::exists(document.localPath));
    EXPECT_EQ(count(QStringLiteral("select count(*) from files where uid = ?"), { document.fileUid }), 0);
}

TEST_F(ChatRows, QuoteTapScrollsToTheQuotedRowAndFlashesIt)
{
    TaskChatView &view = openChat();
    TaskChatController &chat = view.controller();
    QSignalSpy scrolled(&chat, &TaskChatController::scrollToRow);
    int flashes = 0;
    bool lit = false;
    QObject::connect(chat.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &i) {
        const bool now = chat.model()->stateAt(0).blink;
        if (i.row() == 0 && now != lit) {
            lit = now;
            flashes += now ? 1 : 0;
        }
    });
    chat.tapQuote(rowOf(view, seeded.quotingMessage));
    ASSERT_EQ(scrolled.size(), 1);
    EXPECT_EQ(scrolled.first().first().toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return flashes == 2 && !lit; }, 3000));
    // A message without a quote, or whose quote is not here, does nothing.
    chat.tapQuote(0);
    EXPECT_EQ(scrolled.size(), 1);
}
