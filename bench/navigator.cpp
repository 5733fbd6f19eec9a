// The navigator over a 100,000-task fixture account with 100 projects, 100 tags and 100 markers
// (tasks spread over all of them), beside one full scan of the tasks table ("select * from
// Tasks", every column of every row, stepped inside SQLite) measured in the same rounds:
//
//   ColdBuild         a new navigator's first refresh, from start() to its rows applied;
//   RecountAfterEdit  one task edited, then the refresh the edit asks for, to its rows applied;
//   RecountDuringSync the same while another thread holds the database queue in one write
//                     transaction of 20,000 task updates, as a sync applying a change document
//                     does.
//
// The scan and the measured path alternate round by round (the machine is shared and noisy);
// medians are printed with their ratio. While each recount runs, a 1 ms timer on the GUI thread
// records the longest gap between its ticks: the longest the GUI thread was kept from its event
// loop (target: under 16 ms). The recount's target is 3x the scan.
//
// On a loaded machine that stall is mostly other threads taking the core, so each recount round
// also times the navigator's own work on the GUI thread alone: reading the settings and list
// conditions a refresh starts from, and applying a refresh's result to the rows.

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
#include <map>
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
    a.queue = DbQueue::open(a.dir.filePath(QStringLiteral("db.sqlite"))).value();
    if (!DatabaseSetup::prepare(*a.queue).ok())
        qFatal("database not prepared");
    a.settings = std::make_unique<SDUserDefaults>(QString(), nullptr, a.clock);
    a.settings->setUpDefaults();
    a.settings->setLogin(kMe);
    SDUserDefaults::setShared(a.settings.get());
    a.folder = std::make_unique<DataFolder>(a.dir.path());
    FixtureAccount::Options options;
    options.login = kMe;
    options.taskCount = kTasks;
    if (!FixtureAccount::seed(*a.queue, options).ok())
        qFatal("fixture not seeded");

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

double scan()
{
    return timeOf([] {
        must(account().queue->sync([](Database &db) {
            return db.forEach(QStringLiteral("select * from Tasks"), {}, nullptr);
        }));
    });
}

std::pair<double, double> runUntil(const std::function<bool()> &done);

