// A first sync: the change document of 100,000 tasks (every key of the task's wire format, about
// 2 KB of JSON each) and a few other kinds, applied to an empty database through the program's
// own key maps. Printed beside floors measured in the same run on the same bytes:
//   - the raw floor: a RapidJSON SAX parse of the file that binds each task's values straight from
//     the parsed bytes to one prepared INSERT (SQLite's C API), in one transaction;
//   - the layered floor: the same parse turning values into QVariants and one INSERT per row
//     through our database layer (the floor this benchmark used first; kept for comparison).
// Then the same document applied again (every record found unchanged, nothing written), beside
// its own floor: a SAX parse of the file that does nothing with the values, plus one SELECT of
// every stored task counter stepped to its end. Then the parent-ring check the apply ends with,
// alone: the pass over every parent link (which the first sync runs once), beside its floor, the
// SELECT of the links stepped to its end with SQLite's C API; and the walks up from re-parented
// records that a small document or a move runs instead. Also the peak memory of the applier against the
// document's size.

#include "ProcessMemory.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/ParentRings.h"
#include "Core/Utils/Utils.h"
#include "Core/Sync/IoDeviceReadStream.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/StandInKeyMaps.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>

using namespace velmora;

namespace {

// VELMORA_BENCH_TASKS overrides the count (for profiling runs).
const int kTasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
    ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
    : 100000;
constexpr int kCards = 2000;

double g_applyMs = 0;
double g_floorMs = 0;
double g_applyCpuMs = 0;
// CPU time of the whole process during the apply: the applying thread plus the worker that reads
// records ahead of it.
double g_applyProcessCpuMs = 0;
double g_floorCpuMs = 0;
double g_echoMs = 0;
double g_rawFloorMs = 0;
double g_rawFloorCpuMs = 0;
double g_parseMs = 0;
double g_countersMs = 0;
double g_echoCpuMs = 0;
double g_parseCpuMs = 0;
double g_countersCpuMs = 0;
double g_ringPassMs = 0;
double g_ringFloorMs = 0;
double g_ringPassCpuMs = 0;
double g_ringFloorCpuMs = 0;
double g_ringWalksMs = 0;
constexpr int kWalks = ParentRings::kWalkLimit;
qint64 g_peakGrowthKb = 0;
qint64 g_documentBytes = 0;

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

std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir)
{
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        std::abort();
    return std::move(opened.value());
}

