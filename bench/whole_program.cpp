// The whole program as a person meets it on a large account: the real main window (navigator,
// task list, day planner, task panel) started the way `velmora` starts, on an account of
// 100,000 tasks shaped as the fixture account shapes them (src/Fixture), 20,000 of them open and
// overdue on one day (the planner shows them all on today), served by `velmora-local-server`
// running as its own process.
//
// Each round is two launches, each a process of its own (this program started again with
// --launch, which runs the program's own main with the probes below):
//   * sign-in: a fresh data folder; the e-mail and the password are typed into the sign-in
//     window and Return pressed; measured from that Return;
//   * relaunch: the same data folder again, the account stored; measured from the process's
//     start.
// Printed per launch kind (median of the rounds, with the spread; the machine's load beside):
//   - start to the first task list painted (a paint of the list with rows in it);
//   - the longest stall of the GUI thread from that paint until idle, and the longest outside
//     the list's first install (its model filled and painted), and the longest at any moment;
//   - time to idle from the paint: idle is half a second with no sync running, the process
//     using under a tenth of a core and no stall of the GUI thread over 16 ms;
//   - resident memory at the paint and at rest, beside the task cache's own size (the heap and
//     arena its load takes, measured in a process of its own on the stored database);
//   - time to quit: the Quit command to the process's end.
// Targets: no stall over 100 ms at any moment (the list's first install included), none over
// 16 ms from the paint until idle; idle within 2 s of the paint; memory at rest under 2x the task cache; quit under 1 s.
// The run prints the cores it may use and the machine's load average beside the figures. Run it
// pinned to two cores (taskset -c 0,1) as well as unpinned; scripts/bench-whole-program.sh does
// both. On two cores Qt's global thread pool, which the window's large fills wait for, has two
// threads, and a stall that more cores hide shows.
//
// A GUI stall is seen from a thread of the launched process that posts a ping to the GUI thread
// and waits for it to be handled, 2 ms apart; a ping's wait is the stall it met. On a shared
// machine part of a stall is the GUI thread waiting for a CPU that other processes hold: the
// kernel's figure of that wait (/proc's schedstat) is taken off in the "less its wait" lines,
// which are the program's own share (its work and its own blocking waits). A
// launch that is not idle within VELMORA_BENCH_IDLE_CAP_S (60) seconds, or grows past
// VELMORA_BENCH_RSS_CAP_MB (4096), is reported as such and stopped, so the machine is spared.
//
// VELMORA_BENCH_TASKS (100000), VELMORA_BENCH_OVERDUE (20000), VELMORA_BENCH_ROUNDS (3) and
// VELMORA_BENCH_PORT (47629) change the account, the rounds and the server's port;
// VELMORA_LOCAL_SERVER the server's path. The launches use the Qt platform of the environment
// (QT_QPA_PLATFORM; offscreen when none is set and no DISPLAY).
//
// Looking into a figure: VELMORA_BENCH_LOGS names a folder for each launch's log;
// VELMORA_BENCH_TRACE adds a sample every 100 ms (CPU, stall, resident memory, heap) and, at
// rest, the heap's figures and resident memory by mapping; VELMORA_BENCH_WRAP runs each launch
// under another program ("%1" is the launch's kind, so a script can profile only one kind);
// VELMORA_BENCH_EXIT_AT_REST (with the trace) ends a launch at rest without freeing anything, so
// a heap profiler (heaptrack) reports what is live at rest as left unfreed.

#include "LocalServerProcess.h"
#include "ProcessMemory.h"
#include "Rounds.h"
#include "App/ProgramMain.h"
#include "App/StartUp.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/TaskNodeArena.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/LocalServerStateFile.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Authorize/SignInMVC.h"
#include "ViewControllers/TaskList/SDTaskListView.h"
#include "Controls/MSDCustomSecureTextField.h"
#include "Controls/MSDCustomTextField.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <sched.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

const QString kLogin = QStringLiteral("big@velmora.example");
const QString kPassword = QStringLiteral("big-account-1");

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

qint64 nowNs()
{
    // CLOCK_MONOTONIC: the same clock in every process, so the parent and a launch compare.
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double rssMb()
{
    const qint64 kb = statusKb("VmRSS:");
    return kb < 0 ? -1 : double(kb) / 1024;
}

// The cores this process may run on, as the kernel lists them ("0-1 (2 of 8 online)"): a run
// pinned with taskset says so, and its figures are read against it.
QString coresInUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return QStringLiteral("unknown cores");
    QStringList ranges;
    int first = -1;
    for (int cpu = 0; cpu <= CPU_SETSIZE; ++cpu) {
        const bool in = cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set);
        if (in && first < 0)
            first = cpu;
        if (!in && first >= 0) {
            ranges << (cpu - 1 == first ? QString::number(first)
                                        : QStringLiteral("%1-%2").arg(first).arg(cpu - 1));
            first = -1;
        }
    }
    return QStringLiteral("cores %1 (%2 of %3 online)")
        .arg(ranges.join(QLatin1Char(',')))
        .arg(CPU_COUNT(&set))
        .arg(sysconf(_SC_NPROCESSORS_ONLN));
}

