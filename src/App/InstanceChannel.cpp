#include "App/InstanceChannel.h"

#include "Core/Log/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>

#include <utility>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr qint64 kMaxLine = 8192;
// Requests kept while the launch is not ready to take them (a few later starts at most).
constexpr qsizetype kMaxHeld = 16;
const QString kOpen = QStringLiteral("open ");
const QString kReopen = QStringLiteral("reopen");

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
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + name;
    const QString folder = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(geteuid());
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner);
    return folder + name;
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
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray line = message.toUtf8();
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line.left(kMaxLine));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool InstanceChannel::listen()
{
    if (m_server)
        return true;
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
    while (socket->canReadLine())
        take(QString::fromUtf8(socket->readLine(kMaxLine + 1)).trimmed());
    // A peer that sends an endless line without a newline is dropped.
    if (socket->bytesAvailable() > kMaxLine) {
        VLOG_W(QStringLiteral("dropped an overlong request on the program's socket"));
        socket->abort();
    }
}

void InstanceChannel::take(const QString &line)
{
    const bool reopen = line == kReopen;
    if (!reopen && !line.startsWith(kOpen)) {
        VLOG_W(QStringLiteral("ignored an unknown request on the program's socket"));
        return;
    }
    // The program listens from its first moment, but takes requests only once its launch has
    // built what they need (the database open, the delegate connected); what comes earlier is
    // kept until then rather than told to no one.
    const QMetaMethod signal = reopen ? QMetaMethod::fromSignal(&InstanceChannel::reopenRequested)
                                      : QMetaMethod::fromSignal(&InstanceChannel::openRequested);
    if (!isSignalConnected(signal)) {
        if (m_held.size() < kMaxHeld)
            m_held << line;
        else
            VLOG_W(QStringLiteral("dropped a request on the program's socket: too many wait"));
        return;
    }
    if (reopen) {
        VLOG_I(QStringLiteral("a later start asked to reopen the window"));
        Q_EMIT reopenRequested();
    } else {
        VLOG_I(QStringLiteral("a later start handed over a link"));
        Q_EMIT openRequested(line.mid(kOpen.size()).trimmed());
    }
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
                take(line);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
