// The task panel over one 100,000-task account (FixtureAccount): each measured path beside a
// floor measured in the same round, rounds alternating, medians and their ratio printed.
//
// - ShowTask: the panel's query of one task (the task with its author's and performer's names and
//   photos and its project) beside reading the bare task row by its row id.
// - CommitWhileObserved: a commit that touches the tasks table while the panel observes its task
//   (the observation re-runs its query inside the writer's block) beside the same commit with no
//   observation.
// - BatchMarker/1000: the selection's marker written to 1,000 tasks (their rights read in one
//   statement, one transaction, nodes set after the commit) beside one transaction of the bare
//   bound UPDATEs.
// - SaveTask: the panel's save of an edited task beside the record's plain update.
// - PickerDuringSync: the longest stall of the GUI thread while a picker opens during a sync that
//   holds the database for 1.5 s (a first sync's change document): through the panel's wait for
//   the queue on its worker, beside building the picker at once on the GUI thread.

#include "BenchAccount.h"
#include "Core/DataSources/DataSourceContext.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/SDTaskPropertiesData.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/Task/TaskPanelLogic.h"
#include "ViewControllers/Task/TaskPanelWrites.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;

struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()) };
    std::unique_ptr<SDUserDefaults> settings;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> shared;
    std::vector<qint64> ids;
    QStringList ownUids;
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Account>();
    Account &a = *instance;
    a.queue = bench::openPreparedDatabase(a.dir);
    a.shared = std::make_unique<DatabaseSetup::ScopedSharedQueue>(a.queue.get());
    FixtureAccount::Options options;
    options.taskCount = kTasks;
    a.settings = bench::sharedSettings(options.login, a.clock);
    bench::seedAccount(*a.queue, options);
    a.cache = std::make_unique<TasksCache>(a.queue.get(), a.clock, *a.settings, a.center);
    a.sink = std::make_unique<TasksCacheNodeSink>(a.cache.get());
    a.services = std::make_unique<TaskServices>(a.clock, a.sink.get(), TaskHooks {});
    a.scoped = std::make_unique<TaskServices::Scoped>(*a.services);
    if (!a.cache->downloadAllTasksFromDB())
        qFatal("task cache not loaded");
    a.folder = std::make_unique<DataFolder>(a.dir.path());
    a.queue->sync([&a](Database &db) {
        (void)db.forEach(QStringLiteral("select id, uid, customerIsCurrentUser from Tasks"), {},
            [&a](const Row &row) {
                a.ids.push_back(row.int64(QStringLiteral("id")));
                if (row.boolean(QStringLiteral("customerIsCurrentUser")))
                    a.ownUids << row.text(QStringLiteral("uid"));
                return true;
            });
    });
    return a;
}