// "load 3.1 2.7 2.0": the machine's load average over 1, 5 and 15 minutes.
QString loadAverage()
{
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return QStringLiteral("load unknown");
    return QStringLiteral("load %1 %2 %3")
        .arg(load[0], 0, 'f', 1)
        .arg(load[1], 0, 'f', 1)
        .arg(load[2], 0, 'f', 1);
}

// Where resident memory sits, by mapping: the trace's answer to "what is outside the heap".
void printResidentByMapping()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QString, qint64> kbByName;
    QString current;
    qint64 currentSizeKb = 0;
    QList<QPair<qint64, qint64>> anonymous; // resident, size
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        if (line.startsWith("Size:")) {
            currentSizeKb = line.mid(5).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        if (line.startsWith("Rss:")) {
            const qint64 rss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
            kbByName[current] += rss;
            if (current == QLatin1String("[anonymous]") && rss > 0)
                anonymous.append({ rss, currentSizeKb });
            continue;
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping's header: "start-end perms offset dev inode [path]".
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QString path = fields.size() >= 6 ? QString::fromUtf8(fields[5]) : QStringLiteral("[anonymous]");
            current = path.startsWith(QLatin1Char('/')) && path.contains(QLatin1String(".so"))
                ? QStringLiteral("[libraries]") + QLatin1Char(' ') + path.section(QLatin1Char('/'), -1)
                : path;
        }
    }
    QList<QPair<qint64, QString>> sorted;
    qint64 libraries = 0;
    for (auto it = kbByName.cbegin(); it != kbByName.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("[libraries]")))
            libraries += it.value();
        sorted.append({ it.value(), it.key() });
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::sort(anonymous.begin(), anonymous.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::fprintf(stderr, "anonymous mappings: %d\n", int(anonymous.size()));
    for (int i = 0; i < std::min<qsizetype>(anonymous.size(), 60); ++i)
        std::fprintf(stderr, "  anon rss %8lld KB of %8lld KB\n", anonymous[i].first, anonymous[i].second);
    std::fprintf(stderr, "threads: %lld\n", statusKb("Threads:"));
    std::fprintf(stderr, "resident by mapping: all shared libraries %.1f MB\n", double(libraries) / 1024);
    for (int i = 0; i < std::min<qsizetype>(sorted.size(), 20); ++i)
        std::fprintf(stderr, "  %8.1f MB  %s\n", double(sorted[i].first) / 1024,
            qPrintable(sorted[i].second));
}

// ---- a launch: the program with its probes ----

// What a launch saw, all times on CLOCK_MONOTONIC.
struct LaunchFigures
{
    qint64 startNs = 0; // the process's start (relaunch) or the password's Return (sign-in)
    qint64 paintNs = 0; // the first paint of the task list with rows
    qint64 installStartNs = 0; // the list's model first about to take rows
    qint64 idleNs = 0; // the start of the first idle half second after the paint; 0: never
    double rssAtPaintMb = -1;
    double rssAtRestMb = -1;
    qint64 longestStallNs = 0; // at any moment
    qint64 longestAfterPaintNs = 0; // from the paint until idle
    qint64 longestOutsideInstallNs = 0; // from the paint until idle, the list's first install aside
    // The same, less the time the GUI thread waited for a CPU (another process's load).
    qint64 longestStallOwnNs = 0;
    qint64 longestAfterPaintOwnNs = 0;
    qint64 longestOutsideInstallOwnNs = 0;
    qint64 quitRequestedNs = 0;
    QString stopped; // why the launch was stopped before idle; empty: it was not

