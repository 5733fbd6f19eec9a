// A first sync as the program runs it: the change document of 100,000 tasks (every key of the
// task's wire format, about 2 KB of JSON each, shaped as servers send them: most tasks without a
// term, none with a perform time, most never started, each "not set" date under its counter)
// and a few other kinds, applied to an empty database through the program's own key maps, with
// the task cache's observer wired as StartUp wires it (every task's node built and linked while
// the document applies). The apply includes the parent-ring pass it ends with (one pass over
// every parent link on a first sync).
//
// Beside it, in the same rounds (alternated, so a busy spell of a shared machine falls on every
// series), its floor: the raw apply floor (a RapidJSON SAX parse of the file binding each task's
// values straight from the parsed bytes to one prepared INSERT through SQLite's C API, in one
// transaction) plus the cache-load floor (the task cache loader's SELECT over the applied
// database, stepped with nothing built).
//
// Then the same document again (every record unchanged: nothing may be written), beside its
// floor: a SAX parse of the file doing nothing with the values plus one SELECT of every stored
// task counter stepped to its end; then the ring pass alone beside the SELECT of the links.
//
// Last, an incremental document on the loaded cache (a colleague's busy day: 100 parents
// deleted with their 900 subtasks kept, 2,000 tasks renamed, 2,000 new subtasks), beside the
// same document applied to a copy of the database without the task cache: what keeping the
// cache in step costs a sync of an account of 100,000 tasks.
// Printed: medians of the rounds with their spread, the ratios, the peak memory of the apply and
// of the re-apply.
// VELMORA_BENCH_TASKS and VELMORA_BENCH_ROUNDS override the size and the rounds.

#include "ProcessMemory.h"
#include "RawApplyFloor.h"
#include "Rounds.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Database/UnsentChangesMark.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/ParentRings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/IoDeviceReadStream.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Utils.h"

#include "support/ServerRecordSamples.h"
#include "support/NotSetDates.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

using namespace velmora;
using bench::Series;

