// How the chat's worker reads a task's chat: stored values as the bubbles get them, a row the
// server filled with a value of the wrong kind left out while the rest shows, and a new
// snapshot only for commits that change what the chat shows, one for a burst of them.

#include "ChatFixture.h"

#include "Core/Records/TaskMessage.h"
#include "ViewControllers/Task/Chat/ChatWorker.h"
#include "Core/Database/GuiThreadGuard.h"

#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

class ChatReading : public ChatFixture
{
protected:
    // A worker on the test's thread: it reads and delivers inside the calls that ask for it.
    ChatWorker &startWorker(const QString &taskUid)
    {
        ChatWorker::Environment env;
        env.queue = queue.get();
        env.folder = folder.get();
        env.clock = &clock;
        env.login = [this] { return login; };
        env.recordingsFolder = recordings;
        worker = std::make_unique<ChatWorker>(ChatOwner::Task, std::move(env));
        worker->deliver = [this](ChatWorker::Snapshot snapshot) {
            snapshots.push_back(std::move(snapshot));
        };
        worker->show(1, taskUid);
        return *worker;
    }

    QString addMessage(const QString &taskUid, const QString &text)
    {
        TaskMessage message(taskUid, text, std::nullopt, clock);
        Result<void> stored = queue->inTransaction([&](Database &db) { return message.insert(db); });
        EXPECT_TRUE(stored.ok()) << stored.error().detail.toStdString();
        return message.uid();
    }

    const ChatBubbleRow *rowOf(const QString &uid) const
    {
        if (snapshots.empty())
            return nullptr;
        for (const ChatBubbleRow &row : snapshots.back().rows)
            if (row.uid == uid)
                return &row;
        return nullptr;
    }

    // The program runs the worker on the chat's own thread.
    const GuiThreadGuard::WorkerStandIn m_standIn;
    std::unique_ptr<ChatWorker> worker;
    std::vector<ChatWorker::Snapshot> snapshots;
};

} // namespace

TEST_F(ChatReading, StoredValuesBecomeRowsAndRowsOfTheWrongKindAreLeftOut)
{
    struct Case
    {
        const char *name;
        QString column; // of TaskMessages, set after the message is stored
        QVariant value;
        bool shown;
        QString text; // when shown
        bool deleted = false;
        bool named = true; // the author has a user row
    };
    const QVariant null;
    const Case cases[] = {
        { "trailing line breaks are not shown", "msg", "Call me\n\n", true, "Call me" },
        { "line breaks inside stay", "msg", "a\n\nb\n", true, "a\n\nb" },
        { "a number where text belongs reads as its text", "msg", 42, true, "42" },
        { "a NULL text is never read", "msg", null, false, {} },
        { "a kept flag as text", "isDeleted", "0", true, "Base", false },
        { "a deleted flag as text", "isDeleted", "1", true, "Base", true },
        { "a deleted flag that is no number leaves the row out", "isDeleted", "maybe", false, {} },
        { "an unreadable date leaves the row out", "createDate", "yesterday", false, {} },
        { "an author without a user row shows unnamed", "creatorEmail", "nobody@example.com", true,
            "Base", false, false },
    };
    const QString task = seeded.taskWithChat;
    std::vector<QString> uids;
    for (const Case &c : cases) {
        uids.push_back(addMessage(task, QStringLiteral("Base")));
        exec(QStringLiteral("update TaskMessages set %1 = ? where uid = ?").arg(c.column), { c.value, uids.back() });
    }
    const int shown = int(std::count_if(std::begin(cases), std::end(cases), [](const Case &c) { return c.shown; }));

    startWorker(task);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_FALSE(snapshots[0].readFailed);
    EXPECT_EQ(snapshots[0].rows.size(), size_t(9 + shown)) << "the fixture's nine rows and the readable ones";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const ChatBubbleRow *row = rowOf(uids[i]);
        ASSERT_EQ(row != nullptr, c.shown);
        if (!row)
            continue;
        EXPECT_EQ(row->kind, ChatBubbleRow::Kind::Message);
        EXPECT_EQ(row->text, c.text);
        EXPECT_EQ(row->deleted, c.deleted);
        EXPECT_EQ(row->creatorName.has_value(), c.named);
        EXPECT_EQ(row->own, c.named) << "the fixture's messages here are the user's own";
        EXPECT_EQ(row->createDate, clock.now().toUTC());
    }
}

TEST_F(ChatReading, OnlyCommitsThatChangeTheChatBringASnapshotOneForABurst)
{
    const QString task = seeded.taskWithChat;
    const QString mine = addMessage(task, QStringLiteral("First words"));
    startWorker(task);
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_NE(rowOf(mine), nullptr);

    // Another task's message: the table the chat reads changed, the chat did not.
    addMessage(seeded.trackedTask, QStringLiteral("Elsewhere"));
    drainEvents();
    EXPECT_EQ(snapshots.size(), 1u) << "nothing the chat shows changed";

    exec(QStringLiteral("update TaskMessages set msg = 'Second words' where uid = ?"), { mine });
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 2; }));
    EXPECT_EQ(rowOf(mine)->text, QStringLiteral("Second words"));

    // A sync commits change after change: the chat reads them all once.
    for (const char *text : { "one", "two", "three" })
        exec(QStringLiteral("update TaskMessages set msg = ? where uid = ?"), { QString::fromLatin1(text), mine });
    const QString added = addMessage(task, QStringLiteral("Last words"));
    drainEvents();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(rowOf(mine)->text, QStringLiteral("three"));
    EXPECT_NE(rowOf(added), nullptr);

    // A user's new name shows on their rows: the chat reads users too.
    exec(QStringLiteral("update Users set title = 'Sam Renamed' where login <> ?"), { login });
    ASSERT_TRUE(waitUntil([&] { return snapshots.size() == 4; }));
    EXPECT_EQ(snapshots.back().rows.front().authorLine(), QStringLiteral("Sam Renamed"));

    // Showing the task again always delivers, changed or not.
    worker->show(2, task);
    ASSERT_EQ(snapshots.size(), 5u);
    EXPECT_EQ(snapshots.back().generation, 2u);
}
