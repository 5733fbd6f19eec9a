#include "App/InstanceLock.h"

#include "App/InstanceChannel.h"
#include "Core/Log/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr qint64 kMaxSocketPath = 4096;
constexpr int kForwardTimeoutMs = 1000;
constexpr unsigned long kRetryMs = 100;

} // namespace

InstanceLock::InstanceLock(QString lockFilePath)
    : m_path(std::move(lockFilePath))
{ }

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // the kernel drops the lock with the descriptor
}

InstanceLock::State InstanceLock::tryAcquire()
{
    if (m_fd >= 0)
        return State::Held;
    // Close-on-exec: a program this one starts (the relaunch, the mail program) must not
    // inherit the descriptor, and with it the lock.
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        VLOG_W(QStringLiteral("cannot make the instance lock %1: %2")
                   .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
        return State::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return State::HeldElsewhere;
        VLOG_W(QStringLiteral("cannot lock %1: %2")
                   .arg(m_path, QString::fromLocal8Bit(std::strerror(error))));
        return State::Unavailable;
    }
    m_fd = fd;
    // What a program that ended left in the file names a socket nobody listens on.
    if (::ftruncate(m_fd, 0) != 0)
        VLOG_W(QStringLiteral("cannot empty the instance lock ") + m_path);
    return State::Held;
}

bool InstanceLock::publishSocketPath(const QString &socketPath)
{
    if (m_fd < 0)
        return false;
    const QByteArray line = QFile::encodeName(socketPath) + '\n';
    if (::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, line.constData(), size_t(line.size()), 0) == line.size();
}

void InstanceLock::withdrawSocketPath()
{
    if (m_fd >= 0 && ::ftruncate(m_fd, 0) != 0)
        VLOG_W(QStringLiteral("cannot withdraw the program's socket from ") + m_path);
}

QString InstanceLock::publishedSocketPath(const QString &lockFilePath)
{
    QFile file(lockFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.read(kMaxSocketPath);
    // A line without its end is still being written.
    if (!line.endsWith('\n'))
        return {};
    return QFile::decodeName(line.chopped(1));
}

InstanceLock::Decision InstanceLock::acquireOrHandOver(
    const QString &message, std::chrono::milliseconds patience)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        switch (tryAcquire()) {
        case State::Held:
            return Decision::Run;
        case State::Unavailable:
            // Without a lock file the data folder is unusable too; the launch says why.
            return Decision::Run;
        case State::HeldElsewhere:
            break;
        }
        const QString socket = publishedSocketPath(m_path);
        if (!socket.isEmpty() && InstanceChannel::forward(socket, message, kForwardTimeoutMs))
            return Decision::HandedOver;
        if (waited.elapsed() >= patience.count())
            return Decision::Refused;
        // The holder is still starting (no socket yet) or just ending (the lock comes free).
        QThread::msleep(kRetryMs);
    }
}

} // namespace velmora
