// The start's read-through of the database (DatabaseRepair::readEveryTree, run before the first
// window on every launch) on an account of 100,000 tasks shaped as the fixture account shapes
// them, beside two floors: the walk the read-through once was (a count of every table and index:
// every page read, no row decoded, so a damaged record passed it) and the task cache's load
// SELECT stepped to its end (what the launch reads right after). Each is measured on a
// connection of its own opened as the launch opens one (an empty page cache), in alternated
// order, so a busy spell of a shared machine falls on every series: warm (the system's file
// cache holding the file from the rounds before, as at a relaunch) and cold (the file dropped
// from the system's cache before the read, as at the first launch after a boot, as far as the
// machine lets a program drop it).
//
// Then the same file crafted where SQLite walks pages once per link (interior pages of the task
// table whose links all name one other interior page: two sharing one child, and three in a
// chain), each read through until it ends: the first within its bound, the chain by running out
// of it (a walk of days without it).
//
// Printed: medians of the rounds with their spread, the read-through's ratio to the count walk
// warm and cold, its share of the read-through plus the cache load, the steps and processor time
// it took of its bound, how long the judgement of the file's schema that comes before it takes,
// and how long each crafted file took to be found damaged. Target: the read-through within
// 5x of the count walk (it visits every cell and reads every record's header, which the count
// skips, then walks every page once more through SQLite's page statistics to find one reached
// twice: an overflow chain that loops, which SQLite itself reads without an error; SQLite's quick
// check, which also decodes every NOT NULL column but misses such a loop, measured 5-6x).
// VELMORA_BENCH_TASKS (100000) and VELMORA_BENCH_ROUNDS (7) change the account and the rounds.

#include "BenchAccount.h"
#include "Rounds.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/TaskCache/TasksCache.h"
#include "Fixture/FixtureAccount.h"

#include "support/CraftedFile.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

// Drops the file at `path` from the system's file cache, as far as this process may: its pages
// written out first, then let go.
void dropFromFileCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const int fd = file.handle();
    static_cast<void>(::fdatasync(fd)); // nothing of ours is dirty; a clean page is dropped
    static_cast<void>(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
}