namespace {

const int kTasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
    ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
    : 100000;
constexpr int kCards = 2000;
qint64 g_documentBytes = 0;
int g_notSetTerms = 0;

QString taskUid(int i)
{
    return QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
}

const test::TempDir &documentDir()
{
    static const test::TempDir dir;
    return dir;
}

// Written once, record by record, so the generator never holds the document either.
QString documentPath()
{
    static const QString path = [] {
        const QString p = documentDir().filePath(QStringLiteral("first-sync.json"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write("{\"str_order\":123456,\"tasks\":{\"list_add_objects\":[");
        for (int i = 0; i < kTasks; ++i) {
            QJsonObject task = test::serverTask(taskUid(i), i, QString::number(1000 + i));
            task.insert(
                QStringLiteral("Name"), QStringLiteral("Order the parts for job %1").arg(i));
            task.insert(QStringLiteral("Comment"),
                QStringLiteral("Call the supplier about order %1.").arg(i));
            task.insert(QStringLiteral("CheckList"), QStringLiteral("[]"));
            task.insert(QStringLiteral("UIDParent"), i % 10 ? taskUid(i - i % 10) : QString());
            const bool completed = task.value(QStringLiteral("Status")).toString() == QLatin1String("1");
            const test::TaskDatesNotSet notSet = test::typicalDatesNotSet(i, completed);
            g_notSetTerms += notSet.term ? 1 : 0;
            task = test::withDatesNotSet(task, notSet);
            if (i)
                file.write(",");
            file.write(QJsonDocument(task).toJson(QJsonDocument::Compact));
        }
        file.write("]},\"cards\":{\"list_add_objects\":[");
        for (int i = 0; i < kCards; ++i) {
            if (i)
                file.write(",");
            file.write(QJsonDocument(
                test::serverCard(
                    QStringLiteral("CA4D0000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                    QStringLiteral("B0A4D000-0000-4000-8000-000000000001"),
                    QString::number(500 + i)))
                           .toJson(QJsonDocument::Compact));
        }
        file.write("]},\"emps_fotos\":{\"list_need_download_objects\":[\"U1\",\"U2\"]},"
                   "\"tags\":{\"list_process_deleted\":[{\"uid\":\"T1\"}]},\"task_msgs\":{\"list_"
                   "delete_objects\":[\"M1\"]}}");
        g_documentBytes = file.size();
        return p;
    }();
    return path;
}

constexpr int kDeletedParents = 100;
constexpr int kRenamed = 2000;
constexpr int kAdded = 2000;

// The incremental document, as GetSessionChanges answers it: deleted parents (every tenth task
// heads nine subtasks), renamed tasks, new subtasks under tasks that stay.
QString incrementalPath()
{
    static const QString path = [] {
        const QString p = documentDir().filePath(QStringLiteral("incremental.json"));
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write("{\"str_order\":123457,\"tasks\":{\"list_delete_objects\":[");
        for (int i = 0; i < kDeletedParents; ++i) {
            if (i)
                file.write(",");
            file.write("\"" + taskUid(i * 10).toLatin1() + "\""); // plain ASCII: nothing to escape
        }
        file.write("],\"list_add_objects\":[");
        for (int i = 0; i < kRenamed + kAdded; ++i) {
            const bool added = i >= kRenamed;
            const int n = added ? kTasks + i : kTasks / 2 + i;
            QJsonObject task = test::serverTask(taskUid(n), n, QString::number(300000 + i));
            task.insert(QStringLiteral("Name"), QStringLiteral("Renamed job %1").arg(n));
            task.insert(QStringLiteral("usn_name"), QStringLiteral("2"));
            task.insert(QStringLiteral("CheckList"), QStringLiteral("[]"));
            // Under a task that stays (past the deleted ones), as the first document hung it.
            const int parent = added ? kTasks / 2 + (i % 1000) * 10 : n - n % 10;
            task.insert(QStringLiteral("UIDParent"), n % 10 || added ? taskUid(parent) : QString());
            if (i)
                file.write(",");
            file.write(QJsonDocument(task).toJson(QJsonDocument::Compact));
        }
        file.write("]}}");
        return p;
    }();
    return path;
}

// As the program's start leaves it: migrated, and the rows not yet sent watched (the mark's
// triggers run with every row the document writes).
std::unique_ptr<DbQueue> openDatabase(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok()
        || !(*opened)->watchUnsentChanges(std::make_unique<UnsentChangesMark>(false, nullptr)).ok())
        std::abort();
    return std::move(opened.value());
}

std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir)
{
    return openDatabase(dir.filePath(QStringLiteral("db.sqlite")));
}

// The services a task's key map asks for: the real clock and zone, a signed-in user who is
// neither author nor performer of the document's tasks.
const TaskServices &services()
{
    static const TaskServices s = [] {
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return std::optional<QString>(QStringLiteral("me@example.com")); };
        return TaskServices(Clock::system(), nullptr, hooks);
    }();
    return s;
}

// The run's change collector in the program's place, at the cost of a counter: what the
// document wrote.
class CountingObserver : public ChangeApplyObserver
{
public:
    void recordWritten(
        const SDRecord::Meta &, qint64, const QString &, const QVariantMap &) override
    {
        ++written;
    }
    qint64 written = 0;
};

// Nothing done with the values: what reading the document costs at the least.
struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler>
{ };

bool parseOnly(const QString &path)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    static char buffer[1 << 16];
    rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
    NullHandler handler;
    rapidjson::Reader reader;
    const bool ok = !reader.Parse(stream, handler).IsError();
    std::fclose(file);
    return ok;
}

// One SELECT of the stored task counters (the record's and every field's), every value read.
qint64 selectCounters(sqlite3 *db)
{
    QStringList columns { QStringLiteral("uid"), QStringLiteral("usn") };
    for (const SDRecord::Column &c : Task::meta().columns())
        if (c.name.endsWith(QLatin1String("Usn")))
            columns << c.name;
    const QByteArray sql
        = (QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" from Tasks"))
              .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    qint64 rows = 0;
    qint64 sum = 0;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += sqlite3_column_bytes(stmt, 0);
        for (int i = 1; i < n; ++i)
            sum += sqlite3_column_int64(stmt, i);
        ++rows;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The floor of the ring pass: every stored parent link read, both texts touched.
qint64 selectLinks(sqlite3 *db)
{
    const QByteArray sql = QByteArrayLiteral(
        "select uid, parentUid from Tasks where parentUid is not null and parentUid <> ''");
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return -1;
    qint64 rows = 0;
    qint64 sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += sqlite3_column_bytes(stmt, 0) + sqlite3_column_bytes(stmt, 1);
        sum += *static_cast<const unsigned char *>(sqlite3_column_text(stmt, 1));
        ++rows;
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
    return rows;
}

// The task cache over one database, its observer wired as StartUp wires the shared one.
struct WiredCache
{
    explicit WiredCache(DbQueue &queue)
        : settings(QString(), nullptr)
        , cache(&queue, Clock::system(), settings, center)
        , observer(&cache)
    { }
    SDUserDefaults settings;
    NotificationCenter center;
    TasksCache cache;
    TaskCacheApplyObserver observer;
};

struct Applied
{
    double wallMs = 0;
    double processCpuMs = 0;
    qint64 written = 0;
    bool ok = false;
};