    QJsonObject toJson() const
    {
        return QJsonObject {
            { "start", QString::number(startNs) },
            { "paint", QString::number(paintNs) },
            { "installStart", QString::number(installStartNs) },
            { "idle", QString::number(idleNs) },
            { "rssAtPaint", rssAtPaintMb },
            { "rssAtRest", rssAtRestMb },
            { "longestStall", QString::number(longestStallNs) },
            { "longestAfterPaint", QString::number(longestAfterPaintNs) },
            { "longestOutsideInstall", QString::number(longestOutsideInstallNs) },
            { "longestStallOwn", QString::number(longestStallOwnNs) },
            { "longestAfterPaintOwn", QString::number(longestAfterPaintOwnNs) },
            { "longestOutsideInstallOwn", QString::number(longestOutsideInstallOwnNs) },
            { "quitRequested", QString::number(quitRequestedNs) },
            { "stopped", stopped },
        };
    }
    static LaunchFigures fromJson(const QJsonObject &o)
    {
        LaunchFigures f;
        const auto ns
            = [&o](const char *key) { return o.value(QLatin1String(key)).toString().toLongLong(); };
        f.startNs = ns("start");
        f.paintNs = ns("paint");
        f.installStartNs = ns("installStart");
        f.idleNs = ns("idle");
        f.rssAtPaintMb = o.value(QStringLiteral("rssAtPaint")).toDouble(-1);
        f.rssAtRestMb = o.value(QStringLiteral("rssAtRest")).toDouble(-1);
        f.longestStallNs = ns("longestStall");
        f.longestAfterPaintNs = ns("longestAfterPaint");
        f.longestOutsideInstallNs = ns("longestOutsideInstall");
        f.longestStallOwnNs = ns("longestStallOwn");
        f.longestAfterPaintOwnNs = ns("longestAfterPaintOwn");
        f.longestOutsideInstallOwnNs = ns("longestOutsideInstallOwn");
        f.quitRequestedNs = ns("quitRequested");
        f.stopped = o.value(QStringLiteral("stopped")).toString();
        return f;
    }
};

constexpr QEvent::Type kPing = QEvent::Type(QEvent::User + 701);

// Lives on the GUI thread: answers the monitor's pings, watches the task list's paints and
// model, and drives the sign-in window.
class Probe final : public QObject
{
public:
    std::atomic<qint64> answeredNs { 0 };
    std::atomic<bool> syncRunning { false };
    std::atomic<qint64> paintNs { 0 };
    std::atomic<qint64> installStartNs { 0 };
    std::atomic<qint64> installEndNs { 0 };
    std::atomic<double> rssAtPaint { -1 };

    bool event(QEvent *e) override
    {
        if (e->type() != kPing)
            return QObject::event(e);
        syncRunning = ServerAPI::shared().syncInProgress();
        {
            std::lock_guard lock(answerMutex);
            answeredNs = nowNs();
        }
        answered.notify_one();
        return true;
    }

    std::mutex answerMutex;
    std::condition_variable answered;

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paintNs.load() == 0) {
            auto *view = qobject_cast<SDTaskListView *>(watched->parent());
            if (view && view->viewport() == watched && view->model()
                && view->model()->rowCount() > 0) {
                // After the paint itself: the list is on the screen.
                QTimer::singleShot(0, this, [this] {
                    if (paintNs.load() == 0) {
                        rssAtPaint = rssMb();
                        paintNs = nowNs();
                    }
                });
            }
        }
        if ((e->type() == QEvent::Show || e->type() == QEvent::Paint) && !m_watchedModel) {
            if (auto *view = qobject_cast<SDTaskListView *>(watched); view && view->model())
                watchModel(view->model());
        }
        return false;
    }

private:
    // The list's first install: from the model's last "about to change" before it first holds
    // rows to that change's end (an empty list installed before a first sync is not it).
    void watchModel(QAbstractItemModel *model)
    {
        m_watchedModel = model;
        const auto about = [this] { m_lastAboutNs = nowNs(); };
        const auto done = [this, model] {
            if (installEndNs.load() == 0 && model->rowCount() > 0) {
                installStartNs = m_lastAboutNs;
                installEndNs = nowNs();
            }
        };
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, about);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, about);
        connect(model, &QAbstractItemModel::modelReset, this, done);
        connect(model, &QAbstractItemModel::rowsInserted, this, done);
    }

    QPointer<QAbstractItemModel> m_watchedModel;
    qint64 m_lastAboutNs = 0;
};

// The monitor thread: pings the GUI thread 2 ms apart, keeps every stall over 2 ms,
// and after the list's first paint watches for idle (or a cap), then asks the program to quit.
class Monitor
{
public:
    Monitor(Probe &probe, qint64 startNs)
        : m_probe(probe)
    {
        m_figures.startNs = startNs;
    }
    ~Monitor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // The sign-in's Return: the launch is measured from it.
    void setStart(qint64 ns) { m_figures.startNs = ns; }

private:
    struct Stall
    {
        qint64 startNs;
        qint64 lengthNs;
        qint64
            ownNs; // less the GUI thread's wait for a CPU (the machine's share, not the program's)
    };
    // The GUI thread's time on a CPU and waiting for one, from the kernel's scheduler figures.
    struct Sched
    {
        qint64 cpuNs = 0;
        qint64 runQueueNs = 0;
    };
    Sched sched() const
    {
        Sched s;
        if (std::FILE *f = std::fopen(m_schedPath.constData(), "r")) {
            long long cpu = 0, wait = 0;
            if (std::fscanf(f, "%lld %lld", &cpu, &wait) == 2)
                s = { cpu, wait };
            std::fclose(f);
        }
        return s;
    }
    struct Sample
    {
        qint64 atNs;
        double cpuMs;
        bool syncRunning;
        qint64 longestStallNs; // since the previous sample
    };

