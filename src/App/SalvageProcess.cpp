#include "App/SalvageProcess.h"

#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <new>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora {

namespace {

using namespace std::chrono_literals;

const QString kUnsentOption = QStringLiteral("--unsent-may-have-existed");
const QString kParentOption = QStringLiteral("--parent=");
// The answer's line on the child's standard output; anything else there is ignored.
const QByteArray kAnswerPrefix = QByteArrayLiteral("velmora-salvage-answer ");

// The child's exit codes besides 0 (it answered).
constexpr int kExitUsage = 2;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitOrphaned = 4;

// The child's own start (a second or less on a loaded machine) with room to spare; the window
// waits this long at most on a file of a few megabytes.
constexpr std::chrono::milliseconds kDeadlineFloor = 10s;
// A quarter of what the salvage of a sound file read in a second on a machine loaded by other
// builds (25 MB in 1.5 s): a salvage cut short leaves unsent changes in the kept file only.
constexpr qint64 kBytesPerSecondOfDeadline = 4 * 1024 * 1024;
// How long a killed child may take to be gone.
constexpr int kKillBoundMs = 5000;
// How often the parent takes what the child wrote, so neither pipe fills and its buffers stay
// small.
constexpr int kReadSliceMs = 200;
// The answer is a few hundred bytes, the log a few lines per table; what is beyond is dropped.
constexpr qsizetype kMaxAnswerBytes = 64 * 1024;
constexpr qsizetype kMaxLoggedBytes = 256 * 1024;

// The address space the salvage may take beyond what the child has mapped as it begins: the
// damaged file and its log are mapped whole, a decoded row is at most what the file holds, and
// the rows carried are held, then copied into their inserts.
constexpr qint64 kBaseAllowance = qint64(512) * 1024 * 1024;
constexpr qint64 kAllowancePerFileByte = 4;

qint64 sizeWithLog(const QString &damagedPath)
{
    return std::max<qint64>(0, QFileInfo(damagedPath).size())
        + std::max<qint64>(0, QFileInfo(damagedPath + QStringLiteral("-wal")).size());
}

// The child's address space as it begins (0: unknown).
qint64 mappedBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray pages = statm.readLine(64).split(' ').value(0);
    bool ok = false;
    const qint64 count = pages.toLongLong(&ok);
    return ok && count > 0 ? count * qint64(::sysconf(_SC_PAGESIZE)) : 0;
}

// The child's limits: no core file (a crash on a file of hundreds of megabytes would write one
// as large), and an address space past which allocations fail, ending the salvage instead of
// the machine's memory. The sanitizers reserve terabytes of address space up front: under them
// only the deadline bounds the child.
void limitChild(const QString &damagedPath)
{
    const rlimit noCore { 0, 0 };
    static_cast<void>(::setrlimit(RLIMIT_CORE, &noCore)); // a core file is only a cost here
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const qint64 mapped = mappedBytes();
    if (mapped <= 0)
        return; // unknown: a limit below what is mapped would fail the child at once
    const qint64 limit = mapped + kBaseAllowance + kAllowancePerFileByte * sizeWithLog(damagedPath);
    const rlimit space { rlim_t(limit), rlim_t(limit) };
    if (::setrlimit(RLIMIT_AS, &space) != 0)
        std::fprintf(stderr, "velmora: the salvage's memory limit cannot be set\n");
#endif
}

void writeAnswer(const QJsonObject &answer)
{
    const QByteArray line
        = kAnswerPrefix + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The child's standard error, logged here line by line, up to a bound.
class ChildLog
{
public:
    explicit ChildLog(QString damagedPath) : m_damaged(std::move(damagedPath)) { }

    void take(const QByteArray &bytes)
    {
        m_pending += bytes;
        qsizetype end = 0;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            emitLine(m_pending.left(end));
            m_pending.remove(0, end + 1);
        }
        // A line that never ends is logged in pieces.
        if (m_pending.size() > 4096) {
            emitLine(m_pending);
            m_pending.clear();
        }
    }

    void finish()
    {
        if (!m_pending.isEmpty())
            emitLine(m_pending);
        m_pending.clear();
        if (m_dropped > 0)
            VLOG_W(QStringLiteral("salvage of %1: %2 more bytes of its log were not kept")
                       .arg(m_damaged)
                       .arg(m_dropped));
    }

private:
    void emitLine(const QByteArray &line)
    {
        if (line.trimmed().isEmpty())
            return;
        if (m_logged + line.size() > kMaxLoggedBytes) {
            m_dropped += line.size();
            return;
        }
        m_logged += line.size();
        VLOG_I(QStringLiteral("salvage: ") + QString::fromUtf8(line.trimmed()));
    }

    QString m_damaged;
    QByteArray m_pending;
    qsizetype m_logged = 0;
    qint64 m_dropped = 0;
};

