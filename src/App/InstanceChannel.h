#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace velmora {

// The running program's door for later starts. The program listens on a local socket in the
// user's runtime folder that only the same user can reach; a later start on the same data folder
// (InstanceLock finds the socket) hands it "open <url>" (a link it was started with) or
// "reopen", one line, and exits once the program has answered "ok" (a program that has stopped
// reading, or is quitting, takes nothing: the later start waits for it to end, or refuses).
//
// The listener serves only those two verbs, only peers of the same user id, and lines of a
// bounded length; the start hands over only to a listener of its own user id. What a URL means
// is decided by the same parser as any other link.
//
// Thread: GUI thread.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QString socketPath, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // $XDG_RUNTIME_DIR/velmora-<data folder's digest>.socket; without that variable, a private
    // folder of this user under the temporary folder. One socket per data folder, so programs
    // on two folders never answer for each other. The folder must be this user's own and closed
    // to others (a folder another user made, or a link, is not used): empty when there is none.
    static QString defaultSocketPath(const QString &dataFolder);
    // True when `folder` is a real folder (not a link) owned by this user that no one else may
    // write to.
    static bool isPrivateFolder(const QString &folder);
    // "open <url>" for the first program link among the arguments (after the program name),
    // otherwise "reopen".
    static QString messageForArguments(const QStringList &arguments);
    // A second launch: true when a running program of this user took `message` and answered.
    // Blocks for at most `timeoutMs` in all; used before any window exists.
    static bool forward(const QString &socketPath, const QString &message, int timeoutMs = 3000);

    // Starts listening; a stale socket left by a program that died is replaced. False (logged)
    // when another program already listens or the socket cannot be made.
    bool listen();
    // Stops listening and removes the socket: the program is quitting and takes nothing more.
    // `closed` follows (once). A closed channel does not listen again.
    void close();
    bool isListening() const { return m_server != nullptr; }
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    // The channel stopped listening for good (close()).
    void closed();
    // Requests that come before either signal has a listener are kept and told, in order, one
    // turn after the first listener connects.
    void openRequested(const QString &url);
    void reopenRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    // Tells one request line to the listener, or keeps it while no one listens yet. False when
    // it is no request or cannot be kept.
    bool take(const QString &line);
    void connectNotify(const QMetaMethod &signal) override;

    QString m_path;
    QLocalServer *m_server = nullptr;
    bool m_closed = false;
    QStringList m_held; // requests that came before anyone listened, oldest first
};

} // namespace velmora
