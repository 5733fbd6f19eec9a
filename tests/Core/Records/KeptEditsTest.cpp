// An edit the database refused for a cause that may clear is kept, written again on its own
// until it is stored, given up with a reason when it can never be, and never stored over a
// newer edit of the same field.

#include "Core/Records/KeptEdits.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/Marker.h"

#include "support/EventLoop.h"
#include "support/FullDisk.h"
#include "support/MarkerDatabase.h"
#include "support/OtherProgram.h"
#include "support/TempDir.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace velmora::test {
namespace {

const QString kUid = QStringLiteral("M1");

class KeptEditsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("db.sqlite"));
        DbQueue::Config config;
        // Another program's lock is met after a moment, not after the program's 5 s.
        config.busyTimeoutMs = 50;
        queue = openMarkerDatabase(path, config);
        ASSERT_NE(queue, nullptr);
        keeper = std::make_unique<KeptEdits>(&drain);
        keeper->setDelays(20ms, 80ms);
    }

    void TearDown() override
    {
        keeper.reset();
        ASSERT_TRUE(drain.drain(10s));
        drainEvents();
    }

    // The marker's rename, refused (storing nothing) once `wanted` says no.
    RecordEdit<Marker> rename(const QString &name, const KeptEdits::Wanted &wanted = {}) const
    {
        return RecordEdit<Marker>(
            kUid,
            [wanted](const Marker &) -> std::optional<QString> {
                if (wanted && !wanted())
                    return QString();
                return std::nullopt;
            },
            [name](Marker &m) { m.setName(name); });
    }

    KeptEdits::Edit kept(const QString &name)
    {
        KeptEdits::Edit edit;
        edit.kind = QStringLiteral("marker");
        edit.uid = kUid;
        edit.field = QStringLiteral("name");
        edit.text = name;
        edit.what = name;
        DbQueue *q = queue.get();
        edit.write = [this, q, name](const KeptEdits::Wanted &wanted) {
            ++writes;
            return rename(name, wanted).run(*q);
        };
        return edit;
    }

    static EditOutcome refusedForNow()
    {
        return EditOutcome::judged(
            EditOutcome::Kind::Failed, QString(), true, QStringLiteral("for now"));
    }

    QString storedName() const { return storedMarkerName(*queue); }

    TempDir dir;
    QString path;
    std::unique_ptr<DbQueue> queue;
    WriteDrain drain;
    std::unique_ptr<KeptEdits> keeper;
    std::atomic<int> writes { 0 };
};

// ---- kept until the cause clears ----

struct CauseCase
{
    const char *name;
    const char *reasonKey;
    // A name long enough to need room the full disk cannot give (more than a page).
    int nameLength;
    bool heldByOtherProgram;
};

class KeptUntilTheCauseClears : public KeptEditsTest, public ::testing::WithParamInterface<CauseCase>
{
};

TEST_P(KeptUntilTheCauseClears, ThenStoredOnce)
{
    const CauseCase &row = GetParam();
    OtherProgram other(path);
    if (row.heldByOtherProgram)
        ASSERT_TRUE(other.hold());
    else
        ASSERT_TRUE(fillTheDisk(*queue));
    const QString name(row.nameLength, QLatin1Char('n'));
    const QString reason = SDLocalization::text(row.reasonKey);

    const EditOutcome first = rename(name).run(*queue);
    ASSERT_EQ(first.kind, EditOutcome::Kind::Failed) << first.detail.toStdString();
    ASSERT_TRUE(first.mayClear);
    ASSERT_EQ(first.reason, reason);
    QSignalSpy stored(keeper.get(), &KeptEdits::stored);
    QSignalSpy dropped(keeper.get(), &KeptEdits::dropped);
    keeper->keep(kept(name), first);
    EXPECT_EQ(keeper->text(QStringLiteral("marker"), kUid, QStringLiteral("name")), name);

    // Tried again and again while the cause lasts, each time refused for it.
    ASSERT_TRUE(waitUntil([&] {
        return !keeper->isEmpty() && keeper->edits().front().attempts >= 3;
    }));
    EXPECT_EQ(keeper->edits().front().reason, reason);
    EXPECT_EQ(storedName(), QStringLiteral("Old"));

    if (row.heldByOtherProgram)
        ASSERT_TRUE(other.release());
    else
        ASSERT_TRUE(makeRoom(*queue));
    ASSERT_TRUE(waitUntil([&] { return stored.count() == 1; }));
    EXPECT_EQ(storedName(), name);
    EXPECT_TRUE(keeper->isEmpty());
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_FALSE(keeper->text(QStringLiteral("marker"), kUid, QStringLiteral("name")));
}