// How many slices of the parent's wait back the child may last have waited on the disk for its
// deadline to be the disk's (about a second).
constexpr int kDiskWaitSlices = 1000 / kReadSliceMs;

// Whether the process `pid` waits on the disk now (Linux's uninterruptible sleep, "D" in
// /proc/<pid>/stat, which a read of a file's pages is); false when that cannot be told.
bool waitsOnDisk(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "<pid> (<name>) <state> ...": the name may hold spaces and parentheses of its own.
    const QByteArray line = stat.read(1024);
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && nameEnd + 2 < line.size() && line.at(nameEnd + 1) == ' '
        && line.at(nameEnd + 2) == 'D';
}

DatabaseRepair::Report failedReport(bool unsentMayHaveExisted)
{
    DatabaseRepair::Report report;
    report.unsentMayHaveExisted = unsentMayHaveExisted;
    report.salvageFailed = true;
    return report;
}

Result<DatabaseRepair::Report> runChild(const SalvageProcess::Command &command,
    const QString &damagedPath, const QString &newPath, bool unsentMayHaveExisted)
{
    const std::chrono::milliseconds bound
        = command.deadline.value_or(SalvageProcess::deadlineFor(sizeWithLog(damagedPath)));
    QStringList arguments = command.arguments;
    arguments << QString::fromLatin1(SalvageProcess::kChildOption) << damagedPath << newPath
              << kParentOption + QString::number(QCoreApplication::applicationPid());
    if (unsentMayHaveExisted)
        arguments << kUnsentOption;

    QProcess child;
    child.setProgram(command.program);
    child.setArguments(arguments);
    child.setStandardInputFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(bound);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) {
        const QString why = child.errorString();
        child.kill();
        static_cast<void>(child.waitForFinished(kKillBoundMs));
        // Never in this process instead: what the damaged file makes a salvage do (loop, take
        // all memory, crash) would keep the launch from its window. The machine's trouble (the
        // program being replaced, no process to be had) says nothing of the file: a later
        // launch tries again.
        VLOG_W(QStringLiteral("the salvage of %1 cannot run in a process of its own (%2)")
                   .arg(damagedPath, why));
        return DatabaseRepair::salvageNotRun(
            QStringLiteral("its process could not be started: %1").arg(why));
    }
    VLOG_I(QStringLiteral("salvaging %1 in process %2, for at most %3 s")
               .arg(damagedPath)
               .arg(child.processId())
               .arg(bound.count() / 1000.0));

    QByteArray answer;
    ChildLog log(damagedPath);
    auto take = [&] {
        const QByteArray out = child.readAllStandardOutput();
        if (answer.size() + out.size() <= kMaxAnswerBytes)
            answer += out;
        log.take(child.readAllStandardError());
    };
    bool timedOut = false;
    // Slices of the wait since the child was last seen waiting on the disk.
    int slicesSinceDiskWait = kDiskWaitSlices;
    const qint64 pid = child.processId();
    while (child.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            timedOut = true;
            child.kill();
            static_cast<void>(child.waitForFinished(kKillBoundMs));
            break;
        }
        static_cast<void>(child.waitForFinished(
            int(std::clamp<qint64>(deadline.remainingTime(), 1, kReadSliceMs))));
        take();
        slicesSinceDiskWait
            = waitsOnDisk(pid) ? 0 : std::min(slicesSinceDiskWait + 1, kDiskWaitSlices);
    }
    take();
    log.finish();

    if (timedOut && slicesSinceDiskWait < kDiskWaitSlices) {
        // Still reading when its time was up: the disk was slower than the deadline allows (a
        // cold read of a large file), which a later launch, the file in the system's cache by
        // then, does not meet again.
        VLOG_W(QStringLiteral("the salvage of %1 did not end within %2 s, still reading the "
                              "disk; it was stopped")
                   .arg(damagedPath)
                   .arg(bound.count() / 1000.0));
        return DatabaseRepair::salvageNotRun(
            QStringLiteral("it did not end within %1 s while it read the disk")
                .arg(bound.count() / 1000.0));
    }
    if (timedOut) {
        VLOG_E(QStringLiteral("the salvage of %1 did not end within %2 s and was stopped")
                   .arg(damagedPath)
                   .arg(bound.count() / 1000.0));
        return failedReport(unsentMayHaveExisted);
    }
    if (child.exitStatus() != QProcess::NormalExit) {
        VLOG_E(QStringLiteral("the salvage of %1 crashed").arg(damagedPath));
        return failedReport(unsentMayHaveExisted);
    }
    if (child.exitCode() != 0) {
        VLOG_E(QStringLiteral("the salvage of %1 ended with exit code %2")
                   .arg(damagedPath)
                   .arg(child.exitCode()));
        return failedReport(unsentMayHaveExisted);
    }
    QJsonObject object;
    for (const QByteArray &line : answer.split('\n'))
        if (line.startsWith(kAnswerPrefix))
            object = QJsonDocument::fromJson(line.mid(kAnswerPrefix.size())).object();
    if (const QJsonValue report = object.value(QStringLiteral("report")); report.isObject()) {
        DatabaseRepair::Report r = DatabaseRepair::reportFromJson(report.toObject());
        r.unsentMayHaveExisted = unsentMayHaveExisted;
        return r;
    }
    if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString())
        return Error::database(error.toString());
    VLOG_E(QStringLiteral("the salvage of %1 gave no report").arg(damagedPath));
    return failedReport(unsentMayHaveExisted);
}

} // namespace

