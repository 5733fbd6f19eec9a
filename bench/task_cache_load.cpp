// Loading every task of an account into the task cache at start: 10,000 and 100,000 tasks from
// a file database, with as many chat messages as tasks and a file per five tasks (100,000
// messages and 20,000 files on the large account). Each iteration first steps the loader's own
// SELECTs (users, the tasks with messages, with files, the tasks) to their end without building
// anything (the floor: what SQLite alone costs), then loads a fresh cache; the time shown is the
// load, with the floor, their ratio and the memory kept per node as counters. Targets: within 3x
// of the floor, the first load included, under 2 KB per node.
//
// Both the floor and the load run wholly on this thread, so besides wall time the counters give
// this thread's CPU time (x_floor_cpu): on a busy machine it is the steadier of the two.
//
// The first load of a run builds its nodes in memory the process has never touched; the later
// ones reuse what the previous cache gave back. Where new memory is dear (virtual machines whose
// host backs guest pages only when first written) the two differ widely, so both are shown
// (first_x_floor, later_x_floor) beside what writing one fresh megabyte costs on this machine
// (fresh_ms_per_mb).
//
// Memory per node: the bytes in use on the heap (mallinfo2: what Qt's containers and operator
// new take) plus the node arena's blocks, after a load into an empty cache, less those before,
// over the task count. The load runs on this thread, whose allocations mallinfo2 reports (the
// main arena).

#include "BenchAccount.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskNodeArena.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <random>

using namespace velmora;

namespace {

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + TaskNodeArena::blocksInUse() * TaskNodeArena::kBlockSize;
}

// Milliseconds to write one page in each of 64 MiB of memory never touched before.
double freshMemoryMsPerMb()
{
    constexpr size_t kBytes = size_t(64) << 20;
    void *block = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return 0;
    auto *bytes = static_cast<volatile char *>(block);
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kBytes; i += 4096)
        bytes[i] = 1;
    const double ms = seconds(std::chrono::steady_clock::now() - started) * 1e3;
    munmap(block, kBytes);
    return ms / 64;
}

// One account's database, built once per size.
struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    test::FakeClock clock;
};

Account &account(int tasks)
{
    static std::map<int, std::unique_ptr<Account>> accounts;
    std::unique_ptr<Account> &slot = accounts[tasks];
    if (slot)
        return *slot;
    slot = std::make_unique<Account>();
    Account &a = *slot;
    a.queue = bench::openPreparedDatabase(a.dir);

    std::mt19937 rng(42);
    const auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
    constexpr int kUsers = 50;
    const QDateTime now = a.clock.now();
    const bool filled = a.queue->inTransaction([&](Database &db) {
        QStringList logins;
        for (int u = 0; u < kUsers; ++u) {
            logins << QStringLiteral("employee.%1@company.example").arg(u);
            if (!db.execute(QStringLiteral("INSERT INTO users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
                     { QUuid::createUuid().toString(QUuid::WithoutBraces), logins.back(),
                         QStringLiteral("Employee Number %1").arg(u), u % 7 })
                     .ok())
                return false;
        }
        QStringList uids;
        uids.reserve(tasks);
        for (int i = 0; i < tasks; ++i) {
            const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            uids << uid;
            const bool sub = i > 20 && chance(70);
            const QVariant parent = sub ? QVariant(uids[int(rng() % unsigned(i))]) : QVariant();
            const QString name = QStringLiteral("Prepare the quarterly report part %1").arg(i);
            const QVariant performer = chance(50) ? QVariant(logins[int(rng() % kUsers)]) : QVariant();
            const QVariant tags = chance(30) ? QVariant(uids[int(rng() % unsigned(i + 1))] + QStringLiteral("..")
                                                   + uids[int(rng() % unsigned(i + 1))])
                                             : QVariant();
            const bool term = chance(40);
            const QDateTime begin = now.addDays(int(rng() % 60) - 30);
            const QVariant checkList = chance(10)
                ? QVariant(QStringLiteral("0\nCall the client\n\n1\nSend the draft"))
                : QVariant();
            if (!db.execute(QStringLiteral(
                                "INSERT INTO Tasks (uid, parentUid, name, name_lc, status, orderNew, "
                                "customerEmail, performerEmail, existPerformer, customerIsCurrentUser, "
                                "performerIsCurrentUser, tagUidsStr, markerUid, projectUid, termBegin, "
                                "termEnd, customerTermBegin, customerTermEnd, checkList, sharedAccess, "
                                "comment, isReaded, createTime) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     { uid, parent, name, name.toLower(), int(rng() % 9), double(rng() % 1000),
                         logins[int(rng() % kUsers)], performer, performer.isValid() ? 1 : 0,
                         int(chance(60)), int(chance(40)), tags,
                         chance(20) ? QVariant(QStringLiteral("marker-%1").arg(rng() % 10)) : QVariant(),
                         chance(40) ? QVariant(QStringLiteral("project-%1").arg(rng() % 30)) : QVariant(),
                         term ? QVariant(begin) : QVariant(), term ? QVariant(begin.addSecs(3600)) : QVariant(),
                         chance(20) ? QVariant(begin) : QVariant(),
                         chance(20) ? QVariant(begin.addDays(1)) : QVariant(), checkList,
                         chance(5) ? QVariant(logins[int(rng() % kUsers)]) : QVariant(),
                         chance(30) ? QVariant(QStringLiteral("Details in the attached file")) : QVariant(),
                         int(chance(80)), now })
                     .ok())
                return false;
        }
        // The chat and the attachments of a busy account: one message per task on average,
        // gathered on a third of the tasks, and one file per five tasks.
        for (int m = 0; m < tasks; ++m)
            if (!db.execute(QStringLiteral("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, "
                                           "msg, createDate) VALUES (?, ?, ?, 'Done?', ?)"),
                      { QUuid::createUuid().toString(QUuid::WithoutBraces),
                          uids[int(rng() % unsigned(std::max(1, tasks / 3))) * 3 % tasks],
                          logins[int(rng() % kUsers)], now })
                     .ok())
                return false;
        for (int f = 0; f < tasks / 5; ++f)
            if (!db.execute(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, "
                                           "creatorEmail, fileName) VALUES (?, ?, ?, ?, 'report.pdf')"),
                      { QUuid::createUuid().toString(QUuid::WithoutBraces),
                          uids[int(rng() % unsigned(tasks))],
                          QUuid::createUuid().toString(QUuid::WithoutBraces),
                          logins[int(rng() % kUsers)] })
                     .ok())
                return false;
        return true;
    });
    if (!filled)
        qFatal("account not filled");
    return a;
}

