// The start's read-through of the database (DatabaseRepair::readEveryTree, run before the first
// window on every launch) on an account of 100,000 tasks shaped as the fixture account shapes
// them, beside two floors: the walk the read-through once was (a count of every table and index:
// every page read, no row decoded, so a damaged record passed it) and the task cache's load
// SELECT stepped to its end (what the launch reads right after). Each is measured on a
// connection of its own opened as the launch opens one (an empty page cache; the system's file
// cache warm from the rounds before), in alternated order, so a busy spell of a shared machine
// falls on every series.
//
// Printed: medians of the rounds with their spread, the read-through's ratio to the count walk
// and its share of the read-through plus the cache load. Target: the read-through within 5x of
// the count walk (it visits every cell and reads every record's header, which the count skips,
// then walks every page once more through SQLite's page statistics to find one reached twice: an
// overflow chain that loops, which SQLite itself reads without an error; SQLite's quick check,
// which also decodes every NOT NULL column but misses such a loop, measured 5-6x).
// VELMORA_BENCH_TASKS (100000) and VELMORA_BENCH_ROUNDS (7) change the account and the rounds.

#include "BenchAccount.h"
#include "Rounds.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"

#include "support/TempDir.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace velmora;
using bench::Series;

namespace {

// The walk the read-through was: each tree counted, which reads its pages but no row.
Result<void> countEveryTree(Database &db)
{
    const Result<Rows> trees = db.fetchAll(QStringLiteral(
        "select type, name, tbl_name from sqlite_master where type in ('table', 'index') "
        "and rootpage > 0"));
    if (!trees.ok())
        return trees.error();
    for (const Row &tree : *trees) {
        const QString name = tree.text(QStringLiteral("name"));
        const QString sql = tree.text(QStringLiteral("type")) == QLatin1String("table")
            ? QStringLiteral("select count(*) from %1 not indexed").arg(quoteIdentifier(name))
            : QStringLiteral("select count(*) from %1 indexed by %2")
                  .arg(quoteIdentifier(tree.text(QStringLiteral("tbl_name"))),
                      quoteIdentifier(name));
        if (const Result<QVariant> counted = db.fetchValue(sql); !counted.ok())
            return counted.error();
    }
    return {};
}

// Milliseconds `work` takes on a connection opened for it, as the launch opens its own.
double onFreshConnection(const QString &path, const std::function<Result<void>(Database &)> &work)
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok())
        qFatal("%s", qPrintable(opened.error().detail));
    QElapsedTimer timer;
    timer.start();
    const Result<void> done = (*opened)->sync(work);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!done.ok())
        qFatal("%s", qPrintable(done.error().detail));
    return ms;
}

} // namespace

int main()
{
    Log::setLevel(Log::Level::Warning);
    const int tasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
        ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
        : 100000;
    const int rounds = bench::rounds(7);

    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    qint64 fileBytes = 0;
    {
        std::unique_ptr<DbQueue> queue = bench::openPreparedDatabase(dir);
        FixtureAccount::Options options;
        options.taskCount = tasks;
        static_cast<void>(bench::seedAccount(*queue, options));
        // As a quit leaves it: everything in the file, the log emptied.
        static_cast<void>(queue->sync([](Database &db) {
            return db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }));
        fileBytes = QFileInfo(path).size();
    }

    const QString loadSql = TasksCache::loadTasksSql();
    const QVariantList loadArgs = TasksCache::loadTasksArgs(QDateTime::currentDateTimeUtc());
    const auto readThrough = [](Database &db) { return DatabaseRepair::readEveryTree(db); };
    const auto countWalk = [](Database &db) { return countEveryTree(db); };
    const auto cacheLoad
        = [&](Database &db) { return db.forEach(loadSql, loadArgs, nullptr); };

    // One unmeasured pass of each, so the first round does not pay the file's first read alone.
    onFreshConnection(path, readThrough);
    onFreshConnection(path, countWalk);
    onFreshConnection(path, cacheLoad);

    Series program, counted, loaded, ratio, share;
    for (int round = 0; round < rounds; ++round) {
        double r = 0;
        double c = 0;
        double l = 0;
        if (round % 2 == 0) {
            r = onFreshConnection(path, readThrough);
            c = onFreshConnection(path, countWalk);
            l = onFreshConnection(path, cacheLoad);
        } else {
            l = onFreshConnection(path, cacheLoad);
            c = onFreshConnection(path, countWalk);
            r = onFreshConnection(path, readThrough);
        }
        program.add(r);
        counted.add(c);
        loaded.add(l);
        ratio.add(r / c);
        share.add(r / (r + l));
    }

    std::printf("\n%d tasks, file %.1f MB, %d alternated rounds\n", tasks,
        double(fileBytes) / 1e6, rounds);
    program.print("read-through at start (DatabaseRepair::readEveryTree)");
    counted.print("floor: count of every table and index");
    loaded.print("task cache's load SELECT stepped (read next)");
    bench::printRatio("ratio to the count walk", program, counted, ratio, 5);
    std::printf("  %-58s %.2f\n", "share of read-through + cache load", share.median());
    return 0;
}
