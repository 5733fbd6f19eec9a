// What the quit decides from, and what it leaves waiting as it ends, with fakes around the
// application delegate: a write whose answer is on its way to its screen as a signal's quit
// decides, and a wait for another program's lock that is no change of the person's as the
// person's quit ends.

#include "App/AppDelegate.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/EditWorker.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/Gate.h"
#include "support/OtherProgram.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const QString kTyped = QStringLiteral("Typed as the signal came");

EditOutcome writeOutcome(bool refused)
{
    if (!refused)
        return EditOutcome::judged(EditOutcome::Kind::Written);
    return EditOutcome::judged(EditOutcome::Kind::Failed, EditOutcome::failedMessage(), true,
        DatabaseFailure::reason(DatabaseFailure::Cause::Busy));
}

class QuitWaits : public ::testing::Test
{
protected:
    void TearDown() override { endTheDelegate(); }

    void makeTheDelegate()
    {
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        delegate->setExitHandler([](int) {});
    }

    void endTheDelegate()
    {
        KeptEdits::shared().forgetAll();
        test::drainEvents();
        delegate.reset();
        SDMenuHelper::setHooks({});
        WriteDrain::shared().setNobodyToAsk(false);
        test::drainEvents();
    }

    test::FakeAppEnvironment env;
    std::unique_ptr<AppDelegate> delegate;
};

// The write has run and let go of its drain ticket; its answer waits in the GUI thread's queue for
// the screen, which keeps the edit the database refused as it takes it. The signal's quit decides
// only after that: the change is named for the next launch until it is stored (kept, it stays in
// the note; stored, it leaves it).
TEST_F(QuitWaits, AChangeOnItsWayFromItsWriteToItsScreenStaysNamedUntilStored)
{
    struct Row
    {
        const char *name;
        bool refused; // the database refuses the write (another program holds it)
    };
    const Row rows[] = {
        { "refused, and kept by its screen", true },
        { "stored", false },
    };
    const QString what = KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), kTyped);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        endTheDelegate();
        env.unsavedAtQuit.clear();
        makeTheDelegate();
        // The bound has passed by the quit's first decision: nothing but the answer's way to the
        // screen stands between the write's end and the quit's end.
        delegate->setUnattendedQuitBound(0ms);
        KeptEdits::shared().setDelays(3600s, 3600s);
        QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);

        // The screen's write, as the task list makes it: it waits for the database (here at a
        // gate); its answer goes to the screen, which keeps it when refused.
        QObject screen;
        EditWorker worker;
        test::Gate database;
        worker.submit<EditOutcome>(
            &screen,
            [&database, refused = row.refused] {
                database.pass();
                return writeOutcome(refused);
            },
            [](EditOutcome outcome) {
                if (outcome.ok())
                    return;
                KeptEdits::Edit edit
                    = KeptEdits::typed(QStringLiteral("task"), QStringLiteral("typed-uid"),
                        QStringLiteral("new"), kTyped, SDLoc::STR_KEPT_NEW_TASK());
                edit.write = [](const KeptEdits::Wanted &) { return writeOutcome(true); };
                EXPECT_EQ(KeptEdits::shared().refused(std::move(edit), outcome),
                    KeptEdits::Refusal::Kept);
            },
            what);

        delegate->requestQuit(AppDelegate::QuitReason::Terminate);
        EXPECT_EQ(env.unsavedAtQuit, QStringList { what }) << "noted before anything is waited for";
        // The write ends: its answer is posted to the screen and its ticket let go, before the
        // event loop turns again.
        database.open();
        worker.waitForIdle();
        ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, test::kLongWaitMs));

        EXPECT_EQ(env.unsavedAtQuit, row.refused ? QStringList { what } : QStringList())
            << env.unsavedAtQuit.join(QStringLiteral("; ")).toStdString();
    }
}

// Ctrl+Q while nothing of the person's is left to store, and something of the program's own (the
// sync run, cancelled; a job) waits for another program's lock: the windows go at once, and that
// wait stops as they go, however long it would wait on its own. The teardown after them would
// wait for it with nothing on screen to say so.
TEST_F(QuitWaits, AWaitForAnotherProgramsLockStopsAsTheWindowsGo)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    DbQueue::Config config;
    // Longer than the test's patience: only the quit ends this wait.
    config.busyTimeoutMs = 3600 * 1000;
    auto opened = DbQueue::open(path, config);
    ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    ASSERT_TRUE(queue
                    ->sync([](Database &db) {
                        return db.executeScript(QStringLiteral("CREATE TABLE t (v TEXT);"));
                    })
                    .ok());
    test::OtherProgram other(path);
    ASSERT_TRUE(other.hold());
    env.queue = queue.get();
    makeTheDelegate();
    QWidget window;
    window.show();
    QSignalSpy finished(delegate.get(), &AppDelegate::quitFinished);

    std::atomic<bool> ended { false };
    std::atomic<bool> stored { false };
    std::thread job([&] {
        stored = queue
                     ->inTransaction([](Database &db) {
                         return db.execute(QStringLiteral("INSERT INTO t VALUES ('job')"));
                     })
                     .ok();
        ended = true;
    });

    delegate->requestQuit(AppDelegate::QuitReason::Quit);
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, test::kLongWaitMs));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }, test::kLongWaitMs))
        << "the wait for the other program's lock outlived the quit";
    EXPECT_FALSE(stored.load()) << "refused: the other program still holds the database";
    ASSERT_TRUE(other.release());
    job.join();
}

} // namespace
} // namespace velmora