// `wired` null: no task cache is kept.
Applied applyDocument(DbQueue &queue, WiredCache *wired, const QString &path = documentPath(),
    const QString &action = QStringLiteral("ProcessAll"))
{
    CountingObserver run;
    SDJSONParser2::Environment env;
    env.queue = &queue;
    env.entities = &ChangeDocumentEntities::standard();
    env.taskCache = wired ? &wired->observer : nullptr;
    Applied a;
    QElapsedTimer timer;
    timer.start();
    const double cpu = bench::processCpuMs();
    const Result<ResultJSONData> r
        = SDJSONParser2(env, &run).applyBatchFile(path, { action, nullptr });
    a.wallMs = double(timer.nsecsElapsed()) / 1e6;
    a.processCpuMs = bench::processCpuMs() - cpu;
    a.written = run.written;
    a.ok = r.ok();
    return a;
}

// The floor of the cache load: the loader's own SELECT stepped to its end, nothing built.
double cacheLoadFloorMs(DbQueue &queue)
{
    const QString sql = TasksCache::loadTasksSql();
    const QVariantList args = TasksCache::loadTasksArgs(QDateTime::currentDateTimeUtc());
    QElapsedTimer timer;
    timer.start();
    const Result<void> r = queue.sync([&](Database &db) { return db.forEach(sql, args, nullptr); });
    if (!r.ok())
        std::abort();
    return double(timer.nsecsElapsed()) / 1e6;
}

double rawFloorMs()
{
    const std::optional<double> ms = bench::rawApplyFloorMs(documentPath(), kTasks);
    if (!ms) {
        std::fprintf(stderr, "the raw floor did not insert every task\n");
        std::exit(1);
    }
    return *ms;
}

} // namespace

