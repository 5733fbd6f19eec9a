#include "Platform/Relauncher/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>

namespace velmora {

namespace {

constexpr int kPollMs = 50;
constexpr int kGraceMs = 1000;

bool processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool ProcessRelauncher::startAfterThisEnds()
{
    return QProcess::startDetached(
        QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(kAfterPidArgument), QString::number(QCoreApplication::applicationPid()) });
}

void ProcessRelauncher::endNow()
{
    QCoreApplication::exit(0);
}

void ProcessRelauncher::waitForPreviousInstance(QStringList &arguments, int maxWaitMs)
{
    const qsizetype at = arguments.indexOf(QString::fromLatin1(kAfterPidArgument));
    if (at < 0 || at + 1 >= arguments.size())
        return;
    bool ok = false;
    const qint64 pid = arguments.at(at + 1).toLongLong(&ok);
    arguments.remove(at, 2);
    if (!ok)
        return;
    // Before the application object exists: nothing to keep responsive yet, and the previous
    // instance must have released its socket and files before this one takes them.
    const QDeadlineTimer deadline(maxWaitMs);
    while (processExists(pid) && !deadline.hasExpired())
        QThread::msleep(kPollMs);
    QThread::msleep(kGraceMs);
}

} // namespace velmora