void LoadTaskCache(benchmark::State &state)
{
    const int tasks = int(state.range(0));
    Log::setLevel(Log::Level::Warning);
    Account &a = account(tasks);
    SDUserDefaults settings(QString(), nullptr, a.clock);
    NotificationCenter center;
    const QString sql = TasksCache::loadTasksSql();
    const QVariantList args = TasksCache::loadTasksArgs(TasksCache(a.queue.get(), a.clock, settings,
        center).startOfToday());

    struct Took
    {
        double wall;
        double cpu;
    };
    const auto measure = [](const auto &work) {
        const double cpu = threadCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        work();
        return Took { seconds(std::chrono::steady_clock::now() - started), threadCpuSeconds() - cpu };
    };
    // Every SELECT the loader runs, stepped with nothing built: the users, the tasks with
    // messages and with files, the tasks.
    const auto floor = [&] {
        return measure([&] {
            const Result<void> r = a.queue->sync([&](Database &db) -> Result<void> {
                for (const char *each : { "select * from users",
                         "select DISTINCT taskUid from TaskMessages",
                         "select DISTINCT taskUid from TaskFiles" })
                    if (Result<void> step = db.forEach(QLatin1String(each), {}, nullptr); !step.ok())
                        return step;
                return db.forEach(sql, args, nullptr);
            });
            if (!r.ok())
                qFatal("floor query failed");
        });
    };
    floor(); // warm the page cache

    Took floorSum {};
    Took loadSum {};
    Took first {};
    Took firstFloor {};
    double bytesPerNode = 0;
    for (auto _ : state) {
        const Took f = floor();
        floorSum.wall += f.wall;
        floorSum.cpu += f.cpu;
        auto cache = std::make_unique<TasksCache>(a.queue.get(), a.clock, settings, center);
        const size_t before = heapInUse();
        const Took l = measure([&] {
            if (!cache->downloadAllTasksFromDB())
                state.SkipWithError("load failed");
        });
        loadSum.wall += l.wall;
        loadSum.cpu += l.cpu;
        if (first.wall == 0) {
            first = l;
            firstFloor = f;
        }
        state.SetIterationTime(l.wall);
        SDChangingList::waitForNavigatorPosts();
        if (cache->taskCount() != tasks)
            state.SkipWithError("not every task was loaded");
        bytesPerNode = double(heapInUse() - before) / tasks;
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floorSum.wall / n * 1e3;
    state.counters["load_ms"] = loadSum.wall / n * 1e3;
    state.counters["x_floor"] = loadSum.wall / floorSum.wall;
    state.counters["floor_cpu_ms"] = floorSum.cpu / n * 1e3;
    state.counters["load_cpu_ms"] = loadSum.cpu / n * 1e3;
    state.counters["x_floor_cpu"] = loadSum.cpu / floorSum.cpu;
    state.counters["first_load_ms"] = first.wall * 1e3;
    state.counters["first_floor_ms"] = firstFloor.wall * 1e3;
    state.counters["first_x_floor"] = first.wall / firstFloor.wall;
    if (n > 1)
        state.counters["later_x_floor"] = (loadSum.wall - first.wall) / (floorSum.wall - firstFloor.wall);
    state.counters["fresh_ms_per_mb"] = freshMemoryMsPerMb();
    state.counters["bytes_per_node"] = bytesPerNode;
}

} // namespace

BENCHMARK(LoadTaskCache)->Arg(10000)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
