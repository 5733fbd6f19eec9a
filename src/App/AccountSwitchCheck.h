#pragma once

#include "App/UnsentBeforeSignOut.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace velmora {

// Before another account's data replaces the one here (a sign-in or registration as another
// e-mail wipes the local data once the new account is known to the server), nothing of the
// account being left goes without a question naming it:
//   1. whose data is here is read on a worker (its own users row, else the stored login). The
//      same account (it keeps its data), data of no known account where the switch keeps it, or
//      a wipe already decided (asked about when it was decided): the sign-in goes on at once;
//   2. the edits the database still refuses or has not written are named (SignOutCheck); what
//      "Try again" stores is a change like the rest from then on;
//   3. the changes stored and not sent (records with a local edit, removals waiting) are counted
//      on a worker; while that account's credentials are stored, one sync run sends them first
//      (UnsentBeforeSignOut, within its bound), and what is left is asked about by count and
//      account: "Cancel" (also Escape) keeps everything and leaves the page as it was, "Sign in
//      anyway" goes on. Either choice is logged with the count.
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

private:
    AccountSwitchCheck(QWidget *window, AuthorizeServices::AccountSwitch change);

    void start();
    void accountRead(const std::optional<QString> &account);
    void editsSettled();
    // Ends the check: `then` (may be empty) runs, and the check goes.
    void finish(const std::function<void()> &then);

    QPointer<QWidget> m_window;
    AuthorizeServices::AccountSwitch m_change;
    std::optional<QString> m_previous;
};

} // namespace velmora
