#include "App/InstanceChannel.h"

#include "Core/Log/Log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>

#include <utility>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr qint64 kMaxLine = 8192;
// What the program answers for a request it took.
const QByteArray kTaken = QByteArrayLiteral("ok\n");
// Requests kept while the launch is not ready to take them (a few later starts at most).
constexpr qsizetype kMaxHeld = 16;
const QString kOpen = QStringLiteral("open ");
const QString kReopen = QStringLiteral("reopen");

// The peer's user, as the kernel knows it: the listener's for a start, the start's for the
// listener. SO_PEERCRED works on both ends of a local socket.
bool peerIsThisUser(const QLocalSocket &socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{ }

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath(const QString &dataFolder)
{
    // A short name: a socket's path has a small size limit.
    const QString name = QStringLiteral("/velmora-%1.socket")
                             .arg(QString::fromLatin1(
                                 QCryptographicHash::hash(QFile::encodeName(dataFolder),
                                     QCryptographicHash::Sha256)
                                     .toHex()
                                     .left(16)));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime + name;
    // Made with the user's rights alone; one that exists already must be the user's own (another
    // user could have made it first to take the program's requests, or to plant a link).
    const QString folder = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(geteuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        VLOG_W(QStringLiteral("cannot make the program's socket folder ") + folder);
        return {};
    }
    if (!isPrivateFolder(folder)) {
        VLOG_W(QStringLiteral("the program's socket folder %1 is not this user's own; no later "
                              "start can hand over")
                   .arg(folder));
        return {};
    }
    return folder + name;
}

bool InstanceChannel::isPrivateFolder(const QString &folder)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(folder);
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString InstanceChannel::messageForArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments.at(i).startsWith(QStringLiteral("vl:"), Qt::CaseInsensitive))
            return kOpen + arguments.at(i);
    return kReopen;
}

bool InstanceChannel::forward(const QString &socketPath, const QString &message, int timeoutMs)
{
    if (socketPath.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    // Only to a program of this user: a socket someone else listens on gets nothing.
    if (!peerIsThisUser(socket)) {
        VLOG_W(QStringLiteral("the program's socket %1 belongs to another user").arg(socketPath));
        socket.abort();
        return false;
    }
    QByteArray line = message.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line.left(kMaxLine));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // Bytes in the kernel's buffer prove nothing: a program that is quitting or hung never
    // reads them. Only its answer counts.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState
            || !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    const bool taken = socket.canReadLine() && socket.readLine(kTaken.size() + 1) == kTaken;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
        socket.waitForDisconnected(int(deadline.remainingTime()));
    return taken;
}

bool InstanceChannel::listen()
{
    if (m_server)
        return true;
    if (m_closed || m_path.isEmpty())
        return false;
    // A program that runs answers on its socket; one that died leaves a stale file behind.
    // Ask first: with user-only access the server is made aside and renamed over the path,
    // which would silently take the socket from a running program.
    {
        QLocalSocket probe;
        probe.connectToServer(m_path);
        if (probe.waitForConnected(500)) {
            VLOG_W(QStringLiteral("another Velmora already listens on ") + m_path);
            return false;
        }
    }
    QLocalServer::removeServer(m_path);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        VLOG_W(QStringLiteral("cannot listen on %1: %2").arg(m_path, server->errorString()));
        return false;
    }
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_server) {
        // close() removes the socket file the server made: a later start finds no one.
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    // Requests that came in but were not taken yet are dropped with a word in the log; their
    // starts had no answer and go on their own way.
    for (QLocalSocket *socket : findChildren<QLocalSocket *>())
        socket->abort();
    if (!m_held.isEmpty())
        VLOG_W(QStringLiteral("%1 requests of later starts were dropped as the program quits")
                   .arg(m_held.size()));
    m_held.clear();
    Q_EMIT closed();
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            VLOG_W(QStringLiteral("refused a program link from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        if (socket->state() != QLocalSocket::ConnectedState) {
            // The start gave up waiting for an answer (this program was busy) and went its own
            // way: what it asked is no longer wanted.
            VLOG_I(QStringLiteral("dropped a request whose start no longer waits"));
            socket->readAll();
            break;
        }
        const bool taken = take(QString::fromUtf8(socket->readLine(kMaxLine + 1)).trimmed());
        // Taken (or kept until the launch can take it): the start may exit now.
        if (taken && !m_closed && socket->state() == QLocalSocket::ConnectedState)
            socket->write(kTaken);
    }
    // A peer that sends an endless line without a newline is dropped.
    if (socket->bytesAvailable() > kMaxLine) {
        VLOG_W(QStringLiteral("dropped an overlong request on the program's socket"));
        socket->abort();
    }
}

bool InstanceChannel::take(const QString &line)
{
    const bool reopen = line == kReopen;
    if (!reopen && !line.startsWith(kOpen)) {
        VLOG_W(QStringLiteral("ignored an unknown request on the program's socket"));
        return false;
    }
    // The program listens from its first moment, but takes requests only once its launch has
    // built what they need (the database open, the delegate connected); what comes earlier is
    // kept until then rather than told to no one.
    const QMetaMethod signal = reopen ? QMetaMethod::fromSignal(&InstanceChannel::reopenRequested)
                                      : QMetaMethod::fromSignal(&InstanceChannel::openRequested);
    if (!isSignalConnected(signal)) {
        if (m_held.size() < kMaxHeld) {
            m_held << line;
            return true;
        }
        VLOG_W(QStringLiteral("dropped a request on the program's socket: too many wait"));
        return false;
    }
    if (reopen) {
        VLOG_I(QStringLiteral("a later start asked to reopen the window"));
        Q_EMIT reopenRequested();
    } else {
        VLOG_I(QStringLiteral("a later start handed over a link"));
        Q_EMIT openRequested(line.mid(kOpen.size()).trimmed());
    }
    return true;
}

void InstanceChannel::connectNotify(const QMetaMethod &signal)
{
    if (m_held.isEmpty()
        || (signal != QMetaMethod::fromSignal(&InstanceChannel::openRequested)
            && signal != QMetaMethod::fromSignal(&InstanceChannel::reopenRequested)))
        return;
    // One turn later: the listener connects its other signal in the same breath, and is ready
    // for what it hears only once its connect calls are done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QStringList held = std::exchange(m_held, {});
            for (const QString &line : held)
                static_cast<void>(take(line)); // each was answered as it was kept
        },
        Qt::QueuedConnection);
}

} // namespace velmora
