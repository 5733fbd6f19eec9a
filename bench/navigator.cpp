// The navigator over a 100,000-task fixture account with 100 projects, 100 tags and 100 markers
// (tasks spread over all of them), beside one full scan of the tasks table ("select * from
// Tasks", every column of every row, stepped inside SQLite) measured in the same rounds:
//
//   ColdBuild         a new navigator's first refresh, from start() to its rows applied;
//   RecountAfterEdit  one task edited, then the refresh the edit asks for, to its rows applied;
//   RecountDuringSync the same while another thread holds the database queue in one write
//                     transaction of 20,000 task updates, as a sync applying a change document
//                     does. Its floor is the scan started the same way beside the same write:
//                     both wait for the write before they read.
//
// The floor and the measured path alternate round by round (the machine is shared and noisy);
// each figure is printed as its median with its spread (lowest-highest), and the ratio as the
// ratio of the medians beside the median of the per-round ratios (target: 3x the scan).
//
// The GUI thread's stalls are measured on the GUI thread itself, by a 1 ms timer ticking while
// the work runs:
//   * the longest wall-clock gap between two ticks: how long the window could not have answered
//     (target: under 16 ms). On a loaded machine this is mostly the scheduler giving the core to
//     other threads, so it is printed beside the same gap while the floor's work runs;
//   * the longest CPU time the GUI thread itself spent between two ticks: the longest piece of
//     work it ran without returning to its event loop, whatever the load.
// Each recount round also times the navigator's own GUI-thread work apart (thread CPU time):
// reading the settings and list conditions a refresh starts from, and applying its result.

#include "BenchAccount.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"
#include "Rounds.h"
#include "ViewControllers/Navigator/NavigatorLogic.h"
#include "ViewControllers/Navigator/NavigatorSnapshot.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kEntities = 100;
const QString kMe = QStringLiteral("demo@velmora.example");

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void must(const Result<void> &r)
{
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
}

struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    std::unique_ptr<SDUserDefaults> settings;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<TodayListProvider> today;
    QStringList taskUids;
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Account>();
    Account &a = *instance;
    a.queue = bench::openPreparedDatabase(a.dir);
    a.settings = bench::sharedSettings(kMe, a.clock);
    a.settings->setUpDefaults();
    a.folder = std::make_unique<DataFolder>(a.dir.path());
    FixtureAccount::Options options;
    options.login = kMe;
    options.taskCount = kTasks;
    bench::seedAccount(*a.queue, options);

    // Top up projects, tags and markers to 100 each and spread the tasks over them.
    must(a.queue->inTransaction([&](Database &db) -> Result<void> {
        for (const char *table : { "projects", "tags", "markers" }) {
            Result<QVariant> n = db.fetchValue(QStringLiteral("select count(*) from %1").arg(QLatin1String(table)));
            if (!n.ok())
                return n.error();
            for (int i = n.value().toInt(); i < kEntities; ++i) {
                const QString sql = QLatin1String(table) == QLatin1String("projects")
                    ? QStringLiteral("insert into projects (uid, name, orderInt, creatorEmail, "
                                     "creatorIsCurrentUser, usn) values (?, ?, ?, ?, 1, 0)")
                    : QStringLiteral("insert into %1 (uid, name, orderInt, creatorEmail, "
                                     "creatorIsCurrentUser, backColor, usn) values (?, ?, ?, ?, 1, "
                                     "'#3366CC', 0)")
                          .arg(QLatin1String(table));
                if (Result<void> r = db.execute(sql,
                        { uuid(), QStringLiteral("%1 %2").arg(QLatin1String(table)).arg(i), i + 1, kMe });
                    !r.ok())
                    return r;
            }
        }
        for (const char *table : { "projects", "tags", "markers" }) {
            Result<void> r = db.execute(
                QStringLiteral("create temp table spread_%1 as select row_number() over (order by uid) - 1 "
                               "as k, uid from %1")
                    .arg(QLatin1String(table)));
            if (!r.ok())
                return r;
        }
        return db.execute(QStringLiteral(
            "update Tasks set projectUid = (select uid from spread_projects where k = Tasks.id % 100), "
            "markerUid = (select uid from spread_markers where k = (Tasks.id / 7) % 100), "
            "tagUidsStr = (select uid from spread_tags where k = Tasks.id % 100) || '..' || "
            "(select uid from spread_tags where k = (Tasks.id / 3) % 100)"));
    }));
    a.cache = std::make_unique<TasksCache>(a.queue.get(), a.clock, *a.settings, a.center);
    if (!a.cache->downloadAllTasksFromDB())
        qFatal("cache not loaded");
    a.today = std::make_unique<TodayListProvider>(DataSourceContext(a.cache.get(), a.folder.get()));
    Result<QStringList> uids = a.queue->sync([](Database &db) {
        return db.fetchStrings(QStringLiteral("select uid from Tasks order by id"));
    });
    a.taskUids = uids.value();
    return a;
}

