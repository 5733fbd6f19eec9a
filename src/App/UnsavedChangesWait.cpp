#include "App/UnsavedChangesWait.h"

#include "Controls/WaitNotice.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Log/Log.h"
#include "Core/Records/UnsavedAtQuit.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace velmora {

UnsavedChangesWait::UnsavedChangesWait(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{ }

UnsavedChangesWait::~UnsavedChangesWait() = default;

void UnsavedChangesWait::start()
{
    tell(false);
    m_bound = new QTimer(this);
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, [this] { decide(); });
    connect(&KeptEdits::shared(), &KeptEdits::changed, this, [this] { decide(); },
        Qt::QueuedConnection);
    waitThenDecide();
}

void UnsavedChangesWait::stop()
{
    m_stopped = true;
    if (m_bound)
        m_bound->stop();
    if (m_notice)
        m_notice->stop();
}

void UnsavedChangesWait::tell(bool now)
{
    if (m_hooks.waiting.isEmpty() || m_stopped || m_asking)
        return;
    if (!m_notice)
        m_notice = std::make_unique<WaitNotice>();
    const WriteDrain::Work work = WriteDrain::shared().pendingWork();
    // Only what is still being saved: what the person chose to go without may still be under
    // way for a moment (its write ends with the quit's bound), and is not saved for them.
    QStringList names = UnsavedChangesQuestion::names(refusedNow(work), work);
    for (const QString &gone : m_givenUp)
        names.removeOne(gone);
    const int unnamed = std::max(0, work.unnamed - m_givenUpUnnamed);
    const UnsavedAtQuit::Listed listed = UnsavedAtQuit::list(names, unnamed);
    m_notice->say(m_hooks.waiting, listed.named, m_hooks.over, now);
}

void UnsavedChangesWait::waitThenDecide()
{
    waitForWrites();
    QMetaObject::invokeMethod(this, [this] { decide(); }, Qt::QueuedConnection);
}

void UnsavedChangesWait::waitForWrites()
{
    const auto left
        = std::chrono::milliseconds(std::max<qint64>(0, m_hooks.bound().remainingTime()));
    if (!m_waitingForIdle) {
        m_waitingForIdle = true;
        WriteDrain::shared().whenIdle(this, left, [this](bool) {
            m_waitingForIdle = false;
            decide();
        });
    }
    // The bound is checked on its own too: the writes' wait above may have been armed with an
    // earlier bound.
    m_bound->start(left);
}

std::vector<KeptEdits::Shown> UnsavedChangesWait::refusedNow(const WriteDrain::Work &pending) const
{
    return m_hooks.refused ? m_hooks.refused(pending) : KeptEdits::shared().edits();
}

void UnsavedChangesWait::decide()
{
    if (m_stopped || m_asking)
        return;
    // A write that let go of its ticket posted its answer before, which its screen takes (keeping
    // what was refused): the decision comes once those answers have been taken, never while a
    // change is on its way between the two. Waited for once: writes let go later on other
    // threads do not hold the decision back.
    if (!m_afterHandOver && WriteDrain::shared().handingOver() > 0) {
        if (!m_handOverPosted) {
            m_handOverPosted = true;
            WriteDrain::shared().afterHandOvers(this, [this] {
                m_handOverPosted = false;
                m_afterHandOver = true;
                decide();
                m_afterHandOver = false;
            });
        }
        return;
    }
    tell(false);
    const bool writing = WriteDrain::shared().pending() > 0;
    const bool boundPassed = m_hooks.bound().hasExpired();
    // Writes that began after the last wait ended (a kept edit tried again) are waited for too.
    if (writing && !m_waitingForIdle && !boundPassed)
        waitForWrites();
    if (!writing && !boundPassed && !m_settling) {
        if (!m_settlePosted) {
            m_settlePosted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_settlePosted = false;
                    m_settling = true;
                    decide();
                    m_settling = false;
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (m_hooks.decideFirst && m_hooks.decideFirst(writing, boundPassed))
        return;
    const WriteDrain::Work work = WriteDrain::shared().pendingWork();
    const std::vector<KeptEdits::Shown> refused = refusedNow(work);
    if (refused.empty() && !writing) {
        m_hooks.done();
        return;
    }
    if (m_hooks.nobodyToAsk && m_hooks.nobodyToAsk(writing, boundPassed))
        return;
    // What is still under way but is no change of the person's (a read behind the writes, an
    // attempt a newer edit replaced, a server document being applied) is nothing to ask about.
    const bool nothingNamed = refused.empty() && work.named.isEmpty() && work.unnamed == 0;
    if (nothingNamed && (boundPassed || !m_hooks.waitForUnnamedWrites)) {
        m_hooks.done();
        return;
    }
    const QString locked = DatabaseFailure::reason(DatabaseFailure::Cause::Busy);
    const bool heldByAnother = !m_askedOnce
        && std::any_of(refused.begin(), refused.end(),
            [&locked](const KeptEdits::Shown &edit) { return edit.reason == locked; });
    const bool refusedAgain = !refused.empty() && !writing;
    if (heldByAnother || refusedAgain || boundPassed)
        ask();
}

void UnsavedChangesWait::ask()
{
    m_asking = true;
    m_askedOnce = true;
    // The question says it all while it is open.
    if (m_notice)
        m_notice->stop();
    const UnsavedChangesQuestion::Answer answer = UnsavedChangesQuestion::ask(m_hooks.texts,
        KeptEdits::shared(), WriteDrain::shared(),
        [this](const WriteDrain::Work &pending) { return refusedNow(pending); });
    m_asking = false;
    if (m_stopped)
        return;
    if (answer == UnsavedChangesQuestion::Answer::WithoutThem) {
        // What the question named (and counted) as it was answered is given up.
        const WriteDrain::Work work = WriteDrain::shared().pendingWork();
        m_givenUp += UnsavedChangesQuestion::names(refusedNow(work), work);
        m_givenUpUnnamed += work.unnamed;
    }
    m_hooks.answered(answer);
    // Still waiting (tried again): said at once, the question having just gone.
    tell(true);
}

void UnsavedChangesWait::logGivenUp(const std::vector<KeptEdits::Shown> &edits, const QString &why)
{
    for (const KeptEdits::Shown &edit : edits)
        // Named by its record and field; what was typed stays out of the log.
        VLOG_E(QStringLiteral("not stored (%1): the change %2; last refused: %3")
                   .arg(why, edit.key, edit.reason));
}

} // namespace velmora