int main()
{
    Log::setLevel(Log::Level::Warning);
    const TaskServices::Scoped scoped(services());
    const QString path = documentPath();
    const int rounds = bench::rounds(5);

    Series apply, applyCpu, rawFloor, loadFloor, applyFloor, applyRatio;
    Series echo, parseFloor, countersFloor, echoFloor, echoRatio;
    Series ringPass, ringFloor, ringRatio;
    Series incremental, incrementalFloor, incrementalRatio;
    int incrementalNodes = 0;
    qint64 peakGrowthKb = 0;
    qint64 echoPeakGrowthKb = 0;
    qint64 echoWritten = -1;
    for (int round = 0; round < rounds; ++round) {
        // The floor first in even rounds, the apply first in odd ones.
        double raw = 0;
        if (round % 2 == 0)
            raw = rawFloorMs();

        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        WiredCache wired(*queue);
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        const Applied first = applyDocument(*queue, &wired);
        peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
        SDChangingList::waitForNavigatorPosts();
        if (!first.ok || first.written != kTasks + kCards || wired.cache.taskCount() != kTasks) {
            std::fprintf(stderr, "the document was not applied whole (%lld written, %d cached)\n",
                first.written, wired.cache.taskCount());
            return 1;
        }
        if (round % 2 == 1)
            raw = rawFloorMs();
        const double load = cacheLoadFloorMs(*queue);
        apply.add(first.wallMs);
        applyCpu.add(first.processCpuMs);
        rawFloor.add(raw);
        loadFloor.add(load);
        applyFloor.add(raw + load);
        applyRatio.add(first.wallMs / (raw + load));

        // The same document again, and its floor, alternated likewise.
        const auto echoFloorMs = [&] {
            QElapsedTimer t;
            t.start();
            if (!parseOnly(path))
                std::abort();
            const double parse = double(t.nsecsElapsed()) / 1e6;
            t.start();
            const qint64 counted = queue->sync([&](Database &db) { return selectCounters(db.handle()); });
            const double counters = double(t.nsecsElapsed()) / 1e6;
            if (counted != kTasks)
                std::abort();
            parseFloor.add(parse);
            countersFloor.add(counters);
            return parse + counters;
        };
        double floorOfEcho = round % 2 == 0 ? echoFloorMs() : 0;
        resetPeak();
        const qint64 beforeEcho = statusKb("VmRSS:");
        const Applied again = applyDocument(*queue, &wired);
        echoPeakGrowthKb = std::max(echoPeakGrowthKb, statusKb("VmHWM:") - beforeEcho);
        if (!again.ok) {
            std::fprintf(stderr, "the document was not applied again\n");
            return 1;
        }
        echoWritten = std::max(echoWritten, again.written);
        if (round % 2 == 1)
            floorOfEcho = echoFloorMs();
        echo.add(again.wallMs);
        echoFloor.add(floorOfEcho);
        echoRatio.add(again.wallMs / floorOfEcho);

        // The parent-ring pass alone (part of the first apply above), beside its floor.
        QElapsedTimer t;
        t.start();
        const Result<std::vector<ParentRings::Broken>> pass = queue->sync(
            [&](Database &db) { return ParentRings::breakAll(db, Task::meta()); });
        const double passMs = double(t.nsecsElapsed()) / 1e6;
        if (!pass.ok() || !pass->empty())
            return 1;
        t.start();
        const qint64 links = queue->sync([&](Database &db) { return selectLinks(db.handle()); });
        const double linksMs = double(t.nsecsElapsed()) / 1e6;
        if (links != kTasks - kTasks / 10)
            return 1;
        ringPass.add(passMs);
        ringFloor.add(linksMs);
        ringRatio.add(passMs / linksMs);

        // The incremental document on the loaded cache, and on a copy of the database without
        // the cache, alternated likewise.
        const QString copyPath = dir.filePath(QStringLiteral("copy.sqlite"));
        const Result<void> copied = queue->sync([&](Database &db) {
            return db.execute(QStringLiteral("VACUUM INTO ?"), { copyPath });
        });
        if (!copied.ok())
            return 1;
        std::unique_ptr<DbQueue> copy = openDatabase(copyPath);
        const QString changes = incrementalPath();
        const QString action = QStringLiteral("GetSessionChanges");
        const qint64 expected = kRenamed + kAdded;
        Applied bare;
        if (round % 2 == 0)
            bare = applyDocument(*copy, nullptr, changes, action);
        const Applied kept = applyDocument(*queue, &wired, changes, action);
        if (round % 2 == 1)
            bare = applyDocument(*copy, nullptr, changes, action);
        SDChangingList::waitForNavigatorPosts();
        if (!bare.ok || !kept.ok || bare.written != expected || kept.written != expected) {
            std::fprintf(stderr,
                "the incremental document was not applied whole (%lld, %lld written)\n",
                bare.written, kept.written);
            return 1;
        }
        incrementalNodes = wired.cache.taskCount();
        incremental.add(kept.wallMs);
        incrementalFloor.add(bare.wallMs);
        incrementalRatio.add(kept.wallMs / bare.wallMs);
    }

    std::printf("\n%d tasks (%d without a term) + %d cards, document %.1f MB, %d alternated rounds\n",
        kTasks, g_notSetTerms, kCards, double(g_documentBytes) / 1e6, rounds);
    std::printf("first-sync apply, the task cache's observer wired (parent-ring pass included):\n");
    apply.print("apply with the cache observer (wall)");
    applyCpu.print("  process CPU (applying thread + reader ahead)");
    rawFloor.print("raw apply floor (SAX parse + C API prepared INSERT)");
    loadFloor.print("cache-load floor (the loader's SELECT stepped)");
    applyFloor.print("floor: raw apply + cache load");
    bench::printRatio("ratio to the floor", apply, applyFloor, applyRatio, 3);
    std::printf("  peak memory growth while applying %.1f MB = %.2f x the document\n",
        double(peakGrowthKb) / 1024.0, double(peakGrowthKb) * 1024.0 / double(g_documentBytes));
    std::printf("re-apply of the unchanged document (records written: %lld, must be 0):\n",
        echoWritten);
    echo.print("re-apply with the cache observer (wall)");
    parseFloor.print("SAX parse of the file");
    countersFloor.print("SELECT of the stored task counters");
    echoFloor.print("floor: parse + counters");
    bench::printRatio("ratio to the floor", echo, echoFloor, echoRatio, 2);
    std::printf("  peak memory growth while re-applying %.1f MB = %.0f bytes per task\n",
        double(echoPeakGrowthKb) / 1024.0, double(echoPeakGrowthKb) * 1024.0 / double(kTasks));
    std::printf("parent-ring pass over %d links (inside the apply above):\n", kTasks - kTasks / 10);
    ringPass.print("ring pass");
    ringFloor.print("SELECT of the links (C API)");
    bench::printRatio("ratio to the floor", ringPass, ringFloor, ringRatio, 3);
    std::printf("incremental document on the loaded cache (%d parents deleted, %d renamed, %d "
                "added):\n",
        kDeletedParents, kRenamed, kAdded);
    incremental.print("apply with the cache observer (wall)");
    incrementalFloor.print("the same apply without a task cache");
    bench::printRatio("ratio to the floor", incremental, incrementalFloor, incrementalRatio, 1.5);
    std::printf("  task nodes after it: %d for %d rows\n", incrementalNodes,
        kTasks - kDeletedParents + kAdded);
    return echoWritten == 0 ? 0 : 1;
}
