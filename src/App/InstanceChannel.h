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
// "reopen", one line, and exits.
//
// The listener serves only those two verbs, only peers of the same user id, and lines of a
// bounded length; what a URL means is decided by the same parser as any other link.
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
    // on two folders never answer for each other.
    static QString defaultSocketPath(const QString &dataFolder);
    // "open <url>" for the first program link among the arguments (after the program name),
    // otherwise "reopen".
    static QString messageForArguments(const QStringList &arguments);
    // A second launch: true when a running program took `message`. Blocks for at most
    // `timeoutMs`; used before any window exists.
    static bool forward(const QString &socketPath, const QString &message, int timeoutMs = 3000);

    // Starts listening; a stale socket left by a program that died is replaced. False (logged)
    // when another program already listens or the socket cannot be made.
    bool listen();
    QString socketPath() const { return m_path; }

Q_SIGNALS:
    // Requests that come before either signal has a listener are kept and told, in order, one
    // turn after the first listener connects.
    void openRequested(const QString &url);
    void reopenRequested();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    // Tells one request line to the listener, or keeps it while no one listens yet.
    void take(const QString &line);
    void connectNotify(const QMetaMethod &signal) override;

    QString m_path;
    QLocalServer *m_server = nullptr;
    QStringList m_held; // requests that came before anyone listened, oldest first
};

} // namespace velmora
