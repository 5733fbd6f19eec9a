#pragma once

#include "Controls/WindowInputHold.h"
#include "Core/Database/WriteDrain.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace velmora {

class WaitNotice;

// The account's deletion once the person has confirmed it. The request belongs to the program,
// not to the account window that started it: its answer is acted on and shown whatever window
// closed meanwhile (the local data is wiped and the sign-in window shown, or the server's
// refusal or the failure is told), and every account window shows it running.
//
// The deletion's answer is awaited like a write: a quit meanwhile waits for it within its bound
// and names it to the person when it has not come. An answered deletion is decided at once: the
// wipe to come is kept on disk (a program that ends first finishes it at the next launch). Until
// the wipe is done and the sign-in window shows, the main window takes no input; while the
// database refuses the wipe, a small window over it says so.
//
// Thread: GUI thread.
class AccountDeletion : public QObject
{
    Q_OBJECT

public:
    // The program's one deletion (made on the GUI thread, lives for the process).
    static AccountDeletion &shared();

    // Posts the deletion for the session the sync engine or the settings know. False (nothing
    // sent) without a session, with an address that is neither https nor loopback, or while one
    // is under way.
    bool start();
    bool running() const { return m_running; }

    // Acts on the server's answer: the empty "error" text wipes the account's local data and
    // shows the sign-in window (after the lock-token call when a push token is known); another
    // text is shown as it stands; an unreadable answer changes nothing (logged). `failure`: the
    // transfer's own failure, told to the person when nothing came back.
    void handleReply(const QByteArray &body, const QString &failure = QString());

Q_SIGNALS:
    void runningChanged(bool running);

private:
    explicit AccountDeletion(QObject *parent = nullptr);
    ~AccountDeletion() override;
    void setRunning(bool running);
    void lockPushToken();

    bool m_running = false;
    // A quit waits for the answer like a write, and names it when it does not come in time.
    WriteDrain::Ticket m_pending;
    // From the answer to the sign-in window: the deleted account's window takes no input, and
    // says so while its wipe is refused.
    WindowInputHold m_windowHold;
    std::unique_ptr<WaitNotice> m_notice;
    QMetaObject::Connection m_refusals;
};

} // namespace velmora