std::optional<SalvageProcess::Command> SalvageProcess::ofThisProgram()
{
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        return std::nullopt;
    return Command { program, {}, std::nullopt };
}

std::chrono::milliseconds SalvageProcess::deadlineFor(qint64 damagedBytes)
{
    return kDeadlineFloor
        + std::chrono::seconds(std::max<qint64>(0, damagedBytes) / kBytesPerSecondOfDeadline);
}

DatabaseRepair::Salvager SalvageProcess::salvager(const Command &command)
{
    return [command](const QString &damagedPath, const QString &newPath,
               bool unsentMayHaveExisted) {
        return runChild(command, damagedPath, newPath, unsentMayHaveExisted);
    };
}

bool SalvageProcess::isChildCommandLine(const QStringList &arguments)
{
    // Only as the first argument: a link or a file name passed to a launch is never taken
    // for it.
    return arguments.value(1) == QLatin1String(kChildOption);
}

int SalvageProcess::childMain(const QStringList &arguments, const DatabaseRepair::Salvager &salvage)
{
    const qsizetype at = arguments.indexOf(QString::fromLatin1(kChildOption));
    if (at < 0 || at + 2 >= arguments.size()) {
        std::fprintf(stderr, "velmora: %s <damaged database> <new database>\n", kChildOption);
        return kExitUsage;
    }
    const QString damagedPath = arguments.at(at + 1);
    const QString newPath = arguments.at(at + 2);
    bool unsentMayHaveExisted = false;
    qint64 parent = 0;
    for (qsizetype i = at + 3; i < arguments.size(); ++i) {
        if (arguments.at(i) == kUnsentOption)
            unsentMayHaveExisted = true;
        else if (arguments.at(i).startsWith(kParentOption))
            parent = arguments.at(i).mid(kParentOption.size()).toLongLong();
    }
    // The new database is the account's, as private as the launch that asked for it makes it.
    DataFolder::ownerOnlyCreationMask();
    // A salvage whose launch is gone would go on writing a file the next launch starts over.
    static_cast<void>(::prctl(PR_SET_PDEATHSIG, SIGKILL)); // a kernel without it: the deadline
    if (parent > 0 && qint64(::getppid()) != parent)
        return kExitOrphaned; // the launch ended before the line above
    limitChild(damagedPath);
    try {
        const Result<DatabaseRepair::Report> done = salvage
            ? salvage(damagedPath, newPath, unsentMayHaveExisted)
            : DatabaseRepair::salvageInto(damagedPath, newPath, unsentMayHaveExisted);
        if (!done.ok()) {
            // SQLite's own "out of memory" is this process's limit, not the disk's: no launch
            // after this one should try again.
            if (DatabaseRepair::isOutOfMemory(done.error())) {
                std::fprintf(stderr, "velmora: the salvage ran out of memory\n");
                return kExitOutOfMemory;
            }
            writeAnswer({ { QStringLiteral("error"), done.error().detail } });
            return 0;
        }
        writeAnswer({ { QStringLiteral("report"), DatabaseRepair::reportToJson(*done) } });
        return 0;
    } catch (const std::bad_alloc &) {
        std::fputs("velmora: the salvage ran out of memory\n", stderr);
        return kExitOutOfMemory;
    }
}

} // namespace velmora