// The program's own key maps, as a sync applies them.
const ChangeDocumentEntities &entities()
{
    return ChangeDocumentEntities::standard();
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

// What the task cache would be told, at the cost of a counter.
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

qint64 cpuNanos(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of this thread: less disturbed than the wall clock on a busy machine.
qint64 threadCpuNanos()
{
    return cpuNanos(CLOCK_THREAD_CPUTIME_ID);
}

qint64 processCpuNanos()
{
    return cpuNanos(CLOCK_PROCESS_CPUTIME_ID);
}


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

void BM_ApplyFirstSync(benchmark::State &state)
{
    const QString path = documentPath();
    TaskServices::Scoped scoped(services());
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        CountingObserver cache;
        SDJSONParser2::Environment env;
        env.queue = queue.get();
        env.entities = &entities();
        env.taskCache = &cache;

        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanos();
        const qint64 processCpuStart = processCpuNanos();
        Result<ResultJSONData> r
            = SDJSONParser2(env).applyBatchFile(path, { QStringLiteral("ProcessAll"), nullptr });
        const qint64 nanos = timer.nsecsElapsed();
        const double cpuMs = double(threadCpuNanos() - cpuStart) / 1e6;
        g_applyCpuMs = g_applyCpuMs == 0 ? cpuMs : std::min(g_applyCpuMs, cpuMs);
        const double processCpuMs = double(processCpuNanos() - processCpuStart) / 1e6;
        g_applyProcessCpuMs
            = g_applyProcessCpuMs == 0 ? processCpuMs : std::min(g_applyProcessCpuMs, processCpuMs);
        const qint64 growth = statusKb("VmHWM:") - before;
        if (!r.ok() || cache.written != kTasks + kCards) {
            state.SkipWithError("the document was not applied whole");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
        const double ms = double(nanos) / 1e6;
        g_applyMs = g_applyMs == 0 ? ms : std::min(g_applyMs, ms);
        g_peakGrowthKb = std::max(g_peakGrowthKb, growth);

        // The same document again: every record is read and found unchanged.
        const auto keepLeast = [](double &best, double value) {
            best = best == 0 ? value : std::min(best, value);
        };
        timer.start();
        qint64 cpu = threadCpuNanos();
        r = SDJSONParser2(env).applyBatchFile(path, { QStringLiteral("ProcessAll"), nullptr });
        keepLeast(g_echoCpuMs, double(threadCpuNanos() - cpu) / 1e6);
        const double echo = double(timer.nsecsElapsed()) / 1e6;
        if (!r.ok()) {
            state.SkipWithError("the document was not applied again");
            return;
        }
        g_echoMs = g_echoMs == 0 ? echo : std::min(g_echoMs, echo);

        // The echo's floor: the bytes read once, the stored counters read once.
        timer.start();
        cpu = threadCpuNanos();
        if (!parseOnly(path)) {
            state.SkipWithError("the parse floor failed");
            return;
        }
        keepLeast(g_parseCpuMs, double(threadCpuNanos() - cpu) / 1e6);
        const double parse = double(timer.nsecsElapsed()) / 1e6;
        g_parseMs = g_parseMs == 0 ? parse : std::min(g_parseMs, parse);
        qint64 counted = 0;
        timer.start();
        queue->sync([&](Database &db) {
            const qint64 started = threadCpuNanos();
            counted = selectCounters(db.handle());
            keepLeast(g_countersCpuMs, double(threadCpuNanos() - started) / 1e6);
        });
        const double counters = double(timer.nsecsElapsed()) / 1e6;
        if (counted != kTasks) {
            state.SkipWithError("the counter SELECT did not read every task");
            return;
        }
        g_countersMs = g_countersMs == 0 ? counters : std::min(g_countersMs, counters);

        // The parent-ring check alone, over the 90,000 links of the stored tasks (none rings).
        timer.start();
        const Result<std::vector<ParentRings::Broken>> pass = queue->sync([&](Database &db) {
            const qint64 started = threadCpuNanos();
            Result<std::vector<ParentRings::Broken>> r = ParentRings::breakAll(db, Task::meta());
            keepLeast(g_ringPassCpuMs, double(threadCpuNanos() - started) / 1e6);
            return r;
        });
        keepLeast(g_ringPassMs, double(timer.nsecsElapsed()) / 1e6);
        if (!pass.ok() || !pass->empty()) {
            state.SkipWithError("the ring pass failed or cut a link");
            return;
        }
        timer.start();
        const qint64 links = queue->sync([&](Database &db) {
            const qint64 started = threadCpuNanos();
            const qint64 read = selectLinks(db.handle());
            keepLeast(g_ringFloorCpuMs, double(threadCpuNanos() - started) / 1e6);
            return read;
        });
        keepLeast(g_ringFloorMs, double(timer.nsecsElapsed()) / 1e6);
        if (links != kTasks - kTasks / 10) {
            state.SkipWithError("the link SELECT did not read every link");
            return;
        }
        QStringList moved;
        for (int i = 0; moved.size() < kWalks; ++i)
            if (i % 10)
                moved << taskUid(i);
        timer.start();
        const Result<std::vector<ParentRings::Broken>> walks = queue->sync(
            [&](Database &db) { return ParentRings::breakReachedFrom(db, Task::meta(), moved); });
        keepLeast(g_ringWalksMs, double(timer.nsecsElapsed()) / 1e6);
        if (!walks.ok() || !walks->empty()) {
            state.SkipWithError("the ring walks failed or cut a link");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
    state.counters["document_MB"] = double(g_documentBytes) / 1e6;
}

// The task fields both floors bind: server key and column, as the task key map pairs them.
const std::pair<const char *, const char *> kFloorKeys[] = { { "UID", "uid" },
    { "usn", "usn" }, { "Name", "name" }, { "usn_name", "nameUsn" },
    { "Order", "orderInt" }, { "usn_order", "orderIntUsn" }, { "UIDParent", "parentUid" },
    { "usn_uid_parent", "parentUidUsn" }, { "Collapsed", "collapsed" },
    { "usn_collapsed", "collapsedUsn" }, { "Comment", "comment" },
    { "usn_comment", "commentUsn" }, { "Status", "status" }, { "usn_status", "statusUsn" },
    { "EmailCustomer", "customerEmail" }, { "EmailPerformer", "performerEmail" },
    { "usn_email_performer", "performerEmailUsn" }, { "Categories", "tagUidsStr" },
    { "usn_categories", "tagUidsStrUsn" }, { "OrderNew", "orderNew" },
    { "usn_order_new", "orderNewUsn" }, { "TermBegin", "termBegin" },
    { "TermEnd", "termEnd" }, { "usn_term", "termUsn" }, { "UidProject", "projectUid" },
    { "usn_uid_project", "projectUidUsn" }, { "UidMarker", "markerUid" },
    { "usn_uid_marker", "markerUidUsn" }, { "Readed", "isReaded" },
    { "usn_readed", "isReadedUsn" }, { "Focus", "isFocused" },
    { "usn_focus", "isFocusedUsn" }, { "PerformerReaded", "isPerformerReaded" },
    { "usn_performerreaded", "isPerformerReadedUsn" }, { "OrderCustomer", "customerOrder" },
    { "usn_customer_order", "customerOrderUsn" },
    { "TermBeginCustomer", "customerTermBegin" }, { "TermEndCustomer", "customerTermEnd" },
    { "usn_customer_term", "customerTermUsn" }, { "Contacts", "contactUids" },
    { "usn_contacts", "contactUidsUsn" }, { "CreateTime", "createTime" },
    { "usn_createtime", "createTimeUsn" }, { "PerformTime", "performTime" },
    { "usn_performtime", "performTimeUsn" }, { "CompleteTime", "completeTime" },
    { "usn_completetime", "completeTimeUsn" }, { "InWorkTime", "inWorkTime" },
    { "usn_inworktime", "inWorkTimeUsn" }, { "Time", "time" }, { "usn_time", "timeUsn" },
    { "Plan", "plan" }, { "usn_plan", "planUsn" }, { "Emails", "sharedAccess" },
    { "usn_list_members", "sharedAccessUsn" }, { "CheckList", "checkList" },
    { "usn_checklist", "checkListUsn" }, { "SeriesEnd", "seriesEnd" },
    { "usn_series", "seriesUsn" } };

// The floor: a SAX parse of the same file that turns each task object into its row values, and
// one prepared INSERT per row, in one transaction.
class FloorHandler
{
public:
    enum class Kind { Integer, Real, Date, Text };

    FloorHandler(Database &db, const SDRecord::Meta &meta)
        : m_db(db)
        , m_meta(meta)
    {
        QStringList columns;
        for (const auto &[key, column] : kFloorKeys)
            add(QByteArray(key), QLatin1String(column), columns);
        for (int i = 0; test::taskSeriesKeys()[i]; ++i)
            add(QByteArray(test::taskSeriesKeys()[i]), QLatin1String(test::taskSeriesColumns()[i]),
                columns);
        m_nameLc = int(columns.size());
        columns << QStringLiteral("name_lc") << QStringLiteral("comment_lc");
        QStringList quoted;
        for (const QString &c : columns)
            quoted << quoteIdentifier(c);
        m_sql
            = QStringLiteral("INSERT INTO Tasks (%1) VALUES (%2)")
                  .arg(quoted.join(QStringLiteral(", ")),
                      QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
        m_row.resize(columns.size());
    }

    bool failed() const { return m_failed; }
    qint64 rows() const { return m_rows; }

    bool StartObject()
    {
        ++m_depth;
        m_inTask = m_inTaskList && m_depth == 3;
        if (m_inTask)
            std::fill(m_row.begin(), m_row.end(), QVariant());
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        if (m_inTask && m_depth == 3) {
            m_inTask = false;
            m_row[m_nameLc] = m_row[m_index.value("Name")].toString().toLower();
            m_row[m_nameLc + 1] = m_row[m_index.value("Comment")].toString().toLower();
            if (!m_db.execute(m_sql, m_row).ok()) {
                m_failed = true;
                return false;
            }
            ++m_rows;
        }
        --m_depth;
        return true;
    }
    bool StartArray()
    {
        m_inTaskList = m_depth == 2 && m_lastTopKey == "tasks" && m_lastKey == "list_add_objects";
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (m_depth == 2)
            m_inTaskList = false;
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        m_lastKey = QByteArray(text, qsizetype(length));
        if (m_depth == 1)
            m_lastTopKey = m_lastKey;
        return true;
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (!m_inTask || m_depth != 3)
            return true;
        const auto it = m_index.constFind(m_lastKey);
        if (it == m_index.constEnd())
            return true;
        const QString value = QString::fromUtf8(text, qsizetype(length));
        const Kind kind = m_kinds[*it];
        if (kind == Kind::Integer)
            m_row[*it] = value.toLongLong();
        else if (kind == Kind::Real)
            m_row[*it] = value.toDouble();
        else if (kind == Kind::Date)
            m_row[*it] = Utils::serverDate(value).value_or(QDateTime());
        else
            m_row[*it] = value.isEmpty() ? QVariant() : QVariant(value);
        return true;
    }
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int) { return true; }
    bool Uint(unsigned) { return true; }
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double) { return true; }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return true; }

private:
    void add(const QByteArray &key, const QString &column, QStringList &columns)
    {
        m_index.insert(key, int(columns.size()));
        const SDRecord::Column *c = m_meta.column(column);
        const QString type = c ? c->type : QStringLiteral("TEXT");
        m_kinds.push_back(type == QLatin1String("INTEGER") || type == QLatin1String("BOOLEAN")
                ? Kind::Integer
                : type == QLatin1String("DOUBLE") ? Kind::Real
                : type == QLatin1String("DATE")   ? Kind::Date
                                                  : Kind::Text);
        columns << column;
    }

    Database &m_db;
    const SDRecord::Meta &m_meta;
    QHash<QByteArray, int> m_index;
    std::vector<Kind> m_kinds;
    QString m_sql;
    QVariantList m_row;
    int m_nameLc = 0;
    int m_depth = 0;
    bool m_inTaskList = false;
    bool m_inTask = false;
    QByteArray m_lastKey;
    QByteArray m_lastTopKey;
    bool m_failed = false;
    qint64 m_rows = 0;
};

void BM_FloorParseAndPreparedInserts(benchmark::State &state)
{
    const QString path = documentPath();
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanos();
        qint64 rows = 0;
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return Error::file(file.errorString());
            IoDeviceReadStream stream(file);
            FloorHandler handler(db, Task::meta());
            rapidjson::Reader reader;
            reader.Parse(stream, handler);
            rows = handler.rows();
            if (reader.HasParseError() || handler.failed())
                return Error::parse(QStringLiteral("floor failed"));
            return {};
        });
        const qint64 nanos = timer.nsecsElapsed();
        const double cpuMs = double(threadCpuNanos() - cpuStart) / 1e6;
        g_floorCpuMs = g_floorCpuMs == 0 ? cpuMs : std::min(g_floorCpuMs, cpuMs);
        if (!done.ok() || rows != kTasks) {
            state.SkipWithError("the floor did not insert every task");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
        const double ms = double(nanos) / 1e6;
        g_floorMs = g_floorMs == 0 ? ms : std::min(g_floorMs, ms);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The raw floor: the same columns as the layered floor, each task's values bound straight from
// the parsed bytes to one statement prepared once (SQLite's C API): texts as they are, integers
// and numbers parsed from their text, server dates rearranged into the stored UTC text
// ("dd.MM.yyyy HH:mm:ss" to "yyyy-MM-dd HH:mm:ss.000"), the two lower-case copies by byte (the
// document is ASCII).
class RawFloorHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RawFloorHandler>
{
public:
    enum class Kind { Integer, Real, Date, Text };

    RawFloorHandler(sqlite3 *db, const SDRecord::Meta &meta)
    {
        QStringList columns;
        auto add = [&](const char *key, const QString &column) {
            m_index.emplace(std::string(key), int(columns.size()) + 1);
            const SDRecord::Column *c = meta.column(column);
            const QString type = c ? c->type : QStringLiteral("TEXT");
            m_kinds.push_back(type == QLatin1String("INTEGER") || type == QLatin1String("BOOLEAN")
                    ? Kind::Integer
                    : type == QLatin1String("DOUBLE") ? Kind::Real
                    : type == QLatin1String("DATE")   ? Kind::Date
                                                      : Kind::Text);
            columns << quoteIdentifier(column);
        };
        for (const auto &[key, column] : kFloorKeys)
            add(key, QLatin1String(column));
        for (int i = 0; test::taskSeriesKeys()[i]; ++i)
            add(test::taskSeriesKeys()[i], QLatin1String(test::taskSeriesColumns()[i]));
        m_name = m_index.at("Name");
        m_comment = m_index.at("Comment");
        m_nameLc = int(columns.size()) + 1;
        columns << QStringLiteral("name_lc") << QStringLiteral("comment_lc");
        const QByteArray sql
            = QStringLiteral("INSERT INTO Tasks (%1) VALUES (%2)")
                  .arg(columns.join(QStringLiteral(", ")),
                      QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")))
                  .toUtf8();
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                &m_stmt, nullptr)
            != SQLITE_OK)
            m_failed = true;
    }
    ~RawFloorHandler() { sqlite3_finalize(m_stmt); }

    bool failed() const { return m_failed; }
    qint64 rows() const { return m_rows; }

    bool StartObject()
    {
        ++m_depth;
        m_inTask = m_inTaskList && m_depth == 3;
        if (m_inTask)
            sqlite3_clear_bindings(m_stmt);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        if (m_inTask && m_depth == 3) {
            m_inTask = false;
            bindLower(m_nameLc, m_nameText);
            bindLower(m_nameLc + 1, m_commentText);
            if (m_commentText.empty())
                sqlite3_bind_null(m_stmt, m_nameLc + 1);
            const int rc = sqlite3_step(m_stmt);
            sqlite3_reset(m_stmt);
            if (rc != SQLITE_DONE) {
                m_failed = true;
                return false;
            }
            m_nameText.clear();
            m_commentText.clear();
            ++m_rows;
        }
        --m_depth;
        return true;
    }
    bool StartArray()
    {
        m_inTaskList = m_depth == 2 && m_lastTopKey == "tasks" && m_lastKey == "list_add_objects";
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (m_depth == 2)
            m_inTaskList = false;
        return true;
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        m_lastKey.assign(text, length);
        if (m_depth == 1)
            m_lastTopKey = m_lastKey;
        return true;
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        if (!m_inTask || m_depth != 3)
            return true;
        const auto it = m_index.find(m_lastKey);
        if (it == m_index.end())
            return true;
        const int at = it->second;
        if (at == m_name)
            m_nameText.assign(text, length);
        else if (at == m_comment)
            m_commentText.assign(text, length);
        switch (m_kinds[size_t(at - 1)]) {
        case Kind::Integer:
            sqlite3_bind_int64(m_stmt, at, std::strtoll(text, nullptr, 10));
            break;
        case Kind::Real:
            sqlite3_bind_double(m_stmt, at, std::strtod(text, nullptr));
            break;
        case Kind::Date: {
            if (length != 19)
                break;
            char d[23];
            std::memcpy(d, text + 6, 4);
            d[4] = '-';
            std::memcpy(d + 5, text + 3, 2);
            d[7] = '-';
            std::memcpy(d + 8, text, 2);
            std::memcpy(d + 10, text + 10, 9);
            std::memcpy(d + 19, ".000", 4);
            sqlite3_bind_text(m_stmt, at, d, 23, SQLITE_TRANSIENT);
            break;
        }
        case Kind::Text:
            if (length)
                sqlite3_bind_text(m_stmt, at, text, int(length), SQLITE_TRANSIENT);
            break;
        }
        return true;
    }

private:
    void bindLower(int at, std::string &text)
    {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        sqlite3_bind_text(m_stmt, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }

    sqlite3_stmt *m_stmt = nullptr;
    std::unordered_map<std::string, int> m_index; // server key -> bind position
    std::vector<Kind> m_kinds;
    int m_name = 0;
    int m_comment = 0;
    int m_nameLc = 0;
    std::string m_nameText;
    std::string m_commentText;
    int m_depth = 0;
    bool m_inTaskList = false;
    bool m_inTask = false;
    std::string m_lastKey;
    std::string m_lastTopKey;
    bool m_failed = false;
    qint64 m_rows = 0;
};

void BM_RawFloor(benchmark::State &state)
{
    const QString path = documentPath();
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanos();
        qint64 rows = 0;
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
            if (!file)
                return Error::file(QStringLiteral("cannot open the document"));
            static char buffer[1 << 16];
            rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
            RawFloorHandler handler(db.handle(), Task::meta());
            rapidjson::Reader reader;
            const bool parsed = !reader.Parse(stream, handler).IsError();
            std::fclose(file);
            rows = handler.rows();
            if (!parsed || handler.failed())
                return Error::parse(QStringLiteral("raw floor failed"));
            return {};
        });
        const qint64 nanos = timer.nsecsElapsed();
        const double cpuMs = double(threadCpuNanos() - cpuStart) / 1e6;
        g_rawFloorCpuMs = g_rawFloorCpuMs == 0 ? cpuMs : std::min(g_rawFloorCpuMs, cpuMs);
        if (!done.ok() || rows != kTasks) {
            state.SkipWithError("the raw floor did not insert every task");
            return;
        }
        state.SetIterationTime(double(nanos) / 1e9);
        const double ms = double(nanos) / 1e6;
        g_rawFloorMs = g_rawFloorMs == 0 ? ms : std::min(g_rawFloorMs, ms);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

} // namespace

