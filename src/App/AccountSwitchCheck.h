#pragma once

#include "App/UnsentBeforeSignOut.h"
#include "Controls/UnsavedChangesQuestion.h"
#include "Core/Utils/Result.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace velmora {

// Before another account's data replaces the one here (a sign-in or registration as another
// e-mail wipes the local data once the new account is known to the server), nothing of the
// account being left goes without a question naming it, and leaving it is decided once:
//   1. whose data is here is read on a worker (its own users row, else the stored login). The
//      same account (it keeps its data), data of no known account where the switch keeps it, or
//      a wipe already decided (asked about when it was decided): the sign-in goes on at once.
//      Data nobody can name (the row cannot be read and no login is stored) is asked about as
//      the previous account's. A sign-in left meanwhile (Back) ends the check: nothing is asked;
//   2. the edits the database still refuses or has not written are named (SignOutCheck, with
//      the texts of a sign-in as the other account); what "Try again" stores is a change like
//      the rest from then on; those given up stay kept until the wipe is decided;
//   3. the changes stored and not sent (records with a local edit, removals waiting) are counted
//      on a worker; while that account's credentials are stored, one sync run sends them first
//      (UnsentBeforeSignOut, within its bound), and what is left, or could not be counted, is
//      asked about by count and account: "Cancel" (also Escape) keeps everything and leaves the
//      page as it was, "Sign in anyway" goes on. Either choice is logged with the count.
// `go` carries the verdict (Keep or Wipe) that the new account's session acts on without reading
// anything again (AuthorizeServices::actOnSwitch): the data, and the edits given up above, go
// only once that session exists; a refused password, no network or Back keeps them all.
// A quit that begins meanwhile takes over: neither `go` nor `cancel` is called.
//
// Thread: GUI thread.
class AccountSwitchCheck : public QObject
{
    Q_OBJECT

public:
    static void run(QWidget *window, AuthorizeServices::AccountSwitch change);

    // What the unsent step says and asks: `previous`'s changes (none: an account the data does
    // not name) before `next` signs in; `send`: that account's credentials are stored.
    static UnsentBeforeSignOut::Texts texts(
        const std::optional<QString> &previous, const QString &next, bool send);
    // What the edits step asks and what its small window says, at a sign-in as `next`.
    static UnsavedChangesQuestion::Texts keptTexts(const QString &next);
    static QString savingText(const QString &next);

private:
    AccountSwitchCheck(QWidget *window, AuthorizeServices::AccountSwitch change);

    void start();
    // The sign-in still waits for the switch (not left with Back).
    bool wanted() const;
    void accountRead(const Result<std::optional<QString>> &account);
    void editsSettled();
    // Ends the check: `then` (may be empty) runs, and the check goes.
    void finish(const std::function<void()> &then);

    QPointer<QWidget> m_window;
    AuthorizeServices::AccountSwitch m_change;
    std::optional<QString> m_previous;
    // Whose data is here could not be read (nor named by a stored login).
    bool m_unnamed = false;
};

} // namespace velmora
