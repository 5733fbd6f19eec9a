#pragma once

#include "Controls/UnsavedChangesQuestion.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace velmora {

class WaitNotice;

// The wait before the program or an account goes while changes are not stored yet (the quit,
// a sign-out), after the screens have handed over what they hold: the writes are waited for
// within a bound, the event loop running, and the person is asked (UnsavedChangesQuestion, which
// follows its cause while open):
//   - at once about an edit another program's lock refuses (the writes' own try waits on that
//     lock for seconds), about any other refusal once the writes are done (a full disk says so
//     at once, and room made meanwhile needs no question), and about what is still pending when
//     the bound passes; after a first answer only the writes' end or the bound asks again;
//   - a write lets go of its ticket once its answer is on its way to its screen, which may keep
//     it then: every decision waits for a turn of the event loop after the answers of the writes
//     handed over (WriteDrain::handingOver()), and with no write left, for one after those;
//   - with nothing refused and no write left the wait has ended (Hooks::done);
//   - while it waits with no question open, a small window says so and names what it waits for
//     (WaitNotice, once the wait has lasted a moment; at once after an answer), never what the
//     person chose to go without.
// What the owner does on top (a quit nobody can answer, notes for the next launch, what an
// answer leads to) goes through the hooks. A refusal or a write's end, the bound and the
// owner's waitThenDecide() each bring a decision.
//
// Thread: GUI thread.
class UnsavedChangesWait : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        UnsavedChangesQuestion::Texts texts;
        // What the small window says while the wait goes on ("Saving your changes before…"),
        // over `over` (the window the wait holds; may be null); empty: no such window.
        QString waiting;
        QPointer<QWidget> over;
        // What counts as refused now, given the writes pending now; absent: the kept edits.
        UnsavedChangesQuestion::Refused refused;
        // The bound the wait counts to now.
        std::function<QDeadlineTimer()> bound;
        // Runs first at each decision, once the writes were waited for; true: the owner decided
        // itself (a quit that gave up, a sign-out a quit took over).
        std::function<bool(bool writing, bool boundPassed)> decideFirst;
        // Runs where the person would be asked, before the question; true: the owner decided
        // instead (nobody there to answer).
        std::function<bool(bool writing, bool boundPassed)> nobodyToAsk;
        // Nothing of the person's is refused or pending any more.
        std::function<void()> done;
        // The question's answer. The owner goes on from there: gives up, or waits again
        // (waitThenDecide(), with a bound of its own).
        std::function<void(UnsavedChangesQuestion::Answer)> answered;
        // Writes still under way that name no change of the person's end the wait only at the
        // bound (the quit's teardown waits for them too), not at once (a wipe waits for them).
        bool waitForUnnamedWrites = false;
    };

    UnsavedChangesWait(Hooks hooks, QObject *parent);
    ~UnsavedChangesWait() override;

    // Begins: follows the refusals and the writes, and decides from the event loop.
    void start();
    // Waits for the writes within the bound, then decides from the event loop (not inside the
    // key press or the answer that got here).
    void waitThenDecide();
    // Decides the next step from what is still refused or pending now.
    void decide();
    // No decision from now on.
    void stop();
    bool isAsking() const { return m_asking; }

    // What is refused now, by the hooks' rule.
    std::vector<KeptEdits::Shown> refusedNow(const WriteDrain::Work &pending) const;
    // Names each edit given up in the log (by record and field, nothing typed), `why` said.
    static void logGivenUp(const std::vector<KeptEdits::Shown> &edits, const QString &why);

private:
    void waitForWrites();
    void ask();
    // The small window says what the wait is waiting for: at once, or once it has lasted.
    void tell(bool now);

    const Hooks m_hooks;
    std::unique_ptr<WaitNotice> m_notice;
    QTimer *m_bound = nullptr;
    bool m_asking = false;
    bool m_askedOnce = false;
    bool m_waitingForIdle = false;
    // A turn of the event loop is on its way, in which the wait decides with no write left; and
    // the decision taken in it.
    bool m_settlePosted = false;
    bool m_settling = false;
    // A turn of the event loop is on its way after the answers of the writes handed over, and
    // the decision taken in it.
    bool m_handOverPosted = false;
    bool m_afterHandOver = false;
    bool m_stopped = false;
    // What the person chose to go without: never listed as being saved again.
    QStringList m_givenUp;
    int m_givenUpUnnamed = 0;
};

} // namespace velmora
