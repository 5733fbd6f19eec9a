#pragma once

#include "Controls/AlertPresenter.h"
#include "Controls/WindowInputHold.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace velmora {

class WaitNotice;

// Before a sign-out's wipe, once the edits are stored (SignOutCheck): the changes this computer
// has not sent to the server yet (records with a local edit, removals waiting: what the next
// upload carries) would go with the account's data, never seen by the server. They are sent
// first:
//   - with nothing unsent, the account is left at once;
//   - otherwise one sync run sends them, within kBound, the event loop running (the window
//     takes no input meanwhile, and a small one says why for as long as the run goes, as it
//     says so while the changes are counted before and after the run); a run the scheduler goes
//     on with at once is waited for, and one more is made when that run left a run owed (its
//     session had ended); then they are counted again;
//   - what is still not sent (no network, the server refused), or cannot be counted (the
//     database refuses even a read), is asked about: "Stay signed in"
//     (also Escape) leaves everything as it was and the syncing goes on; "Sign out without them"
//     leaves the account, and the log says how many changes went with it;
//   - a run that met the account's password refused (its credentials are gone then) asks the
//     same with "Sign in again" for "Stay signed in": `stay` runs, the account's data stays, and
//     no run starts (only a sign-in can send them).
// A quit that begins meanwhile takes over: neither callback is called.
// Another hand-over that would drop them (another account's sign-in over this one's data) runs
// the same step with texts of its own (Texts).
//
// Thread: GUI thread.
class UnsentBeforeSignOut : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kBound { 20000 };

    // What the step says, asks and logs.
    struct Texts
    {
        // Says what the step waits for (the count, the run), and nothing (empty) once it ends;
        // unset: a small window over the window held says it once the wait has lasted a moment,
        // and a toast in the main window with `sending` as the run begins, until it ends.
        std::function<void(const QString &text)> say;
        QString sending;
        // The question about `unsent` changes; none: they could not be counted.
        std::function<QString(std::optional<int> unsent)> question;
        QString stay;  // the first button, also Escape
        QString leave; // the second
        // Asked instead when the run met the account's password refused (its credentials are
        // gone then: only a sign-in sends what is left); unset: `question` and `stay`.
        std::function<QString(std::optional<int> unsent)> questionSignedOut;
        QString staySignedOut;
        // The log's lines: what the step is part of ("signing out"), and the choices, each with
        // the count as %1.
        QString doing;
        QString leftWithout;
        QString stayed;
        QString stayedSignedOut;
        // A run may send them (the account's credentials are stored); otherwise they are
        // counted and asked about at once.
        bool send = true;
        // Changes that could not be counted are asked about as well; otherwise the step goes on
        // as though none were left.
        bool askUncounted = false;
        // Whose changes they are can be told from here; otherwise nothing counts them and they
        // are asked about as uncounted at once (data nobody can name).
        bool countable = true;
        // Staying brings the account's syncing back (it stays signed in); otherwise nothing
        // more runs for it.
        bool syncOnStay = true;
    };
    // The user menu's sign-out's.
    static Texts signOutTexts();
    // The question the step asks about `unsent` changes (none: not counted), after a run that
    // met the password refused or not.
    static AlertPresenter::Request question(
        const Texts &texts, std::optional<int> unsent, bool signedOut = false);

    // `leave` runs once the changes are sent or the person chose to go without them; `stay`
    // once the person chose to stay signed in. Returns at once.
    static void run(QWidget *window, std::function<void()> leave, std::function<void()> stay);
    static void run(QWidget *window, Texts texts, std::function<void()> leave,
        std::function<void()> stay);

    ~UnsentBeforeSignOut() override;

private:
    UnsentBeforeSignOut(Texts texts, std::function<void()> leave, std::function<void()> stay);

    void start(QWidget *window);
    // Counts on a worker, then counted() with the count (absent when it could not be read).
    void count();
    // Before the run: sends what is counted; after it: asks about what is left.
    void counted(std::optional<int> unsent);
    void send();
    void syncChanged(bool inProgress);
    void ask(std::optional<int> unsent);
    // Says what the step waits for now (counting, sending): on the page (Texts::say), or in a
    // small window over `window` once the wait has lasted a moment.
    void tell(const QString &text);
    // Nothing the step waits for is said any more (its question, or its end, follows).
    void stopTelling();
    // The main window's toast that said the run sends goes, as the run has ended.
    void withdrawToast();
    // Ends the step: the window takes input again, then `then` (may be empty) runs.
    void finish(const std::function<void()> &then);

    // What is typed while the run sends would go with the account, unasked.
    WindowInputHold m_windowHold;
    Texts m_texts;
    std::function<void()> m_leave;
    std::function<void()> m_stay;
    QPointer<QWidget> m_window;
    // The account signed in as the run began.
    std::optional<QString> m_login;
    std::unique_ptr<WaitNotice> m_notice;
    // The main window was told that the run sends (a toast, until withdrawn).
    bool m_toasted = false;
    QTimer *m_bound = nullptr;
    bool m_sending = false; // the count before the run was made
    bool m_requested = false; // the run was asked for
    bool m_running = false; // the run asked for has begun
    bool m_again = false; // a second run was asked for
    bool m_done = false;
};

} // namespace velmora