INSTANTIATE_TEST_SUITE_P(Causes, KeptUntilTheCauseClears,
    ::testing::Values(CauseCase { "FullDisk", "STR_DATABASE_REASON_DISK_FULL", 10000, false },
        CauseCase { "HeldByAnotherProgram", "STR_DATABASE_REASON_BUSY", 3, true }),
    [](const ::testing::TestParamInfo<CauseCase> &info) { return std::string(info.param.name); });

// ---- given up ----

TEST_F(KeptEditsTest, AnEditThatCanNeverBeStoredIsGivenUpWithTheReason)
{
    struct Row
    {
        const char *name;
        EditOutcome::Kind kind;
        QString message;
        QString shown;
    };
    const std::vector<Row> rows {
        { "refused by the right as stored", EditOutcome::Kind::Refused,
            QStringLiteral("Only its creator can change it."),
            QStringLiteral("Only its creator can change it.") },
        { "its record is gone", EditOutcome::Kind::Gone, EditOutcome::goneMessage(),
            EditOutcome::goneMessage() },
        { "its record is gone, the screen naming no reason", EditOutcome::Kind::Gone, QString(),
            EditOutcome::goneMessage() },
        { "a failure that does not clear", EditOutcome::Kind::Failed, QString(),
            EditOutcome::failedMessage() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy dropped(keeper.get(), &KeptEdits::dropped);
        KeptEdits::Edit edit = kept(QStringLiteral("New"));
        // As a screen turns its own outcome into the keeper's.
        edit.write = [this, row](const KeptEdits::Wanted &) {
            ++writes;
            return EditOutcome::judged(row.kind, row.message);
        };
        writes = 0;
        keeper->keep(std::move(edit), refusedForNow());
        ASSERT_TRUE(waitUntil([&] { return dropped.count() == 1; }));
        EXPECT_EQ(dropped.front().at(1).toString(), row.shown);
        EXPECT_EQ(writes, 1);
        EXPECT_TRUE(keeper->isEmpty());
    }
}

// ---- never over a newer edit ----

TEST_F(KeptEditsTest, ANewerEditADropOrAWipeStopsAnAttemptUnderWay)
{
    struct Row
    {
        const char *name;
        std::function<void(KeptEdits &)> act;
        int dropped;
    };
    const std::vector<Row> rows {
        { "a newer edit of the field",
            [](KeptEdits &k) { k.supersede(QStringLiteral("marker"), kUid, QStringLiteral("name")); },
            0 },
        { "the person drops it",
            [](KeptEdits &k) { k.drop(KeptEdits::key(QStringLiteral("marker"), kUid, QStringLiteral("name"))); },
            1 },
        { "the local data is wiped (from another thread)",
            [](KeptEdits &k) { std::thread([&k] { k.forgetAll(); }).join(); }, 0 },
        // Its screen forgot to supersede it: the newer end's write, checking its place in its
        // transaction, is enough.
        { "a newer end of the field is written",
            [](KeptEdits &) {
                const QString kind = QStringLiteral("marker");
                const QString field = QStringLiteral("name");
                EXPECT_TRUE(
                    KeptEdits::isNewest(kind, kUid, field, KeptEdits::nextEnd(kind, kUid, field)));
            },
            0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QSemaphore started;
        QSemaphore go;
        KeptEdits::Edit edit = kept(QStringLiteral("Stale"));
        edit.end = KeptEdits::nextEnd(edit.kind, edit.uid, edit.field);
        const auto write = edit.write;
        edit.write = [&started, &go, write](const KeptEdits::Wanted &wanted) {
            started.release();
            go.acquire();
            return write(wanted);
        };
        QSignalSpy stored(keeper.get(), &KeptEdits::stored);
        QSignalSpy dropped(keeper.get(), &KeptEdits::dropped);
        keeper->keep(std::move(edit), refusedForNow());
        keeper->retryNow();
        ASSERT_TRUE(started.tryAcquire(1, 10000));
        EXPECT_EQ(drain.pendingWork().named, QStringList { QStringLiteral("Stale") });
        row.act(*keeper);
        // Still waited for, but no longer a change of the person's: a quit neither names nor
        // counts it.
        EXPECT_EQ(drain.pending(), 1);
        EXPECT_TRUE(drain.pendingWork().named.isEmpty());
        EXPECT_EQ(drain.pendingWork().unnamed, 0);
        go.release();
        ASSERT_TRUE(waitUntil([&] { return keeper->idle(); }));
        drainEvents();
        EXPECT_EQ(storedName(), QStringLiteral("Old"));
        EXPECT_TRUE(keeper->isEmpty());
        EXPECT_EQ(stored.count(), 0);
        EXPECT_EQ(dropped.count(), row.dropped);
    }
}

// An end of the field written after the refused one's makes it no edit to keep, whichever comes
// first: the newer end's write, or the older one's refusal. An edit that is no end of a field (a
// message, a check list's changes) stays. A refusal that does not clear is the screen's to tell.
TEST_F(KeptEditsTest, AnOlderEndOfAFieldIsNeverKeptOverANewerOne)
{
    const QString kind = QStringLiteral("marker");
    const QString field = QStringLiteral("name");
    // Nothing is tried again here: what is kept is what keep() decided.
    keeper->setDelays(std::chrono::hours(1), std::chrono::hours(1));
    QSignalSpy stored(keeper.get(), &KeptEdits::stored);
    QSignalSpy dropped(keeper.get(), &KeptEdits::dropped);

    // Refused after the newer end's write took its place: not kept, not told.
    KeptEdits::Edit older = kept(QStringLiteral("Older"));
    older.end = KeptEdits::nextEnd(kind, kUid, field);
    KeptEdits::Edit newer = kept(QStringLiteral("Newer"));
    newer.end = KeptEdits::nextEnd(kind, kUid, field);
    EXPECT_TRUE(KeptEdits::isNewest(kind, kUid, field, newer.end));
    EXPECT_EQ(keeper->refused(older, refusedForNow()), KeptEdits::Refusal::Older);
    EXPECT_TRUE(keeper->isEmpty());
    EXPECT_EQ(keeper->refused(newer, refusedForNow()), KeptEdits::Refusal::Kept);
    // The older one's refusal coming after the newer one was kept leaves the newer one.
    EXPECT_EQ(keeper->refused(older, refusedForNow()), KeptEdits::Refusal::Older);
    EXPECT_EQ(keeper->text(kind, kUid, field), QStringLiteral("Newer"));

    // Kept, then a newer end written: it goes without a word, hidden at once.
    EXPECT_TRUE(KeptEdits::isNewest(kind, kUid, field, KeptEdits::nextEnd(kind, kUid, field)));
    EXPECT_FALSE(keeper->text(kind, kUid, field));
    EXPECT_TRUE(keeper->edits().empty());
    ASSERT_TRUE(waitUntil([&] { return keeper->isEmpty(); }));

    // No end: the field's ends never replace it.
    EXPECT_EQ(keeper->keep(kept(QStringLiteral("Message")), refusedForNow()),
        KeptEdits::Refusal::Kept);
    KeptEdits::nextEnd(kind, kUid, field);
    drainEvents();
    EXPECT_EQ(keeper->text(kind, kUid, field), QStringLiteral("Message"));
    keeper->supersede(kind, kUid, field);

    // The newest end, refused for good: nothing kept; the screen tells.
    KeptEdits::Edit last = kept(QStringLiteral("Last"));
    last.end = KeptEdits::nextEnd(kind, kUid, field);
    EXPECT_EQ(keeper->refused(last, EditOutcome::judged(EditOutcome::Kind::Failed)),
        KeptEdits::Refusal::Final);
    EXPECT_TRUE(keeper->isEmpty());

    EXPECT_EQ(stored.count(), 0);
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(storedName(), QStringLiteral("Old"));
}

// An end that is never written (an emptied title its screen puts back, a name refused as
// invalid) supersedes nothing: the kept edit stays, shown and listed, and is stored at its next
// try; its own refusal coming after such an end is still kept. Only once a newer end is written
// (the screen posting it supersedes) does it go.
TEST_F(KeptEditsTest, AnEndThatIsNeverWrittenLeavesTheKeptEditToBeStored)
{
    const QString kind = QStringLiteral("marker");
    const QString field = QStringLiteral("name");
    keeper->setDelays(std::chrono::hours(1), std::chrono::hours(1));
    QSignalSpy stored(keeper.get(), &KeptEdits::stored);

    KeptEdits::Edit typed = kept(QStringLiteral("Typed"));
    typed.end = KeptEdits::nextEnd(kind, kUid, field);
    static_cast<void>(KeptEdits::nextEnd(kind, kUid, field));
    EXPECT_EQ(keeper->refused(typed, refusedForNow()), KeptEdits::Refusal::Kept);
    static_cast<void>(KeptEdits::nextEnd(kind, kUid, field));
    drainEvents();
    EXPECT_EQ(keeper->text(kind, kUid, field), QStringLiteral("Typed"));
    EXPECT_EQ(keeper->edits().size(), 1u);
    keeper->retryNow();
    ASSERT_TRUE(waitUntil([&] { return keeper->isEmpty() && keeper->idle(); }));
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(storedName(), QStringLiteral("Typed"));

    // A newer end taken and its write posted by another screen (with a keeper of its own): the
    // kept one goes, and stores nothing.
    KeptEdits::Edit stale = kept(QStringLiteral("Stale"));
    stale.end = KeptEdits::nextEnd(kind, kUid, field);
    EXPECT_EQ(keeper->refused(stale, refusedForNow()), KeptEdits::Refusal::Kept);
    static_cast<void>(KeptEdits::nextEnd(kind, kUid, field));
    KeptEdits other(&drain);
    other.supersede(kind, kUid, field);
    EXPECT_FALSE(keeper->text(kind, kUid, field));
    ASSERT_TRUE(waitUntil([&] { return keeper->isEmpty(); }));
    EXPECT_EQ(storedName(), QStringLiteral("Typed"));
}

// ---- tried at once ----

TEST_F(KeptEditsTest, QuitAndASucceedingWriteTryKeptEditsAtOnce)
{
    struct Row
    {
        const char *name;
        std::function<void()> trigger;
    };
    const std::vector<Row> rows {
        // Quitting waits for the attempt: the name is stored before the drain returns.
        { "quit", [this] { ASSERT_TRUE(drain.drain(10s)); } },
        { "another write succeeded",
            [this] {
                keeper->writeSucceeded();
                ASSERT_TRUE(waitUntil([this] { return keeper->isEmpty(); }));
            } },
    };
    // Not before the hour is out on their own.
    keeper->setDelays(1h, 1h);
    // A machine booted three minutes ago: the monotonic clock's epoch is well within the hour,
    // and the first nudge must still go through.
    keeper->setMonotonicClock([] { return std::chrono::steady_clock::time_point(3min); });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        keeper->keep(kept(name), refusedForNow());
        row.trigger();
        EXPECT_EQ(storedName(), name);
        drainEvents();
        EXPECT_TRUE(keeper->isEmpty());
    }
}

TEST_F(KeptEditsTest, TheBackOffDoublesUpToItsLongestDelay)
{
    keeper->setDelays(2s, 60s);
    const std::vector<std::pair<int, std::chrono::milliseconds>> rows {
        { 1, 2s }, { 2, 4s }, { 3, 8s }, { 5, 32s }, { 6, 60s }, { 40, 60s } };
    for (const auto &[failures, delay] : rows)
        EXPECT_EQ(keeper->delayAfter(failures), delay) << failures;
}

TEST_F(KeptEditsTest, WhatIsKeptIsShownOnOneShortLine)
{
    const QString format = QStringLiteral("the title “%@”");
    EXPECT_EQ(KeptEdits::describe(format, QStringLiteral("Buy\nmilk ")),
        QStringLiteral("the title “Buy milk”"));
    const QString shown = KeptEdits::describe(format, QString(200, QLatin1Char('x')));
    EXPECT_LT(shown.size(), 80);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…”")));
}

} // namespace
} // namespace velmora::test
