// What the chat of a task lists and what its rows offer: the fixture's conversation in date
// order with its quote, deleted message, picture, document and voice message; the message
// actions with the rights each needs, checked in the action itself.

#include "ChatFixture.h"

#include "Core/Records/File.h"
#include "Core/Records/SDTaskMessageData.h"
#include "Core/Localization/SDLocalization.h"

#include "support/ScreenshotHarness.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using Kind = ChatBubbleRow::Kind;
using FileKind = ChatBubbleRow::FileKind;
using Action = ChatController::RowAction;

namespace {

class ChatRows : public ChatFixture
{
};

int rowOf(ChatView &view, const QString &uid)
{
    return view.controller().model()->rowOfUid(uid);
}

} // namespace

TEST_F(ChatRows, TheFixtureConversationInDateOrder)
{
    ChatView &view = openChat();
    ChatModel *model = view.controller().model();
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
    ChatView &view = openChat();
    ChatController &chat = view.controller();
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
        for (const ChatController::MenuEntry &e : chat.menuFor(c.row))
            got.push_back(e.action);
        EXPECT_EQ(got, c.menu);
    }

    // The right is checked in the action, whatever the menu showed.
    director = false;
    const QString theirsUid = chat.model()->rowAt(theirs)->uid;
    chat.perform(chat.model()->rowAt(theirs)->uid, Action::Delete);
    chat.perform(chat.model()->rowAt(3)->uid, Action::ShowText);
    drainEvents();
    EXPECT_FALSE(chat.model()->rowAt(theirs)->deleted);
    EXPECT_FALSE(chat.model()->isRevealed(theirsDeletedUid));
    chat.perform(chat.model()->rowAt(1)->uid, Action::RemoveFile);
    drainEvents();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TaskFiles where taskUid = ?"), { seeded.taskWithChat }), 3);

    // Soft delete of an own message: shown at once, written as a flag for the next sync.
    const QString mineUid = chat.model()->rowAt(mine)->uid;
    const int usnBefore = value(QStringLiteral("select isDeletedUsn from TaskMessages where uid = ?"), { mineUid }).toInt();
    chat.perform(chat.model()->rowAt(mine)->uid, Action::Delete);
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
    chat.perform(chat.model()->rowAt(3)->uid, Action::ShowText);
    EXPECT_TRUE(chat.model()->isRevealed(theirsDeletedUid));
    EXPECT_FALSE(chat.model()->isRevealed(mineUid));

    // Copy puts the file's reference on the clipboard; show in folder reveals its checked path.
    chat.perform(chat.model()->rowAt(5)->uid, Action::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("fileUID://") + chat.model()->rowAt(5)->fileUid);
    chat.perform(chat.model()->rowAt(5)->uid, Action::ShowInFolder);
    ASSERT_EQ(desktop.revealed.size(), 1);
    EXPECT_TRUE(desktop.revealed.first().startsWith(root));

    // Removing an own file: link, file row and bytes go.
    const ChatBubbleRow document = *chat.model()->rowAt(5);
    chat.perform(chat.model()->rowAt(5)->uid, Action::RemoveFile);
    ASSERT_TRUE(waitUntil([&] { return chat.model()->rowOfUid(document.uid) < 0; }));
    EXPECT_FALSE(QFile::exists(document.localPath));
    EXPECT_EQ(count(QStringLiteral("select count(*) from files where uid = ?"), { document.fileUid }), 0);
}

