// Writing the fixture account: 10,000 and 100,000 tasks (with everything else the generator
// adds) into a fresh database in one transaction. The floor is the same number of bare task rows
// (the few columns every task needs, bound) inserted in one transaction into another fresh database; the counter
// x_floor is their ratio. The generator goes through every record's own insert, so a ratio near
// the number of columns it fills is expected; a jump means a per-row cost crept in.

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Fixture/FixtureAccount.h"

#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velmora;

namespace {

std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir, const QString &name)
{
    auto queue = DbQueue::open(dir.filePath(name)).value();
    if (!DatabaseSetup::prepare(*queue).ok())
        qFatal("database not prepared");
    return queue;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void SeedFixtureAccount(benchmark::State &state)
{
    const int tasks = int(state.range(0));
    Log::setLevel(Log::Level::Warning);
    double floorSum = 0;
    double seedSum = 0;
    int run = 0;
    for (auto _ : state) {
        test::TempDir dir;
        auto floorQueue = freshDatabase(dir, QStringLiteral("floor.sqlite"));
        auto queue = freshDatabase(dir, QStringLiteral("db.sqlite"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto floorStarted = std::chrono::steady_clock::now();
        const bool floored = floorQueue->inTransaction([&](Database &db) {
            for (int i = 0; i < tasks; ++i)
                if (!db.execute(QStringLiteral("insert into Tasks (uid, name, name_lc, customerEmail, "
                                               "markerUid, createTime) values (?, ?, ?, ?, ?, ?)"),
                         { QStringLiteral("T%1").arg(i), QStringLiteral("Prepare the quarterly report"),
                             QStringLiteral("prepare the quarterly report"),
                             QStringLiteral("demo@velmora.example"), QStringLiteral("default"), now })
                         .ok())
                    return false;
            return true;
        });
        if (!floored)
            state.SkipWithError("floor insert failed");
        floorSum += seconds(std::chrono::steady_clock::now() - floorStarted);
        ++run;

        FixtureAccount::Options options;
        options.taskCount = tasks;
        const auto started = std::chrono::steady_clock::now();
        if (!FixtureAccount::seed(*queue, options).ok())
            state.SkipWithError("seed failed");
        const double took = seconds(std::chrono::steady_clock::now() - started);
        seedSum += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floorSum / run * 1e3;
    state.counters["x_floor"] = floorSum > 0 ? seedSum / floorSum : 0;
}

} // namespace

BENCHMARK(SeedFixtureAccount)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
