#include "App/SignOutCheck.h"

#include "App/AppDelegate.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace velmora {

UnsavedChangesQuestion::Texts SignOutCheck::texts()
{
    UnsavedChangesQuestion::Texts texts;
    texts.refused = SDLoc::STR_SIGN_OUT_KEPT_EDITS();
    texts.pending = SDLoc::STR_SIGN_OUT_PENDING_EDITS();
    texts.tryAgain = SDLoc::STR_KEPT_TRY_AGAIN();
    texts.wait = SDLoc::STR_QUIT_WAIT();
    texts.withoutThem = SDLoc::STR_SIGN_OUT_WITHOUT_THEM();
    return texts;
}

void SignOutCheck::run(QWidget *window, bool decided, std::function<void()> leave)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Lives until it has decided; the application outlives every window it may outlive.
    auto *check = new SignOutCheck(window, decided, std::move(leave));
    check->start();
}

SignOutCheck::SignOutCheck(QWidget *window, bool decided, std::function<void()> leave)
    : QObject(QCoreApplication::instance())
    , m_window(window)
    , m_decided(decided)
    , m_leave(std::move(leave))
{ }

bool SignOutCheck::quitting()
{
    const AppDelegate *delegate = AppDelegate::instance();
    return delegate && delegate->isQuitting();
}

void SignOutCheck::start()
{
    VLOG_I(QStringLiteral("leaving the account: the changes not stored yet are waited for"));
    if (m_window) {
        // What is typed from here on would be given up with the account, unasked.
        m_windowWasEnabled = m_window->isEnabled();
        m_window->setEnabled(false);
    }
    // Every typing session ends and every screen hands over what it holds; the kept edits are
    // tried once more. A screen may hand over a kept edit again (and so replace it for the time
    // its write takes): it was refused all the same.
    m_keptBefore = KeptEdits::shared().edits();
    WriteDrain::shared().flush();
    m_deadline = QDeadlineTimer(AppDelegate::kQuitBound);
    m_bound = new QTimer(this);
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, [this] { decide(); });
    connect(&KeptEdits::shared(), &KeptEdits::changed, this, [this] { decide(); },
        Qt::QueuedConnection);
    waitThenDecide();
}

void SignOutCheck::waitThenDecide()
{
    waitForWrites();
    // Decided from the event loop: a question is not asked inside the answer that got here.
    QMetaObject::invokeMethod(this, [this] { decide(); }, Qt::QueuedConnection);
}

void SignOutCheck::waitForWrites()
{
    const auto left = std::chrono::milliseconds(std::max<qint64>(0, m_deadline.remainingTime()));
    if (!m_waitingForIdle) {
        m_waitingForIdle = true;
        WriteDrain::shared().whenIdle(this, left, [this](bool) {
            m_waitingForIdle = false;
            decide();
        });
    }
    m_bound->start(left);
}

void SignOutCheck::decide()
{
    if (m_asking || m_done)
        return;
    if (quitting()) {
        // The quit names what is still refused or pending itself.
        VLOG_I(QStringLiteral("leaving the account gives way to the quit, which asks itself"));
        finish(m_decided);
        return;
    }
    const bool writing = WriteDrain::shared().pending() > 0;
    const bool boundPassed = m_deadline.hasExpired();
    // Writes that began after the last wait ended (a kept edit tried again) are waited for too.
    if (writing && !m_waitingForIdle && !boundPassed)
        waitForWrites();
    // A write lets go of its ticket once its answer is on its way to its screen, which may keep
    // it then: with no write left, the decision waits for a turn of the event loop after those
    // answers.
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
    const WriteDrain::Work work = WriteDrain::shared().pendingWork();
    const std::vector<KeptEdits::Shown> refused = refusedNow(work);
    if (refused.empty() && (!writing || (work.named.isEmpty() && work.unnamed == 0))) {
        // Nothing of the person's is left: writes still under way that are not theirs (a
        // server document being applied) are waited for by the wipe itself.
        finish(true);
        return;
    }
    // As the quit asks: at once about an edit another program's lock refuses, about any other
    // refusal once the writes are done, and about what is still pending at the bound.
    const QString locked = DatabaseFailure::reason(DatabaseFailure::Cause::Busy);
    const bool heldByAnother = !m_askedOnce
        && std::any_of(refused.begin(), refused.end(),
            [&locked](const KeptEdits::Shown &edit) { return edit.reason == locked; });
    const bool refusedAgain = !refused.empty() && !writing;
    if (heldByAnother || refusedAgain || boundPassed)
        ask();
}

void SignOutCheck::ask()
{
    m_asking = true;
    m_askedOnce = true;
    // The question follows its cause while open: what is stored meanwhile leaves it, and once
    // nothing it named is left it closes itself. An edit kept before the flush whose write is
    // under way again is named as refused, as the check counts it.
    const UnsavedChangesQuestion::Answer answer = UnsavedChangesQuestion::ask(texts(),
        KeptEdits::shared(), WriteDrain::shared(),
        [this](const WriteDrain::Work &pending) { return refusedNow(pending); });
    m_asking = false;
    if (quitting()) {
        decide();
        return;
    }
    switch (answer) {
    case UnsavedChangesQuestion::Answer::WithoutThem:
        giveUp();
        return;
    case UnsavedChangesQuestion::Answer::AllStored:
        // What is left (no change of the person's) gets a bound of its own.
        VLOG_I(QStringLiteral("leaving the account: every change the question named was stored"));
        break;
    case UnsavedChangesQuestion::Answer::TryAgain:
        // Another round, with a bound of its own: the person asked for it.
        VLOG_I(QStringLiteral("leaving the account: the person chose to try again"));
        KeptEdits::shared().retryNow();
        break;
    }
    m_deadline = QDeadlineTimer(AppDelegate::kQuitBound);
    waitThenDecide();
}

std::vector<KeptEdits::Shown> SignOutCheck::refusedNow(const WriteDrain::Work &pending) const
{
    std::vector<KeptEdits::Shown> refused = KeptEdits::shared().edits();
    for (const KeptEdits::Shown &before : m_keptBefore) {
        const bool keptStill = std::any_of(refused.begin(), refused.end(),
            [&before](const KeptEdits::Shown &edit) { return edit.key == before.key; });
        if (!keptStill && pending.named.contains(before.what))
            refused.push_back(before);
    }
    return refused;
}

void SignOutCheck::giveUp()
{
    for (const KeptEdits::Shown &edit : refusedNow(WriteDrain::shared().pendingWork()))
        // Named by its record and field; what was typed stays out of the log.
        VLOG_E(QStringLiteral("not stored (the person left the account without it): the change "
                              "%1; last refused: %2")
                   .arg(edit.key, edit.reason));
    if (const int writing = WriteDrain::shared().pending(); writing > 0)
        VLOG_W(QStringLiteral("leaving the account with %1 writes still pending; the wipe waits "
                              "for them")
                   .arg(writing));
    // Attempts still queued store nothing from now on.
    KeptEdits::shared().forgetAll();
    finish(true);
}

void SignOutCheck::finish(bool leave)
{
    m_done = true;
    m_bound->stop();
    if (m_window)
        m_window->setEnabled(m_windowWasEnabled);
    if (leave && m_leave)
        m_leave();
    deleteLater();
}

} // namespace velmora
