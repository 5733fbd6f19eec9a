#include "App/SignOutCheck.h"

#include "App/AppDelegate.h"
#include "App/UnsavedChangesWait.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace velmora {

UnsavedChangesQuestion::Texts SignOutCheck::texts(bool mayStay)
{
    UnsavedChangesQuestion::Texts texts;
    texts.refused = SDLoc::STR_SIGN_OUT_KEPT_EDITS();
    texts.pending = SDLoc::STR_SIGN_OUT_PENDING_EDITS();
    texts.tryAgain = SDLoc::STR_KEPT_TRY_AGAIN();
    texts.wait = SDLoc::STR_QUIT_WAIT();
    texts.withoutThem = SDLoc::STR_SIGN_OUT_WITHOUT_THEM();
    if (mayStay)
        texts.stay = SDLoc::STR_STAY_SIGNED_IN();
    return texts;
}

void SignOutCheck::run(QWidget *window, bool decided, std::function<void()> leave)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Lives until it has decided; the application outlives every window it may outlive.
    auto *check = new SignOutCheck(decided, texts(false), std::move(leave), {});
    check->start(window);
}

void SignOutCheck::run(QWidget *window, std::function<void()> leave, std::function<void()> stay)
{
    run(window, texts(true), SDLoc::STR_SIGN_OUT_SAVING(), std::move(leave), std::move(stay));
}

void SignOutCheck::run(QWidget *window, UnsavedChangesQuestion::Texts texts, QString waiting,
    std::function<void()> leave, std::function<void()> stay)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    auto *check = new SignOutCheck(false, std::move(texts), std::move(leave),
        stay ? std::move(stay) : std::function<void()>([] {}));
    check->m_waiting = std::move(waiting);
    check->start(window);
}

void SignOutCheck::leaveKeptEdits()
{
    KeptEdits &kept = KeptEdits::shared();
    const auto named = [keeper = &kept] {
        UnsavedChangesWait::logGivenUp(
            keeper->edits(), QStringLiteral("the person left the account without it"));
    };
    if (QThread::currentThread() == kept.thread()) {
        named();
        kept.forgetAll();
        return;
    }
    // From the switch's wipe at the new session: named where the list lives, queued ahead of
    // the purge forgetAll() queues there; nothing of them is stored from this moment on.
    QMetaObject::invokeMethod(&kept, named, Qt::QueuedConnection);
    kept.forgetAll();
}

SignOutCheck::SignOutCheck(bool decided, UnsavedChangesQuestion::Texts texts,
    std::function<void()> leave, std::function<void()> stay)
    : QObject(QCoreApplication::instance())
    , m_decided(decided)
    , m_texts(std::move(texts))
    , m_waiting(SDLoc::STR_SIGN_OUT_SAVING())
    , m_leave(std::move(leave))
    , m_stay(std::move(stay))
{ }

void SignOutCheck::start(QWidget *window)
{
    VLOG_I(QStringLiteral("leaving the account: the changes not stored yet are waited for"));
    m_windowHold.hold(window);
    // Every typing session ends and every screen hands over what it holds; the kept edits are
    // tried once more. A screen may hand over a kept edit again (and so replace it for the time
    // its write takes): it was refused all the same.
    m_keptBefore = KeptEdits::shared().edits();
    WriteDrain::shared().flush();
    m_deadline = QDeadlineTimer(AppDelegate::kQuitBound);
    UnsavedChangesWait::Hooks hooks;
    hooks.texts = m_texts;
    hooks.waiting = m_waiting;
    hooks.over = window;
    hooks.refused = [this](const WriteDrain::Work &pending) { return refusedNow(pending); };
    hooks.bound = [this] { return m_deadline; };
    hooks.decideFirst = [this](bool, bool) {
        if (!AppDelegate::quitStarted())
            return false;
        // The quit names what is still refused or pending itself.
        VLOG_I(QStringLiteral("leaving the account gives way to the quit, which asks itself"));
        finish(m_decided ? m_leave : std::function<void()>());
        return true;
    };
    // Nothing of the person's is left: writes still under way that are not theirs (a server
    // document being applied) are waited for by the wipe itself.
    hooks.done = [this] { finish(m_leave); };
    hooks.answered = [this](UnsavedChangesQuestion::Answer answer) { answered(answer); };
    m_wait = new UnsavedChangesWait(std::move(hooks), this);
    m_wait->start();
}

void SignOutCheck::answered(UnsavedChangesQuestion::Answer answer)
{
    if (AppDelegate::quitStarted()) {
        m_wait->decide();
        return;
    }
    switch (answer) {
    case UnsavedChangesQuestion::Answer::WithoutThem:
        giveUp();
        return;
    case UnsavedChangesQuestion::Answer::Stay:
        VLOG_I(QStringLiteral("the person stays signed in; the changes not stored yet stay kept"));
        finish(m_stay);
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
    m_wait->waitThenDecide();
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
    if (const int writing = WriteDrain::shared().pending(); writing > 0)
        VLOG_W(QStringLiteral("leaving the account with %1 writes still pending; the wipe waits "
                              "for them")
                   .arg(writing));
    if (m_stay) {
        // Given up once the account is left: a later step may still stay signed in, with them.
        VLOG_I(QStringLiteral("the person chose to leave the account without %1 changes not "
                              "stored; they stay kept until it is left")
                   .arg(refusedNow(WriteDrain::shared().pendingWork()).size()));
        finish(m_leave);
        return;
    }
    UnsavedChangesWait::logGivenUp(refusedNow(WriteDrain::shared().pendingWork()),
        QStringLiteral("the person left the account without it"));
    // Attempts still queued store nothing from now on.
    KeptEdits::shared().forgetAll();
    finish(m_leave);
}

void SignOutCheck::finish(const std::function<void()> &then)
{
    m_done = true;
    m_wait->stop();
    // The next step (the changes not sent yet) holds the window before this check lets go: it
    // takes no input in between.
    if (then)
        then();
    m_windowHold.release();
    deleteLater();
}

} // namespace velmora
