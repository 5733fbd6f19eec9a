// What the quit decides from, with fakes around the application delegate: a write whose answer is
// on its way to its screen as a signal's quit decides.

#include "App/AppDelegate.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/EditWorker.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/RecordEdit.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include "support/EventLoop.h"
#include "support/FakeAppEnvironment.h"
#include "support/Gate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

} // namespace
} // namespace velmora