TEST_F(ChatRows, QuoteTapScrollsToTheQuotedRowAndFlashesIt)
{
    ChatView &view = openChat();
    ChatController &chat = view.controller();
    QSignalSpy scrolled(&chat, &ChatController::scrollToRow);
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

namespace {

// How a sync moves the rows while a row's menu is open.
struct MenuRace
{
    const char *name;
    int row; // the row the menu is opened on
    enum Sync { OwnMessageAbove, FirstMessageGone, RowItselfGone } sync;
};

constexpr MenuRace kMenuRaces[] = {
    // An own message of a sync lands just above the one the menu is for: the rows below move down.
    { "AMessageAndAnOwnMessageAboveIt", 4, MenuRace::OwnMessageAbove },
    // A sync takes the first message away: the rows move up, my voice message comes to row 5.
    { "AFileAndTheFirstMessageGone", 5, MenuRace::FirstMessageGone },
    // The message itself goes.
    { "AMessageThatWent", 4, MenuRace::RowItselfGone },
};

void PrintTo(const MenuRace &race, std::ostream *out)
{
    *out << race.name;
}

// The writes of a chat's rows, in a chat of each owner.
class ChatRowWrites : public ChatFixture
{
protected:
    // A message of the user's, written by "a sync" straight into the owner's table.
    void storeOwnMessage(ChatOwner owner, const QString &ownerUid, const QString &text, const QDateTime &when)
    {
        Result<void> stored = queue->sync([&](Database &db) -> Result<void> {
            if (owner == ChatOwner::Task) {
                TaskMessage m(ownerUid, text, std::nullopt, clock);
                m.setCreatorEmail(login);
                m.setCreateDate(when);
                m.setUsn(1);
                return m.insert(db);
            }
            CardMessage m(ownerUid, text, std::nullopt, clock);
            m.setCreatorEmail(login);
            m.setCreateDate(when);
            m.setUsn(1);
            return m.insert(db);
        });
        ASSERT_TRUE(stored.ok()) << stored.error().detail.toStdString();
    }
};

class ChatRowMenu : public ChatRowWrites, public ::testing::WithParamInterface<ChatOwner>
{
};

class ChatMenuRace : public ChatRowWrites, public ::testing::WithParamInterface<std::tuple<ChatOwner, MenuRace>>
{
};

} // namespace

// A menu carries the uid of the row it was opened on: when a sync moves the rows while it is
// open, its answer goes to that row, never to the one now at its place; a row gone meanwhile is
// left alone and the user is told.
TEST_P(ChatMenuRace, TheAnswerGoesToItsOwnRowOrToNone)
{
    const ChatOwner owner = std::get<0>(GetParam());
    const MenuRace c = std::get<1>(GetParam());
    const ChatTables tables = tablesOf(owner);
    const QString ownerUid = fixtureChat(owner);
    ChatView &view = shown(openChat(owner, ownerUid));
    settle(view, 9);
    ChatModel &model = *view.controller().model();
    const ChatBubbleRow target = *model.rowAt(c.row);
    ASSERT_TRUE(target.own);
    QMenu *menu = rightClick(view, c.row);
    ASSERT_TRUE(menu);

    int rowsAfter = 9;
    switch (c.sync) {
    case MenuRace::OwnMessageAbove: {
        const QDateTime above = *model.rowAt(c.row - 1)->createDate;
        const QDateTime when = above.addMSecs(above.msecsTo(*target.createDate) / 2);
        storeOwnMessage(owner, ownerUid, QStringLiteral("Arrived with a sync"), when);
        rowsAfter = 10;
        break;
    }
    case MenuRace::FirstMessageGone:
        exec(QStringLiteral("delete from %1 where uid = ?").arg(tables.messages), { model.rowAt(0)->uid });
        rowsAfter = 8;
        break;
    case MenuRace::RowItselfGone:
        exec(QStringLiteral("delete from %1 where uid = ?").arg(tables.messages), { target.uid });
        rowsAfter = 8;
        break;
    }
    settle(view, rowsAfter);
    ASSERT_NE(model.rowAt(c.row)->uid, target.uid) << "the rows moved under the open menu";
    const ChatBubbleRow bystander = *model.rowAt(c.row);
    ASSERT_TRUE(bystander.own) << "the row now in its place could be taken by mistake";
    choose(menu, "STR_DELETE");
    ASSERT_TRUE(waitUntil([&] {
        if (c.sync == MenuRace::RowItselfGone)
            return !alerts.requests.isEmpty();
        if (target.kind == ChatBubbleRow::Kind::Message)
            return value(QStringLiteral("select isDeleted from %1 where uid = ?").arg(tables.messages), { target.uid }).toInt() == 1;
        return model.rowOfUid(target.uid) < 0;
    }));
    drainEvents();
    // The row now in the menu's place is untouched.
    const int at = model.rowOfUid(bystander.uid);
    ASSERT_GE(at, 0);
    EXPECT_FALSE(model.rowAt(at)->deleted);
    if (bystander.kind == ChatBubbleRow::Kind::Message) {
        EXPECT_EQ(value(QStringLiteral("select isDeleted from %1 where uid = ?").arg(tables.messages), { bystander.uid }).toInt(), 0);
    } else {
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where uid = ?").arg(tables.links), { bystander.uid }), 1);
        EXPECT_TRUE(QFile::exists(bystander.localPath));
    }
    if (c.sync == MenuRace::RowItselfGone) {
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_EQ(alerts.requests.first().messageText, SDLocalization::text("STR_CHAT_ROW_GONE"));
    } else {
        EXPECT_TRUE(alerts.requests.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(BothOwners, ChatMenuRace,
    ::testing::Combine(::testing::Values(ChatOwner::Task, ChatOwner::Card), ::testing::ValuesIn(kMenuRaces)),
    [](const ::testing::TestParamInfo<std::tuple<ChatOwner, MenuRace>> &info) {
        return std::string(std::get<0>(info.param) == ChatOwner::Task ? "Task_" : "Card_") + std::get<1>(info.param).name;
    });

// A soft delete the database refuses shows the message as it is stored, not as deleted, and
// says why in the interface language.
TEST_P(ChatRowMenu, AFailedSoftDeleteShowsWhatIsStoredAndSaysWhy)
{
    const ChatOwner owner = GetParam();
    const ChatTables tables = tablesOf(owner);
    const QString ownerUid = fixtureChat(owner);
    exec(QStringLiteral("create trigger refuse_delete before update of isDeleted on %1 "
                        "begin select raise(abort, 'refused'); end")
             .arg(tables.messages));
    withLanguage(QStringLiteral("ru"), [&] {
        ChatView &view = shown(openChat(owner, ownerUid));
        settle(view, 9);
        ChatModel &model = *view.controller().model();
        const QString mine = model.rowAt(2)->uid;
        choose(rightClick(view, 2), "STR_DELETE");
        ASSERT_TRUE(waitUntil([&] { return !alerts.requests.isEmpty(); }));
        drainEvents();
        EXPECT_FALSE(model.rowAt(model.rowOfUid(mine))->deleted) << "shown as stored";
        EXPECT_EQ(value(QStringLiteral("select isDeleted from %1 where uid = ?").arg(tables.messages), { mine }).toInt(), 0);
        ASSERT_EQ(alerts.requests.size(), 1);
        EXPECT_TRUE(alerts.requests.first().messageText.startsWith(QStringLiteral("Сообщение не удалено")))
            << alerts.requests.first().messageText.toStdString();
        // A sync that arrives later does not bring the false deletion back either.
        exec(QStringLiteral("update %1 set msg = msg || '!' where uid = ?").arg(tables.messages), { mine });
        ASSERT_TRUE(waitUntil([&] { return model.rowAt(model.rowOfUid(mine))->text.endsWith(QLatin1Char('!')); }));
        EXPECT_FALSE(model.rowAt(model.rowOfUid(mine))->deleted);
    });
}

INSTANTIATE_TEST_SUITE_P(BothOwners, ChatRowMenu, ::testing::Values(ChatOwner::Task, ChatOwner::Card),
    [](const ::testing::TestParamInfo<ChatOwner> &info) {
        return std::string(info.param == ChatOwner::Task ? "Task" : "Card");
    });
