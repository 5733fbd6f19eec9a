// Two task operations that must stay fast however much the account holds:
// - completing a daily task whose term is ten years old (the next occurrence, its database
//   transaction included) must not walk the missed occurrences one by one;
// - deleting a task with a large subtree must cost in proportion to the subtree, though the
//   subtree is found in the database (the schema has no index on parentUid).

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace velmora;

namespace {

const QString kMe = QStringLiteral("me@velmora.test");

QDateTime utc(int y, int mo, int d, int h = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc());
}

// A fresh database, data folder, signed-in settings and clock.
struct World
{
    World()
    {
        Log::setLevel(Log::Level::Warning);
        queue = std::move(DbQueue::open(dir.filePath(QStringLiteral("db.sqlite"))).value());
        if (!DatabaseSetup::prepare(*queue).ok())
            std::abort();
        QDir().mkpath(dir.filePath(QStringLiteral("VIDO")));
        folder = std::make_unique<DataFolder>(dir.filePath(QStringLiteral("VIDO")));
        SDUserDefaults::setShared(&settings);
        settings.setLogin(kMe);
    }
    ~World() { SDUserDefaults::setShared(nullptr); }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DataFolder> folder;
    SDUserDefaults settings { QString(), nullptr };
    test::FakeClock clock { utc(2024, 3, 13, 12) };
    TaskServices services { clock };
    TaskServices::Scoped scoped { services };
};

// Completing a daily task `state.range(0)` years behind: the moved term, the kept copy and the
// subtasks' move, in one transaction.
void NextOccurrenceOfAnOverdueDailyTask(benchmark::State &state)
{
    World world;
    SDSeriesDTO daily;
    daily.setAfterCount(1, VLTaskSeriesAfterType::EveryDay);
    Task task(QStringLiteral("DAILY"), QStringLiteral("Every day"), kMe);
    task.setSeriesDto(daily);
    if (!world.queue->sync([&](Database &db) { return task.insert(db); }).ok())
        std::abort();
    const int years = int(state.range(0));
    for (auto _ : state) {
        task.setTerm(utc(2024 - years, 3, 12, 9), utc(2024 - years, 3, 12, 10));
        task.setStatus(TASK_STATUS::COMPLETED);
        if (!task.createNextSeriesTask(*world.queue, *world.folder)) {
            state.SkipWithError("no next occurrence");
            break;
        }
    }
    state.counters["years behind"] = years;
}
BENCHMARK(NextOccurrenceOfAnOverdueDailyTask)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

// Stores a root with `size` tasks below it on three levels, beside as many unrelated tasks.
void storeSubtree(Database &db, int size)
{
    const QString sql = QStringLiteral(
        "insert into Tasks (uid, name, name_lc, customerEmail, customerIsCurrentUser, "
        "createTime, parentUid) values (?, 'n', 'n', ?, 1, ?, ?)");
    const QDateTime created = utc(2024, 1, 1);
    const auto add = [&](const QString &uid, const QVariant &parent) {
        if (!db.execute(sql, { uid, kMe, created, parent }).ok())
            std::abort();
    };
    add(QStringLiteral("ROOT"), QVariant());
    const int children = std::max(1, int(std::sqrt(double(size))));
    for (int c = 0; c < children; ++c)
        add(QStringLiteral("C%1").arg(c), QStringLiteral("ROOT"));
    for (int g = 0; g < size - children; ++g)
        add(QStringLiteral("G%1").arg(g), QStringLiteral("C%1").arg(g % children));
    for (int o = 0; o < size; ++o)
        add(QStringLiteral("OTHER%1").arg(o), QVariant());
}

void DeleteASubtree(benchmark::State &state)
{
    World world;
    const int size = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        (void)world.queue->sync([&](Database &db) {
            return db.transaction([&](Database &tx) {
                for (const char *table : { "Tasks", "TaskRem" })
                    (void)tx.execute(QStringLiteral("delete from ") + QLatin1String(table));
                storeSubtree(tx, size);
                return true;
            });
        });
        state.ResumeTiming();
        if (!Task::removeTaskAndOtherData(
                *world.queue, *world.folder, { QStringLiteral("ROOT") }, false)) {
            state.SkipWithError("deletion failed");
            break;
        }
    }
    state.SetComplexityN(size);
}
BENCHMARK(DeleteASubtree)
    ->Arg(2500)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
