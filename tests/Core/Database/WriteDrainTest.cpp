#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/EditWorker.h"

#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class QueueTestStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        queue = std::move(opened.value());
        ASSERT_TRUE(queue->sync([](Database &db) {
            return db.executeScript(QStringLiteral("CREATE TABLE log (entry TEXT);"));
        }).ok());
    }

    void block(const QString &entry)
    {
        ASSERT_TRUE(queue->sync([&](Database &db) {
            return db.execute(QStringLiteral("INSERT INTO log VALUES (?)"), { entry });
        }).ok());
    }

    QStringList entries()
    {
        return queue->sync([](Database &db) {
            return db.fetchStrings(QStringLiteral("SELECT entry FROM log ORDER BY rowid")).valueOr({});
        });
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

} // namespace

// The step lands exactly between the blocks it was aimed at, once, and the blocks it enters
// itself (as the change-document applier does) neither deadlock nor count.
TEST_F(QueueTestStepTest, StepRunsOnceBeforeTheChosenBlockAndMayEnterTheQueue)
{
    struct Case
    {
        const char *name;
        int skip;
        QStringList expected;
    };
    const Case cases[] = {
        { "before the next block", 0, { "step", "first", "second", "third" } },
        { "between the first and the second", 1, { "first", "step", "second", "third" } },
        { "before the third", 2, { "first", "second", "step", "third" } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(queue->sync([](Database &db) {
            return db.execute(QStringLiteral("DELETE FROM log"));
        }).ok());
        queue->runBeforeBlockForTesting(row.skip, [this] { block(QStringLiteral("step")); });
        block(QStringLiteral("first"));
        block(QStringLiteral("second"));
        block(QStringLiteral("third"));
        EXPECT_EQ(entries(), row.expected);
    }
}

TEST_F(QueueTestStepTest, StepRunsOnTheThreadThatEntersTheQueueAndArmingAgainReplacesIt)
{
    queue->runBeforeBlockForTesting(0, [this] { block(QStringLiteral("replaced")); });
    Qt::HANDLE ranOn = nullptr;
    queue->runBeforeBlockForTesting(0, [&] {
        ranOn = QThread::currentThreadId();
        block(QStringLiteral("step"));
    });
    Qt::HANDLE workerId = nullptr;
    std::thread worker([&] {
        workerId = QThread::currentThreadId();
        block(QStringLiteral("worker"));
    });
    worker.join();
    EXPECT_EQ(ranOn, workerId);
    EXPECT_EQ(entries(), (QStringList { "step", "worker" }));
}

TEST(WriteDrain, WaitsForPendingWritesWithinItsBoundAndFlushesFirst)
{
    WriteDrain drain;
    EXPECT_TRUE(drain.drain(0ms)) << "nothing pending";

    // A write that ends on another thread once the drain has begun: the flush (run by drain()
    // before it waits) lets the writer go.
    WriteDrain::Ticket ticket = drain.enter();
    WriteDrain::Ticket copy = ticket;
    EXPECT_EQ(drain.pending(), 1) << "copies share one write";
    std::thread writer;
    auto screen = std::make_unique<QObject>();
    drain.addFlush(screen.get(), [&] {
        writer = std::thread([ticket = std::move(ticket), copy = std::move(copy)]() mutable {
            copy.release();
            ticket.release();
        });
    });
    EXPECT_TRUE(drain.drain(10s));
    EXPECT_EQ(drain.pending(), 0);
    writer.join();
    screen.reset();

    // A write that never ends: the drain gives up at its bound.
    WriteDrain::Ticket stuck = drain.enter();
    EXPECT_FALSE(drain.drain(20ms));

    // Flushes run on the calling thread while their context lives.
    int flushed = 0;
    auto context = std::make_unique<QObject>();
    drain.addFlush(context.get(), [&] { ++flushed; });
    stuck.release();
    EXPECT_TRUE(drain.drain(0ms));
    EXPECT_EQ(flushed, 1);
    context.reset();
    EXPECT_TRUE(drain.drain(0ms));
    EXPECT_EQ(flushed, 1) << "a flush of a screen that is gone is not called";
}

TEST(EditWorker, RunsJobsInOrderAndAnswersOnlyAReceiverThatLives)
{
    WriteDrain drain;
    EditWorker worker(&drain);
    QStringList ran;
    std::mutex ranMutex;
    QStringList answered;
    auto kept = std::make_unique<QObject>();
    auto closed = std::make_unique<QObject>();
    Gate gate;
    worker.post([&] { gate.pass(); });
    for (const char *name : { "first", "second", "third" }) {
        QObject *receiver = QString::fromLatin1(name) == "second" ? closed.get() : kept.get();
        worker.submit<QString>(
            receiver,
            [&, name] {
                std::lock_guard lock(ranMutex);
                ran << QString::fromLatin1(name);
                return QString::fromLatin1(name);
            },
            [&](QString result) { answered << result; });
    }
    EXPECT_EQ(drain.pending(), 4) << "each queued job counts until it has run";
    closed.reset();
    gate.open();
    worker.waitForIdle();
    EXPECT_EQ(ran, (QStringList { "first", "second", "third" }));
    EXPECT_TRUE(waitUntil([&] { return answered.size() == 2; }));
    drainEvents();
    EXPECT_EQ(answered, (QStringList { "first", "third" })) << "the closed screen hears nothing";
    EXPECT_EQ(drain.pending(), 0);
}

// A screen that closes with an edit still queued: the edit reaches the database, and the quit
// path's drain waits for it.
TEST(EditWorker, AQueuedEditOutlivesItsScreenAndTheDrainWaitsForIt)
{
    WriteDrain drain;
    Gate gate;
    std::atomic<bool> stored { false };
    {
        EditWorker worker(&drain);
        worker.post([&] { gate.pass(); });
        worker.post([&] { stored = true; });
    }
    EXPECT_EQ(drain.pending(), 2);
    EXPECT_FALSE(drain.drain(10ms)) << "the drain is bounded";
    gate.open();
    EXPECT_TRUE(drain.drain(10s));
    EXPECT_TRUE(stored);
}

// The program's quit waits through the event loop: the answer comes queued, once, when the last
// write ends or when the bound passes, and never to a context that is gone.
TEST(WriteDrain, WhenIdleAnswersOnceAtTheLastWriteOrAtItsBound)
{
    struct Row
    {
        const char *name;
        bool writeEnds;
        std::chrono::milliseconds bound;
        bool expected;
    };
    const Row rows[] = {
        { "nothing pending", true, 10s, true },
        { "the last write ends", true, 10s, true },
        { "a write that never ends", false, 30ms, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WriteDrain drain;
        QObject context;
        std::optional<WriteDrain::Ticket> ticket;
        if (std::string_view(row.name) != "nothing pending")
            ticket = drain.enter();
        std::vector<bool> answers;
        drain.whenIdle(&context, row.bound, [&](bool idle) { answers.push_back(idle); });
        EXPECT_TRUE(answers.empty()) << "never answered on the caller's stack";
        if (ticket && row.writeEnds)
            std::thread([t = std::move(*ticket)]() mutable { t.release(); }).join();
        ASSERT_TRUE(waitUntil([&] { return !answers.empty(); }));
        drainEvents();
        EXPECT_EQ(answers, std::vector<bool> { row.expected });
        ticket.reset();
        drainEvents();
        EXPECT_EQ(answers.size(), 1u) << "answered once";
    }

    // A context that goes first hears nothing.
    WriteDrain drain;
    WriteDrain::Ticket ticket = drain.enter();
    bool answered = false;
    {
        QObject gone;
        drain.whenIdle(&gone, 10s, [&](bool) { answered = true; });
    }
    ticket.release();
    drainEvents();
    EXPECT_FALSE(answered);
}

// What a question about the changes not stored follows: each write's end is told once to the
// context that asked (never to one that went), a read queued behind the writes is waited for
// but never counted as a change, and a save the program outlives leaves out the flushes that
// end what the person is doing.
TEST(WriteDrain, TellsEachWritesEndAndLeavesReadsAndEndOnlyFlushesOut)
{
    WriteDrain drain;
    QObject context;
    WriteDrain::Ticket named = drain.enter(QStringLiteral("the title"));
    WriteDrain::Ticket read = drain.enter(QString(), WriteDrain::notAChange());
    WriteDrain::Ticket unnamed = drain.enter();
    EXPECT_EQ(drain.pending(), 3);
    EXPECT_EQ(drain.pendingWork().named, QStringList { QStringLiteral("the title") });
    EXPECT_EQ(drain.pendingWork().unnamed, 1) << "the read is no change";

    int told = 0;
    drain.whenChanged(&context, [&] { ++told; });
    drainEvents();
    EXPECT_EQ(told, 0) << "nothing ended yet";
    std::thread([t = std::move(named)]() mutable { t.release(); }).join();
    ASSERT_TRUE(waitUntil([&] { return told == 1; }));
    std::thread([t = std::move(unnamed)]() mutable { t.release(); }).join();
    drainEvents();
    EXPECT_EQ(told, 1) << "told once";
    {
        QObject gone;
        drain.whenChanged(&gone, [&] { ++told; });
    }
    read.release();
    drainEvents();
    EXPECT_EQ(told, 1) << "a context that went hears nothing";
    EXPECT_EQ(drain.pending(), 0);

    struct Row
    {
        const char *name;
        bool forSave;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        { "the program or the account goes", false, { "typing", "recording" } },
        { "the desktop session saves", true, { "typing" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WriteDrain flushes;
        QObject screen;
        std::vector<std::string> called;
        flushes.addFlush(&screen, [&] { called.push_back("typing"); });
        flushes.addFlush(
            &screen, [&] { called.push_back("recording"); }, WriteDrain::Occasion::EndOnly);
        if (row.forSave)
            flushes.flushForSave();
        else
            flushes.flush();
        EXPECT_EQ(called, row.expected);
    }
}

// A worker posts its write's answer to the GUI thread, then lets go of its ticket; the screen keeps
// a refused edit as it takes the answer. Until it has, the write is still named and counted (what a
// quit notes for the next launch never loses it between the two), though no write any more:
// pending() and the teardown's wait(), which has no event loop left, are done with it. A ticket let
// go on the GUI thread goes at once; a drain gone before the GUI thread turns, or before a ticket
// of its own goes, is no fault.
TEST(WriteDrain, ATicketLetGoOnAWorkerIsNamedUntilTheGuiThreadTookItsAnswer)
{
    struct Row
    {
        const char *name;
        QString what;
        std::function<bool()> stillWanted;
        QStringList named;
        int unnamed;
    };
    const Row rows[] = {
        { "a named write", QStringLiteral("the title"), {}, { QStringLiteral("the title") }, 0 },
        { "a write without a name", QString(), {}, {}, 1 },
        { "a read behind the writes", QString(), WriteDrain::notAChange(), {}, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WriteDrain drain;
        WriteDrain::Ticket ticket = drain.enter(row.what, row.stillWanted);
        std::optional<WriteDrain::Work> asTaken;
        std::thread([&] {
            QMetaObject::invokeMethod(
                qApp, [&] { asTaken = drain.pendingWork(); }, Qt::QueuedConnection);
            ticket.release();
        }).join();
        EXPECT_EQ(drain.pending(), 0);
        EXPECT_TRUE(drain.wait(0ms)) << "the teardown's wait is done with it";
        EXPECT_EQ(drain.pendingWork().named, row.named);
        EXPECT_EQ(drain.pendingWork().unnamed, row.unnamed);
        drainEvents();
        ASSERT_TRUE(asTaken.has_value());
        EXPECT_EQ(asTaken->named, row.named) << "still named as its answer is taken";
        EXPECT_EQ(asTaken->unnamed, row.unnamed);
        EXPECT_TRUE(drain.pendingWork().named.isEmpty());
        EXPECT_EQ(drain.pendingWork().unnamed, 0);

        WriteDrain::Ticket onTheGuiThread = drain.enter(row.what, row.stillWanted);
        onTheGuiThread.release();
        EXPECT_TRUE(drain.pendingWork().named.isEmpty());
        EXPECT_EQ(drain.pendingWork().unnamed, 0);
    }
    {
        WriteDrain gone;
        std::thread([t = gone.enter(QStringLiteral("the title"))]() mutable {
            t.release();
        }).join();
    }
    drainEvents();
    // A ticket that outlives its drain (a keeper's attempt still running as a test's drain goes)
    // leaves nothing behind. (The address sanitizer reports a use of the freed drain.)
    std::optional<WriteDrain::Ticket> outliving;
    {
        WriteDrain gone;
        outliving = gone.enter(QStringLiteral("the title"));
    }
    std::thread([t = std::move(*outliving)]() mutable { t.release(); }).join();
    drainEvents();
}

// What decides from what is pending and what the screens keep waits for the answers of the
// tickets let go so far (whatever comes after), then hears once, in a turn of its own (also with
// nothing handed over), never on a context that went.
TEST(WriteDrain, AfterHandOversComesAfterTheAnswersPostedBeforeTheTicketsWent)
{
    WriteDrain drain;
    QObject context;
    QStringList order;
    const auto writeEnds = [&](const QString &answer) {
        std::thread([&drain, &order, answer, t = drain.enter(answer)]() mutable {
            QMetaObject::invokeMethod(
                qApp, [&order, answer] { order << answer; }, Qt::QueuedConnection);
            t.release();
        }).join();
    };
    writeEnds(QStringLiteral("first answer"));
    writeEnds(QStringLiteral("second answer"));
    drain.afterHandOvers(&context, [&] { order << QStringLiteral("decided"); });
    writeEnds(QStringLiteral("later answer"));
    {
        QObject gone;
        drain.afterHandOvers(&gone, [&] { order << QStringLiteral("gone"); });
    }
    ASSERT_TRUE(waitUntil([&] { return order.contains(QStringLiteral("decided")); }));
    drainEvents();
    EXPECT_GT(
        order.indexOf(QStringLiteral("decided")), order.indexOf(QStringLiteral("second answer")))
        << order.join(", ").toStdString();
    EXPECT_EQ(order.size(), 4) << "once, and not on a context that went: "
                               << order.join(", ").toStdString();
    EXPECT_EQ(drain.handingOver(), 0);

    bool heard = false;
    drain.afterHandOvers(&context, [&] { heard = true; });
    EXPECT_FALSE(heard) << "never on the caller's stack";
    drainEvents();
    EXPECT_TRUE(heard);
}

// A question that follows the writes registers a waiter with a context of its own each round and
// lets that context go as the person answers, while workers let go of their tickets on their own
// threads. Round after round, with the context on the stack (as a question's round is) or on the
// heap: no answer reaches a context that went, and a context that stays still hears the writes'
// end. (Under the address sanitizer a post to a freed context is reported, and in a plain build
// it crashes sooner or later.)
TEST(WriteDrain, WaitersWhoseContextsGoAsWorkersLetGoOfTicketsHearNothingAfterward)
{
    struct Row
    {
        const char *name;
        bool onTheHeap;
    };
    const Row rows[] = {
        { "a round's context on the stack", false },
        { "a context on the heap", true },
    };
    constexpr int kRounds = 20000;
    constexpr int kWorkers = 3;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WriteDrain drain;
        // The round whose context is alive now (-1: none); an answer for any other is one too
        // many.
        int alive = -1;
        int late = 0;
        int heard = 0;
        std::atomic<bool> stop { false };
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i)
            workers.emplace_back([&drain, &stop] {
                while (!stop.load()) {
                    WriteDrain::Ticket ticket = drain.enter(QStringLiteral("the title"));
                    ticket.release();
                }
            });
        for (int round = 0; round < kRounds; ++round) {
            const auto registerWith = [&](QObject *context) {
                alive = round;
                drain.whenChanged(context, [&, round] {
                    if (round != alive)
                        ++late;
                    else
                        ++heard;
                });
                drain.whenIdle(context, 10s, [&, round](bool) {
                    if (round != alive)
                        ++late;
                });
            };
            if (row.onTheHeap) {
                auto *context = new QObject;
                registerWith(context);
                if (round % 64 == 0)
                    QCoreApplication::processEvents();
                delete context;
            } else {
                QObject context;
                registerWith(&context);
                if (round % 64 == 0)
                    QCoreApplication::processEvents();
            }
            alive = -1;
        }
        // A context that stays hears the next write's end.
        QObject staying;
        alive = kRounds;
        const int before = heard;
        drain.whenChanged(&staying, [&] { ++heard; });
        ASSERT_TRUE(waitUntil([&] { return heard > before; }, 30000));
        stop = true;
        for (std::thread &worker : workers)
            worker.join();
        drainEvents();
        EXPECT_EQ(late, 0) << "answers reached contexts that had gone";
        EXPECT_EQ(drain.pending(), 0);
    }
}
