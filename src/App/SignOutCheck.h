#pragma once

#include "Controls/UnsavedChangesQuestion.h"
#include "Controls/WindowInputHold.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace velmora {

class UnsavedChangesWait;

// Before an account's data goes (the user menu's sign-out, while the main window and its
// screens still stand; an account deletion, before its wipe; another account's sign-in over
// kept edits, before it starts): nothing the database still refuses or has not written yet is
// given up unnamed. The quit's question is asked (UnsavedChangesQuestion) with the sign-out's
// texts, by the quit's rules (the wait they share, UnsavedChangesWait):
//   - the typing ends and the screens' writes go to their workers (the write drain's flush),
//     and the kept edits are tried once more; a kept edit a screen hands over again (the new
//     task whose refused name was put back in its field) is still a refused edit while that
//     write is under way;
//   - the writes are waited for within AppDelegate::kQuitBound, the event loop running;
//   - an edit refused because another program holds the database is asked about at once, any
//     other refusal once the writes are done, and the writes still pending when the bound
//     passes too, each named;
//   - the question follows its cause while open: once nothing it named is left it closes
//     itself and the account is left; what is stored meanwhile leaves it;
//   - "Try again" (Wait when only writes are pending; also Escape) tries the kept edits again
//     and waits again, with a bound of its own; "Sign out without them" names each given-up edit
//     in the log (by record and field, nothing typed) and forgets it;
//   - where the person may stay signed in (the user menu's sign-out), "Stay signed in" (then
//     also Escape and closing) leaves everything as it was, and "Sign out without them" keeps
//     the edits until the account is really left (leaveKeptEdits()): a later step of the
//     sign-out may still stay, and a quit that takes over still names them;
//   - with nothing refused or pending, the account is left at once.
// `window` (may be null) takes no input while the check runs. A quit that begins meanwhile takes
// over and asks its own question: `leave` is not called, unless the account's data goes whatever
// the answer (`decided`: a deleted account's wipe), which then goes on at once.
//
// Thread: GUI thread.
class SignOutCheck : public QObject
{
    Q_OBJECT

public:
    // The sign-out's texts of the question; with "Stay signed in" when the person may stay.
    static UnsavedChangesQuestion::Texts texts(bool mayStay = false);

    // Runs the check; `leave` runs once (unless a quit takes over), after the check has ended.
    // Returns at once.
    static void run(QWidget *window, bool decided, std::function<void()> leave);
    // The same for a sign-out the person may still give up: `stay` runs once the person chose to
    // stay signed in, with nothing changed.
    static void run(QWidget *window, std::function<void()> leave, std::function<void()> stay);
    // The same with texts of its own (another account's sign-in: "Cancel" for "Stay signed in")
    // and what the small window says while it waits (`waiting`).
    static void run(QWidget *window, UnsavedChangesQuestion::Texts texts, QString waiting,
        std::function<void()> leave, std::function<void()> stay);
    // The account is left: the edits still kept (given up at the sign-out's questions) are named
    // in the log and forgotten; attempts still queued store nothing from now on. Any thread
    // (another account's session decides it on the sync thread).
    static void leaveKeptEdits();

private:
    SignOutCheck(bool decided, UnsavedChangesQuestion::Texts texts, std::function<void()> leave,
        std::function<void()> stay);

    void start(QWidget *window);
    void answered(UnsavedChangesQuestion::Answer answer);
    void giveUp();
    // The kept edits, and those kept before the flush whose write is under way again.
    std::vector<KeptEdits::Shown> refusedNow(const WriteDrain::Work &pending) const;
    // Ends the check: `then` (may be empty) runs, then this check's hold on the window goes.
    void finish(const std::function<void()> &then);

    // What is typed while the check runs would be given up with the account, unasked.
    WindowInputHold m_windowHold;
    bool m_decided = false;
    UnsavedChangesQuestion::Texts m_texts;
    // What the small window says while the check waits.
    QString m_waiting;
    std::function<void()> m_leave;
    std::function<void()> m_stay;
    // The kept edits as the check began, before the screens handed over what they hold.
    std::vector<KeptEdits::Shown> m_keptBefore;
    QDeadlineTimer m_deadline;
    UnsavedChangesWait *m_wait = nullptr;
    bool m_done = false;
};

} // namespace velmora