// Alternated, so that a busy spell of the machine does not fall on one side only; the best of
// each is compared.
BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_FloorParseAndPreparedInserts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_ApplyFirstSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_RawFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_FloorParseAndPreparedInserts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_ApplyFirstSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char **argv)
{
    Log::setLevel(Log::Level::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_applyMs > 0 && g_rawFloorMs > 0 && g_floorMs > 0) {
        std::printf("\n%d tasks + %d cards, document %.1f MB (best of each, same run)\n", kTasks,
            kCards, double(g_documentBytes) / 1e6);
        std::printf("first-sync apply %.0f ms\n", g_applyMs);
        std::printf("  raw floor (SAX parse + C API prepared INSERT) %.0f ms: ratio %.2f "
                    "(target <= 3)\n",
            g_rawFloorMs, g_applyMs / g_rawFloorMs);
        std::printf("  layered floor (SAX parse + INSERT through Database) %.0f ms: ratio %.2f\n",
            g_floorMs, g_applyMs / g_floorMs);
        std::printf("  thread CPU time: apply (the applying thread) %.0f ms, raw floor %.0f ms (ratio %.2f), layered "
                    "floor %.0f ms (ratio %.2f)\n",
            g_applyCpuMs, g_rawFloorCpuMs, g_applyCpuMs / g_rawFloorCpuMs, g_floorCpuMs,
            g_applyCpuMs / g_floorCpuMs);
        std::printf("  process CPU time of the apply (with the worker reading records ahead) %.0f ms: "
                    "ratio %.2f to the raw floor's thread CPU\n",
            g_applyProcessCpuMs, g_applyProcessCpuMs / g_rawFloorCpuMs);
        std::printf(
            "  peak memory growth while applying %.1f MB = %.2f x the document (target < 2)\n",
            double(g_peakGrowthKb) / 1024.0,
            double(g_peakGrowthKb) * 1024.0 / double(g_documentBytes));
        const double echoFloor = g_parseMs + g_countersMs;
        std::printf("re-apply of the unchanged document %.0f ms\n", g_echoMs);
        std::printf("  floor: SAX parse %.0f ms + SELECT of the stored counters %.0f ms = %.0f ms: "
                    "ratio %.2f (target <= 2)\n",
            g_parseMs, g_countersMs, echoFloor, g_echoMs / echoFloor);
        const double echoCpuFloor = g_parseCpuMs + g_countersCpuMs;
        std::printf("  thread CPU time: re-apply %.0f ms, floor %.0f + %.0f = %.0f ms (ratio %.2f)\n",
            g_echoCpuMs, g_parseCpuMs, g_countersCpuMs, echoCpuFloor, g_echoCpuMs / echoCpuFloor);
        if (g_ringPassMs > 0 && g_ringFloorMs > 0) {
            std::printf("parent-ring pass over %d links (part of the first-sync apply) %.1f ms\n",
                kTasks - kTasks / 10, g_ringPassMs);
            std::printf("  floor: SELECT of the links with the C API %.1f ms: ratio %.2f\n",
                g_ringFloorMs, g_ringPassMs / g_ringFloorMs);
            std::printf("  thread CPU time: pass %.1f ms, floor %.1f ms (ratio %.2f)\n",
                g_ringPassCpuMs, g_ringFloorCpuMs, g_ringPassCpuMs / g_ringFloorCpuMs);
            std::printf("  walks up from %d re-parented tasks (a small document, a move) %.2f ms, "
                        "%.1f us each\n",
                kWalks, g_ringWalksMs, g_ringWalksMs * 1000.0 / kWalks);
        }
    }
    return 0;
}
