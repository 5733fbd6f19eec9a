#include "Platform/Relauncher/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace velmora {

namespace {

constexpr int kPollMs = 50;
constexpr int kGraceMs = 1000;
// The descriptor the new instance reads the handed-over secrets from, and how much it reads.
constexpr int kHandoverFd = 198;
constexpr qsizetype kMaxHandoverBytes = 16 * 1024;

// Writes all of `secrets` to `fd`; false when the pipe refused some of them.
bool writeAll(int fd, const QByteArray &secrets)
{
    qsizetype done = 0;
    while (done < secrets.size()) {
        const ssize_t n = ::write(fd, secrets.constData() + done, size_t(secrets.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

using HandOver = std::function<bool(int fd, const QByteArray &secrets)>;

// Starts `program` detached from this process's life, with `secrets` readable on the pipe at
// kHandoverFd of the new process (and on no other descriptor of it), written by `handOver`.
bool spawn(const QString &program, const QStringList &arguments, const QByteArray &secrets,
    const HandOver &handOver)
{
    if (secrets.isEmpty())
        return QProcess::startDetached(program, arguments);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // The secrets fit the pipe's buffer: written now, they wait there for the new instance,
    // and this process never blocks on it.
    if (secrets.size() > kMaxHandoverBytes) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (ends[0] == kHandoverFd) {
        // A duplicate onto itself would keep its close-on-exec flag: move it out of the way.
        const int moved = ::fcntl(ends[0], F_DUPFD_CLOEXEC, kHandoverFd + 1);
        ::close(ends[0]);
        if (moved < 0) {
            ::close(ends[1]);
            return false;
        }
        ends[0] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicated, the read end loses its close-on-exec flag at kHandoverFd only.
    posix_spawn_file_actions_adddup2(&actions, ends[0], kHandoverFd);
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> storage;
    storage.push_back(path);
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (started != 0) {
        ::close(ends[1]);
        return false;
    }
    const bool written = handOver(ends[1], secrets);
    ::close(ends[1]);
    if (!written) {
        // Without its session the new instance would start signed out: it is stopped before it
        // does anything (it waits for this process to end first), and this one stays.
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return false;
    }
    return true;
}

} // namespace

ProcessRelauncher::ProcessRelauncher(Seams seams)
    : m_seams(std::move(seams))
{ }

QStringList ProcessRelauncher::relaunchArguments(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String(kAfterPidArgument)
            || argument == QLatin1String(kSecretsFdArgument)) {
            ++i; // and its value
            continue;
        }
        if (argument.startsWith(QLatin1Char('-')))
            kept << argument;
    }
    return kept;
}

QByteArray ProcessRelauncher::encodeSecrets(const QMap<QString, QString> &secrets)
{
    QJsonObject object;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QMap<QString, QString> ProcessRelauncher::decodeSecrets(const QByteArray &bytes)
{
    QMap<QString, QString> secrets;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it.value().isString())
            secrets.insert(it.key(), it.value().toString());
    return secrets;
}

bool ProcessRelauncher::startAfterThisEnds()
{
    QStringList arguments = relaunchArguments(
        m_seams.commandLine ? m_seams.commandLine() : QCoreApplication::arguments());
    arguments << QString::fromLatin1(kAfterPidArgument)
              << QString::number(QCoreApplication::applicationPid());
    const QMap<QString, QString> secrets
        = m_seams.secretsToHandOver ? m_seams.secretsToHandOver() : QMap<QString, QString>();
    const QByteArray handed = secrets.isEmpty() ? QByteArray() : encodeSecrets(secrets);
    if (!handed.isEmpty())
        arguments << QString::fromLatin1(kSecretsFdArgument) << QString::number(kHandoverFd);
    const QString program
        = m_seams.program ? m_seams.program() : QCoreApplication::applicationFilePath();
    if (m_seams.start)
        return m_seams.start(program, arguments, handed);
    return spawn(program, arguments, handed, m_seams.handOver ? m_seams.handOver : writeAll);
}

void ProcessRelauncher::endNow()
{
    if (m_seams.end)
        m_seams.end();
    else // the application's quit, which a program may take over to end gracefully
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

QMap<QString, QString> ProcessRelauncher::takeHandedOverSecrets(QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QString::fromLatin1(kSecretsFdArgument));
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    bool ok = false;
    const int fd = arguments.at(at + 1).toInt(&ok);
    arguments.remove(at, 2);
    // Only the descriptor this program hands over, never one that names the console.
    if (!ok || fd != kHandoverFd)
        return {};
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < kMaxHandoverBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    QMap<QString, QString> secrets = decodeSecrets(bytes);
    bytes.fill('\0');
    return secrets;
}

bool ProcessRelauncher::hasEnded(qint64 pid)
{
    if (pid <= 0)
        return true;
    // An ended process stays listed, as a zombie, until its parent collects it: the system's
    // first process may do so only seconds later, and the new window waited for it. Its locks,
    // sockets and files went when it ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        if (name >= 0 && name + 2 < line.size())
            return line.at(name + 2) == 'Z' || line.at(name + 2) == 'X';
    }
    return !(::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool ProcessRelauncher::runsThisProgram(qint64 pid)
{
    // The previous instance runs this very executable; a number the system gave to another
    // program after the previous instance ended names something else.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // Unreadable (another user's process, or none): the number alone decides, as before.
    if (exe.isEmpty() || own.isEmpty())
        return true;
    return exe == own;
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
    // instance must have released its socket and files before this one takes them. Its own end
    // is bounded but for the person's answer to its quit question, which may take as long as
    // the person likes: without a limit, this one waits for as long as that one runs.
    const QDeadlineTimer deadline = maxWaitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                  : QDeadlineTimer(maxWaitMs);
    while (!hasEnded(pid) && runsThisProgram(pid) && !deadline.hasExpired())
        QThread::msleep(kPollMs);
    QThread::msleep(kGraceMs);
}

} // namespace velmora