    void run()
    {
        const qint64 idleCapNs = qint64(envInt("VELMORA_BENCH_IDLE_CAP_S", 60)) * 1000000000;
        const double rssCapMb = envInt("VELMORA_BENCH_RSS_CAP_MB", 4096);
        std::vector<Sample> samples;
        qint64 longestSinceSample = 0;
        qint64 nextSampleNs = nowNs();
        while (!m_stop) {
            const Sched before = sched();
            const qint64 posted = nowNs();
            m_probe.answeredNs = 0;
            QCoreApplication::postEvent(&m_probe, new QEvent(kPing));
            qint64 answered = 0;
            while (!m_stop && (answered = m_probe.answeredNs.load()) == 0) {
                {
                    std::unique_lock lock(m_probe.answerMutex);
                    m_probe.answered.wait_for(lock, std::chrono::milliseconds(2),
                        [this] { return m_probe.answeredNs.load() != 0; });
                }
                const qint64 now = nowNs();
                if (m_probe.paintNs.load() != 0
                    && (now - m_probe.paintNs.load() > idleCapNs || rssMb() > rssCapMb)
                    && now - posted > 1000000000) {
                    // Frozen past the cap: the GUI cannot report, so the figures go from here.
                    noteStall(posted, now - posted, sched().runQueueNs - before.runQueueNs);
                    stopAtCap(now - m_probe.paintNs.load() > idleCapNs ? "not idle within the cap"
                                                                       : "memory past the cap");
                    return;
                }
            }
            if (m_stop)
                return;
            const qint64 length = answered - posted;
            const qint64 own = length - (sched().runQueueNs - before.runQueueNs);
            noteStall(posted, length, length - own);
            longestSinceSample = std::max(longestSinceSample, own);

            const qint64 now = nowNs();
            if (now >= nextSampleNs) {
                samples.push_back(
                    { now, bench::processCpuMs(), m_probe.syncRunning.load(), longestSinceSample });
                if (m_trace && samples.size() > 1) {
                    // The heap beside it: what a piece of work holds, and what it freed that the
                    // allocator keeps (resident at rest, though nothing uses it).
                    const struct mallinfo2 heap = mallinfo2();
                    const Sample &a = samples[samples.size() - 2];
                    std::fprintf(stderr,
                        "sample +%.0f ms: cpu %.0f%%, sync %d, stall %.1f ms, resident %.0f MB, "
                        "heap in use %.0f MB, free in the heap %.0f MB\n",
                        ms(now - m_figures.startNs),
                        100 * (samples.back().cpuMs - a.cpuMs) / ms(now - a.atNs),
                        int(samples.back().syncRunning), ms(longestSinceSample), rssMb(),
                        double(heap.uordblks + heap.hblkhd) / 1048576,
                        double(heap.fordblks) / 1048576);
                }
                longestSinceSample = 0;
                nextSampleNs = now + 100000000;
                const qint64 paint = m_probe.paintNs.load();
                if (paint != 0) {
                    if (const std::optional<qint64> idle = idleSince(samples, paint)) {
                        finish(*idle, QString());
                        return;
                    }
                    if (now - paint > idleCapNs || rssMb() > rssCapMb) {
                        stopAtCap(now - paint > idleCapNs ? "not idle within the cap"
                                                          : "memory past the cap");
                        return;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void noteStall(qint64 posted, qint64 length, qint64 runQueue)
    {
        const qint64 own = std::max<qint64>(0, length - std::max<qint64>(0, runQueue));
        if (length > 2000000)
            m_stalls.push_back({ posted, length, own });
        if (m_trace && length > 16000000)
            std::fprintf(stderr,
                "stall from %lld ns (+%.0f ms) for %.1f ms, %.1f ms of it waiting for a CPU\n",
                posted, ms(posted - m_figures.startNs), ms(length), ms(length - own));
    }

    // The start of the first half second after the paint without a sync, with under a tenth of
    // a core used and no stall over 16 ms.
    static std::optional<qint64> idleSince(const std::vector<Sample> &samples, qint64 paintNs)
    {
        constexpr qint64 kWindowNs = 500000000;
        const Sample &last = samples.back();
        if (last.atNs - paintNs < kWindowNs)
            return std::nullopt;
        size_t first = samples.size() - 1;
        while (first > 0 && last.atNs - samples[first - 1].atNs <= kWindowNs)
            --first;
        if (first == 0 || last.atNs - samples[first - 1].atNs < kWindowNs)
            return std::nullopt;
        const Sample &before = samples[first - 1];
        for (size_t i = first; i < samples.size(); ++i)
            if (samples[i].syncRunning || samples[i].longestStallNs > 16000000)
                return std::nullopt;
        const double cpu = last.cpuMs - before.cpuMs;
        if (cpu > 0.1 * ms(last.atNs - before.atNs))
            return std::nullopt;
        return std::max(before.atNs, paintNs);
    }

    void summarise(qint64 untilNs)
    {
        const qint64 paint = m_probe.paintNs.load();
        const qint64 installStart = m_probe.installStartNs.load();
        // The install ends with the list's first paint.
        const qint64 installEnd = std::max(m_probe.installEndNs.load(), paint);
        m_figures.paintNs = paint;
        m_figures.installStartNs = installStart;
        m_figures.rssAtPaintMb = m_probe.rssAtPaint.load();
        for (const Stall &s : m_stalls) {
            const qint64 end = s.startNs + s.lengthNs;
            m_figures.longestStallNs = std::max(m_figures.longestStallNs, s.lengthNs);
            m_figures.longestStallOwnNs = std::max(m_figures.longestStallOwnNs, s.ownNs);
            if (paint == 0 || end < paint || s.startNs > untilNs)
                continue;
            m_figures.longestAfterPaintNs = std::max(m_figures.longestAfterPaintNs, s.lengthNs);
            m_figures.longestAfterPaintOwnNs = std::max(m_figures.longestAfterPaintOwnNs, s.ownNs);
            const bool inInstall
                = installStart != 0 && s.startNs <= installEnd && end >= installStart;
            if (!inInstall) {
                m_figures.longestOutsideInstallNs
                    = std::max(m_figures.longestOutsideInstallNs, s.lengthNs);
                m_figures.longestOutsideInstallOwnNs
                    = std::max(m_figures.longestOutsideInstallOwnNs, s.ownNs);
            }
        }
    }

    void report()
    {
        const QByteArray line
            = QJsonDocument(m_figures.toJson()).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }

    void finish(qint64 idleNs, const QString &)
    {
        m_figures.idleNs = idleNs;
        m_figures.rssAtRestMb = rssMb();
        if (m_trace) {
            const struct mallinfo2 heap = mallinfo2();
            std::fprintf(stderr,
                "at rest: resident %.1f MB; heap in use %.1f MB, free in the heap %.1f MB, "
                "mapped blocks %.1f MB; task node blocks %.1f MB; SQLite %.1f MB\n",
                rssMb(), double(heap.uordblks) / 1048576, double(heap.fordblks) / 1048576,
                double(heap.hblkhd) / 1048576,
                double(TaskNodeArena::blocksInUse() * TaskNodeArena::kBlockSize) / 1048576,
                double(sqlite3_memory_used()) / 1048576);
            printResidentByMapping();
            malloc_trim(0);
            std::fprintf(stderr, "at rest after malloc_trim: resident %.1f MB\n", rssMb());
            // Under a heap profiler, what is live at rest is what an exit here leaves unfreed.
            if (qEnvironmentVariableIsSet("VELMORA_BENCH_EXIT_AT_REST")) {
                summarise(idleNs);
                report();
                std::_Exit(0);
            }
        }
        summarise(idleNs);
        // Quit as the user does: the program's own Quit command, on the GUI thread.
        m_figures.quitRequestedNs = nowNs();
        report();
        QMetaObject::invokeMethod(qApp, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *quit = w->findChild<QAction *>(QStringLiteral("quitAction"))) {
                    quit->trigger();
                    return;
                }
            QCoreApplication::quit();
        });
    }

    void stopAtCap(const char *why)
    {
        m_figures.stopped = QString::fromLatin1(why);
        m_figures.rssAtRestMb = rssMb();
        summarise(nowNs());
        report();
        std::_Exit(3);
    }

    Probe &m_probe;
    const QByteArray m_schedPath = QByteArrayLiteral("/proc/self/task/")
        + QByteArray::number(gettid())
        + QByteArrayLiteral("/schedstat"); // the GUI thread's: the monitor is made there
    const bool m_trace = qEnvironmentVariableIsSet("VELMORA_BENCH_TRACE");
    LaunchFigures m_figures;
    std::vector<Stall> m_stalls; // the monitor thread's only
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Types the account into the sign-in window and presses Return in the password field, as a
// person does; the launch is measured from that Return.
void signIn(Monitor &monitor)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    enum class Step { Page, Email, Password, Done };
    auto step = std::make_shared<Step>(Step::Page);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, step, &monitor] {
        AuthorizeMWC *window = AuthorizeMWC::shared();
        if (!window)
            return;
        SignInMVC *page = window->findChild<SignInMVC *>();
        switch (*step) {
        case Step::Page:
            if (!page) {
                window->setType(AuthorizeMWC_TYPE::SignIn);
                return;
            }
            if (!page->isVisible())
                return;
            QTest::keyClicks(page->tf_login(), kLogin);
            QTest::keyClick(page->tf_login(), Qt::Key_Return);
            *step = Step::Email;
            return;
        case Step::Email:
            if (!page || page->mode() != SignInMVC::Mode::SignIn || page->isProcessing())
                return;
            QTest::keyClicks(page->stf_password(), kPassword);
            monitor.setStart(nowNs());
            QTest::keyClick(page->stf_password(), Qt::Key_Return);
            *step = Step::Done;
            timer->stop();
            timer->deleteLater();
            return;
        case Step::Password:
        case Step::Done:
            return;
        }
    });
    timer->start();
}

int launch(int argc, char **argv)
{
    const qint64 processStart = qEnvironmentVariable("VELMORA_BENCH_SPAWNED").toLongLong();
    const bool signingIn = qEnvironmentVariable("VELMORA_BENCH_LAUNCH") == QLatin1String("sign-in");
    // The keyring of a desktop session is not there: secrets live in this process, the stored
    // account's password given as the keyring would give it.
    static MemorySecretStore secrets;
    if (!signingIn)
        secrets.write(QStringLiteral("Password"), kPassword);
    static std::unique_ptr<Probe> probe;
    static std::unique_ptr<Monitor> monitor;
    ProgramMain::Probes probes;
    // The data folder and the settings file are where the program keeps them, under the
    // launch's own home (the environment the parent gives it).
    probes.startUpOptions = [](StartUp::Options &options) {
        options.secrets = &secrets;
        // The log goes to the launch's output only when it is traced.
        options.console = qEnvironmentVariableIsSet("VELMORA_BENCH_TRACE");
    };
    probes.applicationCreated = [&] {
        probe = std::make_unique<Probe>();
        qApp->installEventFilter(probe.get());
        monitor = std::make_unique<Monitor>(*probe, processStart);
        monitor->start();
        if (signingIn)
            signIn(*monitor);
    };
    const int code = ProgramMain::run(argc, argv, probes);
    monitor.reset();
    qApp->removeEventFilter(probe.get());
    probe.reset();
    return code;
}

// ---- the parent: the account, the server, the rounds ----

// 20,000 open tasks of the account, each with a term on one day before today, spread over its
// hours so that they overlap as a busy day's tasks do.
Result<void> addOverdueDay(DbQueue &queue, int count, const QDateTime &today)
{
    return queue.inTransaction([&](Database &db) -> Result<void> {
        const QDateTime day = today.addDays(-1);
        for (int i = 0; i < count; ++i) {
            const QString uid
                = QStringLiteral("0D0E0000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            Task t(uid, QStringLiteral("Overdue task %1 of the busy day").arg(i), kLogin);
            t.setMarkerUid(QStringLiteral("default"));
            t.setOrderNew(double(1000000 + i));
            t.setPerformerEmail(kLogin);
            t.setPerformerIsCurrentUser(true);
            const QDateTime begin = day.addSecs(8 * 3600 + (i % 40) * 15 * 60);
            t.setTermBegin(begin);
            t.setTermEnd(begin.addSecs(1800 * (1 + i % 4)));
            t.setCustomerTermBegin(begin);
            t.setCustomerTermEnd(begin.addSecs(1800 * (1 + i % 4)));
            t.recalcOrigDate();
            if (Result<void> r = t.insert(db); !r.ok())
                return r;
        }
        return {};
    });
}

bool seedServerState(const QString &statePath, int tasks, int overdue)
{
    test::FakeSyncServer seeded { test::FakeSyncServer::Mode::Stateful };
    FixtureAccount::Options options;
    options.login = kLogin;
    options.taskCount = tasks - overdue;
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(9, 0), Qt::UTC);
    options.now = today;
    const Result<FixtureAccount::Seeded> filled = test::DemoAccount::seed(seeded.store(), options,
        kPassword, [&](DbQueue &queue) { return addOverdueDay(queue, overdue, today); });
    if (!filled.ok()) {
        std::fprintf(stderr, "account not seeded: %s\n", qPrintable(filled.error().detail));
        return false;
    }
    const Result<void> saved = test::LocalServerStateFile(statePath).save(seeded.store());
    if (!saved.ok())
        std::fprintf(stderr, "state not saved: %s\n", qPrintable(saved.error().detail));
    return saved.ok();
}

struct Launched
{
    bool ok = false;
    LaunchFigures figures;
    qint64 endedNs = 0;
};

// A launch's own home: its data folder, settings and runtime folder under `home`.
QProcessEnvironment launchEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

Launched runLaunch(const QString &kind, const QString &home, const QString &syncUrl)
{
    QProcess p;
    QProcessEnvironment env = launchEnvironment(home);
    env.insert(QStringLiteral("VELMORA_BENCH_LAUNCH"), kind);
    if (!env.contains(QStringLiteral("VELMORA_RESOURCES_DIR")))
        env.insert(QStringLiteral("VELMORA_RESOURCES_DIR"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))
        && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const qint64 spawned = nowNs();
    env.insert(QStringLiteral("VELMORA_BENCH_SPAWNED"), QString::number(spawned));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // The launch's own output (its log, VELMORA_BENCH_TRACE's samples) is kept only when asked
    // for: VELMORA_BENCH_LOGS names a folder.
    if (const QString logs = qEnvironmentVariable("VELMORA_BENCH_LOGS"); !logs.isEmpty()) {
        QDir().mkpath(logs);
        p.setStandardErrorFile(
            logs + QStringLiteral("/launch-") + kind + QStringLiteral(".log"), QIODevice::Append);
    } else {
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    QStringList arguments { QStringLiteral("--launch"), QStringLiteral("--sync-url=") + syncUrl,
        QStringLiteral("--account-host=") + syncUrl };
    // VELMORA_BENCH_WRAP runs each launch under another program (a profiler: its arguments,
    // ending where the launch's command begins).
    QString program = QCoreApplication::applicationFilePath();
    if (const QString wrap = qEnvironmentVariable("VELMORA_BENCH_WRAP"); !wrap.isEmpty()) {
        QStringList words = QProcess::splitCommand(wrap.arg(kind));
        arguments.prepend(program);
        arguments = words.mid(1) + arguments;
        program = words.value(0);
    }
    p.start(program, arguments);
    Launched l;
    QByteArray out;
    // The launch reports once idle (or stopped); then it quits, which has a second to happen
    // (and ten before it is stopped).
    const int capS = envInt("VELMORA_BENCH_IDLE_CAP_S", 60);
    QDeadlineTimer deadline(qint64(capS + 600) * 1000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!p.waitForReadyRead(1000) && p.state() == QProcess::NotRunning)
            break;
        out += p.readAllStandardOutput();
    }
    const qsizetype at = out.indexOf('{');
    if (at >= 0) {
        l.figures = LaunchFigures::fromJson(
            QJsonDocument::fromJson(out.mid(at, out.indexOf('\n', at) - at)).object());
        l.ok = l.figures.paintNs != 0;
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
        l.endedNs = 0;
    } else {
        l.endedNs = nowNs();
    }
    return l;
}

// The task cache's own size on the stored database: the heap and the node arena a load into an
// empty cache takes, measured in a process of its own.
int measureCache()
{
    const std::optional<QString> root = DataFolder::defaultRootPath();
    if (!root)
        return 1;
    auto queue = DbQueue::open(DataFolder(*root).databasePath());
    if (!queue.ok())
        return 1;
    test::FakeClock clock;
    SDUserDefaults defaults(QString(), nullptr, clock);
    defaults.setValue(kLogin, SETTINGS_KEY::Login);
    NotificationCenter center;
    malloc_trim(0);
    const size_t heapBefore = mallinfo2().uordblks;
    const size_t arenaBefore = TaskNodeArena::blocksInUse();
    TasksCache cache(queue->get(), clock, defaults, center);
    if (!cache.downloadAllTasksFromDB())
        return 1;
    const double bytes = double(mallinfo2().uordblks - heapBefore)
        + double(TaskNodeArena::blocksInUse() - arenaBefore) * double(TaskNodeArena::kBlockSize);
    std::printf("%.1f\n", bytes / 1048576.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--launch") == 0)
            return launch(argc, argv);
        if (qstrcmp(argv[i], "--cache-size") == 0) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
            QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
            Log::setLevel(Log::Level::Warning);
            return measureCache();
        }
    }
    QCoreApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);
    const int tasks = envInt("VELMORA_BENCH_TASKS", 100000);
    const int overdue = std::min(tasks / 2, envInt("VELMORA_BENCH_OVERDUE", 20000));
    const int rounds = bench::rounds(3);
    const quint16 port = quint16(envInt("VELMORA_BENCH_PORT", 47629));

    const test::TempDir work;
    const QString statePath = work.filePath(QStringLiteral("state.json"));
    QElapsedTimer seeding;
    seeding.start();
    if (!seedServerState(statePath, tasks, overdue))
        return 1;
    std::printf("account of %d tasks (%d overdue on one day) seeded in %.1f s\n", tasks, overdue,
        double(seeding.elapsed()) / 1000);
    // As runLaunch() chooses it.
    const QString platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
        ? qEnvironmentVariable("QT_QPA_PLATFORM")
        : qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb")
                                               : QStringLiteral("offscreen");
    std::printf("running on %s, Qt platform %s, machine %s\n", qPrintable(coresInUse()),
        qPrintable(platform), qPrintable(loadAverage()));
    std::fflush(stdout);

    QProcess server;
    const QString logs = qEnvironmentVariable("VELMORA_BENCH_LOGS");
    if (!logs.isEmpty())
        QDir().mkpath(logs);
    if (!bench::startLocalServer(
            server, port, statePath, logs.isEmpty() ? QString() : logs + QStringLiteral("/server.log")))
        return 1;
    const QString syncUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    struct Kind
    {
        explicit Kind(const char *n)
            : name(n)
        { }
        const char *name;
        bench::Series paint, stallAfter, stallOutside, stallAny, idle, rssPaint, rssRest, quit;
        bench::Series stallAfterOwn, stallOutsideOwn, stallAnyOwn;
        int failed = 0;
        QStringList stops;
    };
    Kind kinds[2] = { Kind("sign-in (the password's Return)"), Kind("relaunch (process start)") };
    QString lastHome;
    std::vector<std::unique_ptr<test::TempDir>> homes;
    for (int round = 0; round < rounds; ++round) {
        homes.push_back(std::make_unique<test::TempDir>());
        const QString home = homes.back()->path();
        lastHome = home;
        for (int k = 0; k < 2; ++k) {
            Kind &kind = kinds[k];
            const Launched l = runLaunch(
                k == 0 ? QStringLiteral("sign-in") : QStringLiteral("relaunch"), home, syncUrl);
            const LaunchFigures &f = l.figures;
            std::printf("  round %d, %-32s %s  (%s)\n", round + 1, kind.name,
                l.ok ? (f.stopped.isEmpty() ? "done" : qPrintable(f.stopped)) : "FAILED",
                qPrintable(loadAverage()));
            std::fflush(stdout);
            if (!l.ok) {
                ++kind.failed;
                continue;
            }
            if (!f.stopped.isEmpty())
                kind.stops << f.stopped;
            kind.paint.add(ms(f.paintNs - f.startNs));
            kind.stallAfter.add(ms(f.longestAfterPaintNs));
            kind.stallOutside.add(ms(f.longestOutsideInstallNs));
            kind.stallAny.add(ms(f.longestStallNs));
            kind.stallAfterOwn.add(ms(f.longestAfterPaintOwnNs));
            kind.stallOutsideOwn.add(ms(f.longestOutsideInstallOwnNs));
            kind.stallAnyOwn.add(ms(f.longestStallOwnNs));
            if (f.idleNs != 0)
                kind.idle.add(ms(f.idleNs - f.paintNs));
            kind.rssPaint.add(f.rssAtPaintMb);
            kind.rssRest.add(f.rssAtRestMb);
            if (f.quitRequestedNs != 0 && l.endedNs != 0)
                kind.quit.add(ms(l.endedNs - f.quitRequestedNs));
        }
    }

    // The task cache's own size, on the last round's stored database.
    double cacheMb = -1;
    {
        QProcess measure;
        measure.setProcessEnvironment(launchEnvironment(lastHome));
        measure.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--cache-size") });
        if (measure.waitForFinished(10 * 60 * 1000) && measure.exitCode() == 0)
            cacheMb = measure.readAllStandardOutput().trimmed().toDouble();
    }

    std::printf("\n%d tasks (%d overdue on one day), %d rounds, on %s, Qt platform %s, "
                "machine %s\n",
        tasks, overdue, rounds, qPrintable(coresInUse()), qPrintable(platform),
        qPrintable(loadAverage()));
    std::printf("task cache's own size: %.1f MB\n", cacheMb);
    for (Kind &kind : kinds) {
        std::printf("%s%s\n", kind.name,
            kind.failed ? qPrintable(QStringLiteral("  (%1 launches failed)").arg(kind.failed))
                        : "");
        if (!kind.stops.isEmpty())
            std::printf("  stopped: %s\n", qPrintable(kind.stops.join(QStringLiteral("; "))));
        kind.paint.print("start to the first list painted");
        kind.stallAny.print("longest GUI stall at any moment (target < 100)");
        kind.stallAnyOwn.print("  less its wait for a CPU");
        kind.stallAfter.print("longest GUI stall, paint to idle (target < 16)");
        kind.stallAfterOwn.print("  less its wait for a CPU");
        kind.stallOutside.print("  outside the list's first install");
        kind.stallOutsideOwn.print("    less its wait for a CPU");
        kind.idle.print("paint to idle (target < 2000)");
        kind.rssPaint.print("resident memory at the paint", "MB");
        kind.rssRest.print("resident memory at rest", "MB");
        if (cacheMb > 0)
            std::printf("  %-58s %.2f (target < 2)\n", "memory at rest to the task cache's size",
                kind.rssRest.median() / cacheMb);
        kind.quit.print("Quit to the process's end (target < 1000)");
    }
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    return 0;
}