// The scan on a worker while the GUI thread runs its event loop: the floor of both the time and
// the longest stall (the machine's own noise), measured in the same round as the navigator.
std::pair<double, double> scanBeside()
{
    std::atomic<bool> finished { false };
    double took = 0;
    std::thread worker([&] {
        took = scan();
        finished = true;
    });
    const auto [elapsed, stall] = runUntil([&] { return finished.load(); });
    worker.join();
    Q_UNUSED(elapsed);
    return { took, stall };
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

// Runs the event loop until `done`, with a 1 ms timer ticking: the seconds taken and the
// longest gap between two ticks.
std::pair<double, double> runUntil(const std::function<bool()> &done)
{
    QElapsedTimer gap;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    gap.start();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed() / 1e9);
        gap.restart();
    });
    ticker.start();
    const double took = timeOf([&] {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    longest = std::max(longest, gap.nsecsElapsed() / 1e9);
    return { took, longest };
}

struct Series
{
    std::vector<double> measured, floor, stall, floorStall, guiWork;
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};
std::map<std::string, Series> &results()
{
    static std::map<std::string, Series> r;
    return r;
}

void finish(benchmark::State &state, const std::string &name)
{
    const Series &s = results()[name];
    state.counters["median_ms"] = Series::median(s.measured) * 1e3;
    state.counters["scan_ms"] = Series::median(s.floor) * 1e3;
    state.counters["x_scan"] = Series::median(s.measured) / Series::median(s.floor);
    state.counters["gui_stall_ms"] = Series::median(s.stall) * 1e3;
    state.counters["floor_stall_ms"] = Series::median(s.floorStall) * 1e3;
    if (!s.guiWork.empty())
        state.counters["gui_work_ms"] = Series::median(s.guiWork) * 1e3;
}

// The navigator's own GUI-thread part of one refresh: the input read where a refresh starts and
// the result applied where it ends (the result itself is read beforehand, off the clock).
double guiWorkOfOneRefresh(NavigatorLogic &logic)
{
    Account &a = account();
    NavigatorSnapshot::Input input;
    const double reading = timeOf([&] { input = logic.snapshotInput(); });
    const NavigatorSnapshot snapshot
        = NavigatorSnapshot::build(*a.queue, *a.cache, *a.folder, std::move(input));
    const double applying = timeOf([&] { logic.applySnapshot(snapshot); });
    return reading + applying;
}

void ColdBuild(benchmark::State &state)
{
    Series &s = results()["ColdBuild"];
    for (auto _ : state) {
        const auto [floorTime, floorStall] = scanBeside();
        s.floor.push_back(floorTime);
        s.floorStall.push_back(floorStall);
        auto logic = std::make_unique<NavigatorLogic>(services());
        const auto [took, stall] = runUntil([&] {
            if (!logic->loaded() && !logic->refreshPending())
                logic->start();
            return logic->loaded() && !logic->refreshPending();
        });
        s.measured.push_back(took);
        s.stall.push_back(stall);
        state.SetIterationTime(took);
    }
    finish(state, "ColdBuild");
}

// One long write transaction, as a change document's: 20,000 task updates.
void writeLikeASync(std::atomic<bool> *started = nullptr)
{
    Account &a = account();
    const Result<void> applied = a.queue->inTransaction([&](Database &db) -> Result<void> {
        if (started)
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

// The GUI thread's longest stall while the write runs on another thread and nothing else: the
// floor of the stall during a sync.
double writerStallAlone()
{
    std::atomic<bool> finished { false };
    std::thread writer([&] {
        writeLikeASync();
        finished = true;
    });
    const auto [elapsed, stall] = runUntil([&] { return finished.load(); });
    Q_UNUSED(elapsed);
    writer.join();
    return stall;
}

void recount(benchmark::State &state, const std::string &name, bool duringSync)
{
    Account &a = account();
    Series &s = results()[name];
    NavigatorLogic logic(services());
    logic.start();
    runUntil([&] { return logic.loaded() && !logic.refreshPending(); });
    int edit = 0;
    for (auto _ : state) {
        const auto [floorTime, floorStall] = scanBeside();
        s.floor.push_back(floorTime);
        s.floorStall.push_back(duringSync ? writerStallAlone() : floorStall);
        const QString uid = a.taskUids[(edit++ * 7919) % a.taskUids.size()];
        must(a.queue->sync([&](Database &db) {
            return db.execute(QStringLiteral("update Tasks set status = 1 - (status = 1), "
                                             "statusUsn = statusUsn + 1 where uid = ?"),
                { uid });
        }));
        std::atomic<bool> writing { false };
        std::thread sync;
        if (duringSync) {
            // One long transaction, as a change document's: the refresh waits for the queue on
            // its worker; the GUI thread must not.
            sync = std::thread([&] { writeLikeASync(&writing); });
            while (!writing)
                QThread::yieldCurrentThread();
        }
        SDChangingList::updateAll(a.center, *a.settings);
        SDChangingList::waitForNavigatorPosts();
        bool refreshed = false;
        auto token = QObject::connect(&logic, &NavigatorLogic::refreshed, [&] { refreshed = true; });
        logic.requestRefresh();
        const auto [took, stall] = runUntil([&] { return refreshed && !logic.refreshPending(); });
        QObject::disconnect(token);
        if (sync.joinable())
            sync.join();
        s.measured.push_back(took);
        s.stall.push_back(stall);
        state.SetIterationTime(took);
        s.guiWork.push_back(guiWorkOfOneRefresh(logic));
    }
    finish(state, name);
}

void RecountAfterEdit(benchmark::State &state)
{
    recount(state, "RecountAfterEdit", false);
}

void RecountDuringSync(benchmark::State &state)
{
    recount(state, "RecountDuringSync", true);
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
    scan(); // warm the page cache
    benchmark::RegisterBenchmark("Navigator/ColdBuild", ColdBuild)
        ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Navigator/RecountAfterEdit", RecountAfterEdit)
        ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Navigator/RecountDuringSync", RecountDuringSync)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nMedians (scan = one full scan of the tasks table in the same rounds):\n");
    for (const auto &[name, s] : results()) {
        std::printf("  %-20s %8.1f ms  scan %7.1f ms  %5.2fx scan  longest GUI stall %5.1f ms "
                    "(floor: the same work without the navigator %5.1f ms)",
            name.c_str(), Series::median(s.measured) * 1e3, Series::median(s.floor) * 1e3,
            Series::median(s.measured) / Series::median(s.floor), Series::median(s.stall) * 1e3,
            Series::median(s.floorStall) * 1e3);
        if (!s.guiWork.empty())
            std::printf("  navigator's own GUI work %5.1f ms (longest %5.1f ms)",
                Series::median(s.guiWork) * 1e3,
                *std::max_element(s.guiWork.begin(), s.guiWork.end()) * 1e3);
        std::printf("\n");
    }
    benchmark::Shutdown();
    SDUserDefaults::setShared(nullptr);
    return 0;
}