DataSourceContext context()
{
    Account &a = account();
    return DataSourceContext(a.cache.get(), a.folder.get(), [] {});
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename F> double timed(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State &state, const std::vector<double> &path, const std::vector<double> &floor)
{
    const double p = median(path);
    const double f = median(floor);
    state.counters["path_ms"] = p * 1000.0;
    state.counters["floor_ms"] = f * 1000.0;
    state.counters["ratio"] = f > 0 ? p / f : 0.0;
}

void ShowTask(benchmark::State &state)
{
    Account &a = account();
    std::mt19937 rng(7);
    std::vector<double> path;
    std::vector<double> floor;
    for (auto _ : state) {
        const qint64 id = a.ids[rng() % a.ids.size()];
        const double p = timed([&] { benchmark::DoNotOptimize(SDTaskPropertiesData::fetch(*a.queue, id)); });
        floor.push_back(timed([&] {
            benchmark::DoNotOptimize(
                Task::fetchOne(*a.queue, QStringLiteral("select * from Tasks where id = ?"), { id }));
        }));
        path.push_back(p);
        state.SetIterationTime(p);
    }
    report(state, path, floor);
}

void CommitWhileObserved(benchmark::State &state)
{
    Account &a = account();
    QObject context;
    const SDTaskPropertiesData::Query query = SDTaskPropertiesData::getSql(a.ids.front());
    std::vector<double> path;
    std::vector<double> floor;
    int n = 0;
    auto commit = [&] {
        const QString name = QStringLiteral("renamed %1").arg(++n);
        if (!a.queue->sync([&](Database &db) {
                return db.execute(QStringLiteral("update Tasks set name = ? where id = ?"), { name, a.ids.back() });
            }).ok())
            qFatal("not written");
    };
    for (auto _ : state) {
        floor.push_back(timed(commit));
        Result<ObservationHandle> handle = a.queue->observe(query.sql, query.args, &context, [](const Rows &) { });
        const double p = timed(commit);
        handle->cancel();
        QCoreApplication::processEvents();
        path.push_back(p);
        state.SetIterationTime(p);
    }
    report(state, path, floor);
}

void BatchMarker(benchmark::State &state)
{
    Account &a = account();
    const QStringList uids = a.ownUids.mid(0, int(state.range(0)));
    TaskPanelWrites writes(context());
    std::vector<double> path;
    std::vector<double> floor;
    int n = 0;
    for (auto _ : state) {
        const QString marker = QStringLiteral("m%1").arg(++n);
        const double p = timed([&] { benchmark::DoNotOptimize(writes.setMarker(uids, marker)); });
        floor.push_back(timed([&] {
            (void)a.queue->inTransaction([&](Database &db) -> Result<void> {
                for (const QString &uid : uids)
                    if (Result<void> r = db.execute(
                            QStringLiteral("update tasks set markerUid = ? where uid = ?"), { marker, uid });
                        !r.ok())
                        return r;
                return {};
            });
        }));
        path.push_back(p);
        state.SetIterationTime(p);
    }
    report(state, path, floor);
}

void SaveTask(benchmark::State &state)
{
    Account &a = account();
    TaskPanelWrites writes(context());
    std::optional<SDTaskPropertiesData> task = SDTaskPropertiesData::fetch(*a.queue, a.ids[a.ids.size() / 2]);
    if (!task)
        qFatal("no task");
    std::vector<double> path;
    std::vector<double> floor;
    int n = 0;
    for (auto _ : state) {
        // One edit the shared way: the stored task read, checked, renamed and its changed
        // columns written.
        const QString name = QStringLiteral("edited %1").arg(++n);
        const double p = timed([&] {
            benchmark::DoNotOptimize(writes.edit(task->uid(), RecordEdit<Task>::anybody(),
                [&name](Task &t) { t.setName(name); }));
        });
        task->setName(QStringLiteral("edited %1").arg(++n));
        floor.push_back(timed([&] { (void)a.queue->sync([&](Database &db) { return task->update(db); }); }));
        path.push_back(p);
        state.SetIterationTime(p);
    }
    report(state, path, floor);
}

// The longest gap between two ticks of a 2 ms timer on the GUI thread while `open` runs and
// until `opened` is true.
double longestStall(const std::function<void(bool &opened)> &open)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    bool opened = false;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    QTimer::singleShot(5, [&] { open(opened); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (opened)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // The poll may run before the tick after a block: the gap up to now counts too.
    longest = std::max(longest, clock.elapsed() - last);
    return double(longest) / 1000.0;
}

void PickerDuringSync(benchmark::State &state)
{
    Account &a = account();
    std::vector<double> path;
    std::vector<double> floor;
    auto sync = [&a] {
        return std::thread([&a] {
            a.queue->sync([](Database &) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
        });
    };
    for (auto _ : state) {
        std::thread held = sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The picker opens at once; its rows arrive when the queue is free again.
        const double p = longestStall([&](bool &opened) {
            auto *picker = new SDUserSelectView(*a.queue);
            QObject::connect(picker, &SelectViewMVC::loaded, picker, [&opened, picker] {
                opened = true;
                picker->deleteLater();
            });
        });
        held.join();
        held = sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The floor: the GUI thread's own ticks over the same wait, with nothing opened.
        floor.push_back(longestStall([&](bool &opened) {
            QTimer::singleShot(1500, [&opened] { opened = true; });
        }));
        held.join();
        path.push_back(p);
        state.SetIterationTime(p);
    }
    report(state, path, floor);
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
    benchmark::RegisterBenchmark("ShowTask", ShowTask)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CommitWhileObserved", CommitWhileObserved)
        ->Iterations(30)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BatchMarker", BatchMarker)
        ->Arg(1000)
        ->Iterations(10)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SaveTask", SaveTask)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PickerDuringSync", PickerDuringSync)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TaskPanelLogic::waitForWorker();
    return 0;
}