double timeOf(const std::function<void()> &work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The CPU seconds the calling thread spends on `work`: its own work, without the time the
// scheduler gives to other threads.
double threadCpuOf(const std::function<void()> &work)
{
    const double started = bench::threadCpuMs();
    work();
    return (bench::threadCpuMs() - started) / 1e3;
}

Result<void> scanTasks()
{
    return account().queue->sync([](Database &db) {
        return db.forEach(QStringLiteral("select * from Tasks"), {}, nullptr);
    });
}

// One round's figures of the GUI thread while work ran elsewhere.
struct Spell
{
    double seconds = 0; // until the work was done
    double longestGap = 0; // the longest wall-clock gap between two ticks
    double longestBusy = 0; // the longest GUI-thread CPU time between two ticks
};

// Runs the event loop until `done`, with a 1 ms timer ticking on the GUI thread: the seconds
// taken, the longest gap between two ticks and the GUI thread's own longest CPU time between
// two ticks.
Spell runUntil(const std::function<bool()> &done)
{
    QElapsedTimer gap;
    double cpuAtTick = bench::threadCpuMs();
    Spell spell;
    auto tick = [&] {
        spell.longestGap = std::max(spell.longestGap, gap.nsecsElapsed() / 1e9);
        const double cpu = bench::threadCpuMs();
        spell.longestBusy = std::max(spell.longestBusy, (cpu - cpuAtTick) / 1e3);
        cpuAtTick = cpu;
        gap.restart();
    };
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    gap.start();
    ticker.start();
    spell.seconds = timeOf([&] {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    tick();
    return spell;
}

// The scan on a worker while the GUI thread runs its event loop: the floor of both the time and
// the stalls (the machine's own noise), measured in the same round as the navigator.
Spell scanBeside()
{
    std::atomic<bool> finished { false };
    std::thread worker([&] {
        must(scanTasks());
        finished = true;
    });
    const Spell spell = runUntil([&] { return finished.load(); });
    worker.join();
    return spell;
}

NavigatorLogic::Services services()
{
    Account &a = account();
    NavigatorLogic::Services s;
    s.queue = a.queue.get();
    s.cache = a.cache.get();
    s.settings = a.settings.get();
    s.center = &a.center;
    s.clock = &a.clock;
    s.folder = *a.folder;
    s.today = a.today.get();
    return s;
}

struct Figures
{
    bench::Series measured, floor, ratio, gap, floorGap, busy, floorBusy, guiWork;

    void add(const Spell &navigator, const Spell &scan)
    {
        measured.add(navigator.seconds * 1e3);
        floor.add(scan.seconds * 1e3);
        ratio.add(navigator.seconds / scan.seconds);
        gap.add(navigator.longestGap * 1e3);
        floorGap.add(scan.longestGap * 1e3);
        busy.add(navigator.longestBusy * 1e3);
        floorBusy.add(scan.longestBusy * 1e3);
    }
};

std::vector<std::pair<std::string, Figures>> &results()
{
    static std::vector<std::pair<std::string, Figures>> r;
    return r;
}

Figures &figures(const std::string &name)
{
    for (auto &[n, f] : results()) {
        if (n == name)
            return f;
    }
    return results().emplace_back(name, Figures()).second;
}

void finish(benchmark::State &state, const Figures &f)
{
    state.counters["median_ms"] = f.measured.median();
    state.counters["scan_ms"] = f.floor.median();
    state.counters["x_scan"] = f.ratio.median();
    state.counters["gui_stall_ms"] = f.gap.median();
    state.counters["floor_stall_ms"] = f.floorGap.median();
    state.counters["gui_busy_ms"] = f.busy.median();
    if (!f.guiWork.empty())
        state.counters["gui_work_ms"] = f.guiWork.median();
}

// The navigator's own GUI-thread part of one refresh, in CPU time of the GUI thread: the input
// read where a refresh starts and the result applied where it ends (the result itself is read
// beforehand, off the clock).
double guiWorkOfOneRefresh(NavigatorLogic &logic)
{
    Account &a = account();
    NavigatorSnapshot::Input input;
    const double reading = threadCpuOf([&] { input = logic.snapshotInput(); });
    const NavigatorSnapshot snapshot
        = NavigatorSnapshot::build(*a.queue, *a.cache, *a.folder, std::move(input));
    const double applying = threadCpuOf([&] { logic.applySnapshot(snapshot); });
    return reading + applying;
}

void ColdBuild(benchmark::State &state)
{
    Figures &f = figures("ColdBuild");
    for (auto _ : state) {
        const Spell scan = scanBeside();
        auto logic = std::make_unique<NavigatorLogic>(services());
        const Spell spell = runUntil([&] {
            if (!logic->loaded() && !logic->refreshPending())
                logic->start();
            return logic->loaded() && !logic->refreshPending();
        });
        f.add(spell, scan);
        state.SetIterationTime(spell.seconds);
    }
    finish(state, f);
}

// One long write transaction, as a change document's: 20,000 task updates.
void writeLikeASync(std::atomic<bool> *started)
{
    Account &a = account();
    const Result<void> applied = a.queue->inTransaction([&](Database &db) -> Result<void> {
        *started = true;
        for (int i = 0; i < 20000; ++i) {
            if (Result<void> r = db.execute(
                    QStringLiteral("update Tasks set nameUsn = nameUsn + 1 where uid = ?"),
                    { a.taskUids[(i * 13) % a.taskUids.size()] });
                !r.ok())
                return r;
        }
        return {};
    });
    must(applied);
}

// Starts the long write on its own thread and returns once it holds the database queue.
std::thread startWriteLikeASync()
{
    std::atomic<bool> started { false };
    std::thread writer([&started] { writeLikeASync(&started); });
    while (!started)
        QThread::yieldCurrentThread();
    return writer;
}

// The floor during a sync: the same long write, and the scan asked for on a worker once the
// write holds the queue (it waits for the write, as the recount does).
Spell scanDuringWrite()
{
    std::thread writer = startWriteLikeASync();
    const Spell spell = scanBeside();
    writer.join();
    return spell;
}

void recount(benchmark::State &state, const std::string &name, bool duringSync)
{
    Account &a = account();
    Figures &f = figures(name);
    NavigatorLogic logic(services());
    logic.start();
    runUntil([&] { return logic.loaded() && !logic.refreshPending(); });
    int edit = 0;
    for (auto _ : state) {
        const Spell scan = duringSync ? scanDuringWrite() : scanBeside();
        const QString uid = a.taskUids[(edit++ * 7919) % a.taskUids.size()];
        must(a.queue->sync([&](Database &db) {
            return db.execute(QStringLiteral("update Tasks set status = 1 - (status = 1), "
                                             "statusUsn = statusUsn + 1 where uid = ?"),
                { uid });
        }));
        // One long transaction, as a change document's: the refresh waits for the queue on its
        // worker; the GUI thread must not.
        std::thread sync = duringSync ? startWriteLikeASync() : std::thread();
        SDChangingList::updateAll(a.center, *a.settings);
        SDChangingList::waitForNavigatorPosts();
        bool refreshed = false;
        auto token = QObject::connect(&logic, &NavigatorLogic::refreshed, [&] { refreshed = true; });
        logic.requestRefresh();
        const Spell spell = runUntil([&] { return refreshed && !logic.refreshPending(); });
        QObject::disconnect(token);
        if (sync.joinable())
            sync.join();
        f.add(spell, scan);
        state.SetIterationTime(spell.seconds);
        f.guiWork.add(guiWorkOfOneRefresh(logic) * 1e3);
    }
    finish(state, f);
}

void RecountAfterEdit(benchmark::State &state)
{
    recount(state, "RecountAfterEdit", false);
}

void RecountDuringSync(benchmark::State &state)
{
    recount(state, "RecountDuringSync", true);
}

void printFigures()
{
    std::printf("\nEach figure: median (spread lowest-highest) over the alternated rounds.\n");
    for (const auto &[name, f] : results()) {
        std::printf("%s\n", name.c_str());
        f.measured.print("navigator, to its rows applied");
        f.floor.print(name == "RecountDuringSync" ? "floor: the scan beside the same write"
                                                  : "floor: one full scan of the tasks");
        bench::printRatio("ratio to the scan", f.measured, f.floor, f.ratio, 3);
        f.gap.print("longest GUI stall (wall gap between 1 ms ticks; target < 16)");
        f.floorGap.print("  the same while the floor runs");
        f.busy.print("longest GUI-thread CPU between two ticks");
        f.floorBusy.print("  the same while the floor runs");
        if (!f.guiWork.empty())
            f.guiWork.print("navigator's own GUI work per refresh (thread CPU)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);
    benchmark::Initialize(&argc, argv);
    account();
    must(scanTasks()); // warm the page cache
    // VELMORA_BENCH_ROUNDS sets every benchmark's rounds.
    benchmark::RegisterBenchmark("Navigator/ColdBuild", ColdBuild)
        ->Iterations(bench::rounds(5))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Navigator/RecountAfterEdit", RecountAfterEdit)
        ->Iterations(bench::rounds(9))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Navigator/RecountDuringSync", RecountDuringSync)
        ->Iterations(bench::rounds(5))->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    printFigures();
    benchmark::Shutdown();
    SDUserDefaults::setShared(nullptr);
    return 0;
}