// Milliseconds the start's judgement of the file's schema takes before the read-through: its
// size counted from its pages before SQLite reads it, then its objects compared with the
// program's on a connection opened as the launch opens one.
double judgementOf(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    DbQueue::Config config;
    config.beforeFirstRead = [&path](const std::function<QByteArray(qint64, int)> &readFile) {
        return DatabaseSetup::checkSchemaSize(readFile, path + QStringLiteral("-wal"));
    };
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path, config);
    if (!opened.ok())
        qFatal("%s", qPrintable(opened.error().detail));
    const Result<void> judged
        = (*opened)->sync([](Database &db) { return DatabaseSetup::checkBeforeMigrations(db); });
    if (!judged.ok())
        qFatal("%s", qPrintable(judged.error().detail));
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds the read-through of the file at `path` takes to end, and how it ended.
double readThroughOf(const QString &path, QString &ending)
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok()) {
        ending = opened.error().detail;
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    const Result<void> read
        = (*opened)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ending = read.ok() ? QStringLiteral("read through") : read.error().detail;
    (*opened)->leaveFilesAsTheyAre();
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

    // One unmeasured pass of each, so the first round does not pay the file's first read alone
    // (and the program's own schema, made once per process, is made).
    judgementOf(path);
    onFreshConnection(path, readThrough);
    onFreshConnection(path, countWalk);
    onFreshConnection(path, cacheLoad);
    DatabaseRepair::ReadThroughFigures figures;
    onFreshConnection(
        path, [&](Database &db) { return DatabaseRepair::readEveryTree(db, &figures); });

    const auto cold = [&](const std::function<Result<void>(Database &)> &work) {
        dropFromFileCache(path);
        return onFreshConnection(path, work);
    };
    Series program, counted, loaded, ratio, share, programCold, countedCold, ratioCold, judged;
    for (int round = 0; round < rounds; ++round) {
        double r = 0;
        double c = 0;
        double l = 0;
        double rc = 0;
        double cc = 0;
        if (round % 2 == 0) {
            r = onFreshConnection(path, readThrough);
            c = onFreshConnection(path, countWalk);
            l = onFreshConnection(path, cacheLoad);
            rc = cold(readThrough);
            cc = cold(countWalk);
        } else {
            cc = cold(countWalk);
            rc = cold(readThrough);
            l = onFreshConnection(path, cacheLoad);
            c = onFreshConnection(path, countWalk);
            r = onFreshConnection(path, readThrough);
        }
        judged.add(judgementOf(path));
        program.add(r);
        counted.add(c);
        loaded.add(l);
        ratio.add(r / c);
        share.add(r / (r + l));
        programCold.add(rc);
        countedCold.add(cc);
        ratioCold.add(rc / cc);
    }

    // The crafted files: the task table's middle level of interior pages relinked.
    const qint64 taskRoot = [&] {
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
        return opened.ok()
            ? (*opened)
                  ->sync([](Database &db) {
                      return db.fetchValue(QStringLiteral(
                          "select rootpage from sqlite_master where name = 'Tasks'"));
                  })
                  .valueOr(QVariant())
                  .toLongLong()
            : 0;
    }();
    struct Crafted
    {
        const char *name;
        QList<QPair<int, int>> links;
        double ms = 0;
        QString ending;
    };
    std::vector<Crafted> crafted {
        { "two interior pages sharing one child", { { 0, 1 }, { 2, 1 } }, 0, {} },
        { "three interior pages linking down a chain", { { 0, 1 }, { 1, 2 }, { 2, 3 } }, 0, {} },
    };
    for (Crafted &c : crafted) {
        const QString copy = dir.filePath(QStringLiteral("crafted.sqlite"));
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-wal"));
        QFile::remove(copy + QStringLiteral("-shm"));
        if (!QFile::copy(path, copy))
            qFatal("the file cannot be copied");
        {
            test::CraftedFile file(copy);
            const QList<quint32> middle = file.children(taskRoot);
            bool made = middle.size() >= 4;
            for (const auto &[from, to] : c.links)
                made = made && file.isInterior(middle[from]) && file.isInterior(middle[to])
                    && file.linkAllTo(middle[from], middle[to]);
            if (!made)
                qFatal("the task table's tree has no middle level of four interior pages");
        }
        c.ms = readThroughOf(copy, c.ending);
    }

    std::printf("\n%d tasks, file %.1f MB, %d alternated rounds\n", tasks,
        double(fileBytes) / 1e6, rounds);
    program.print("read-through at start, warm (DatabaseRepair::readEveryTree)");
    counted.print("floor: count of every table and index, warm");
    loaded.print("task cache's load SELECT stepped (read next), warm");
    programCold.print("read-through at start, cold");
    countedCold.print("floor: count of every table and index, cold");
    judged.print("schema judged before it (its size, then its objects), warm");
    bench::printRatio("ratio to the count walk, warm", program, counted, ratio, 5);
    bench::printRatio("ratio to the count walk, cold", programCold, countedCold, ratioCold, 5);
    std::printf("  %-58s %.2f\n", "share of read-through + cache load (warm)", share.median());
    std::printf("  %-58s %lld of %lld page reads, %lld of %lld steps, %lld of %lld ms of "
                "work, for %lld pages\n",
        "the read-through's bound", static_cast<long long>(figures.fetches),
        static_cast<long long>(figures.fetchBudget), static_cast<long long>(figures.steps),
        static_cast<long long>(figures.stepBudget), static_cast<long long>(figures.work),
        static_cast<long long>(figures.workBudget), static_cast<long long>(figures.pages));
    for (const Crafted &c : crafted)
        std::printf("  crafted, %-49s %8.1f ms (%.1fx the sound file's warm read-through): %s\n",
            c.name, c.ms, program.median() > 0 ? c.ms / program.median() : 0.0,
            qPrintable(c.ending));
    return 0;
}
