// Merging 100k task records from server dictionaries into an empty database in one transaction,
// through the task's own key map, against two floors of the same rows measured in the same run:
// the raw floor (one statement prepared once through SQLite's C API, the merged values bound from
// their final form) and the layered floor (one INSERT per row through our database layer, as
// this benchmark measured first). Only the merge and the writes are timed; building the
// dictionaries and the floors' values is not.

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/Task.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

using namespace velmora;

namespace {

// VELMORA_BENCH_TASKS overrides the count (for profiling runs; a multiple of the batch).
const int kTasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
    ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
    : 100000;
constexpr int kBatch = 5000;

double g_mergeMs = 0;
double g_floorMs = 0;
double g_rawFloorMs = 0;
// Thread CPU time of the same timed sections: less disturbed than the wall clock on a busy machine.
double g_mergeCpuMs = 0;
double g_floorCpuMs = 0;
double g_rawFloorCpuMs = 0;

qint64 threadCpuNanos()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void keepBest(double &best, double value)
{
    best = best == 0 ? value : std::min(best, value);
}

QString text(int n)
{
    return QString::number(n);
}

// One task as the server sends it: every key of the task's wire format.
QJsonObject serverTask(int i)
{
    static const char *const series[] = {"SeriesType",        "SeriesAfterType",      "SeriesAfterCount",  "SeriesWeekCount",
                                         "SeriesWeekMon",     "SeriesWeekTue",        "SeriesWeekWed",     "SeriesWeekThu",
                                         "SeriesWeekFri",     "SeriesWeekSat",        "SeriesWeekSun",     "SeriesMonthType",
                                         "SeriesMonthCount",  "SeriesMonthDay",       "SeriesMonthWeekType", "SeriesMonthDayOfWeek",
                                         "SeriesYearType",    "SeriesYearMonth",      "SeriesYearMonthDay", "SeriesYearWeekType",
                                         "SeriesYearDayOfWeek"};
    const QString uid = QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    const bool done = i % 2 == 0;
    QJsonObject d{
        {"UID", uid},
        {"usn", text(1000 + i)},
        {"Name", QStringLiteral("Task Number %1 With A Name").arg(i)},
        {"usn_name", "2"},
        {"Order", text(i)},
        {"usn_order", "1"},
        {"UIDParent", i % 10 ? QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i - i % 10, 12, 10, QLatin1Char('0')) : QString()},
        {"usn_uid_parent", "1"},
        {"Collapsed", "1"},
        {"usn_collapsed", "1"},
        {"Comment", i % 3 ? QStringLiteral("Some comment text for task %1").arg(i) : QString()},
        {"usn_comment", "1"},
        {"Status", done ? "1" : "0"},
        {"usn_status", "3"},
        {"EmailCustomer", "author@example.com"},
        {"EmailPerformer", i % 4 ? "performer@example.com" : ""},
        {"usn_email_performer", "1"},
        {"Categories", "TAG-1..TAG-2"},
        {"usn_categories", "1"},
        {"OrderNew", QString::number(i * 1.5)},
        {"usn_order_new", "1"},
        {"TermBegin", "05.03.2024 09:00:00"},
        {"TermEnd", "05.03.2024 10:30:00"},
        {"usn_term", "2"},
        {"UidProject", "PROJECT-1"},
        {"usn_uid_project", "1"},
        {"UidMarker", "default"},
        {"usn_uid_marker", "1"},
        {"Readed", "1"},
        {"usn_readed", "1"},
        {"Focus", "0"},
        {"usn_focus", "1"},
        {"PerformerReaded", "0"},
        {"usn_performerreaded", "1"},
        {"OrderCustomer", "1"},
        {"usn_customer_order", "1"},
        {"TermBeginCustomer", "01.01.1900 00:00:00"},
        {"TermEndCustomer", "01.01.9000 23:59:59"},
        {"usn_customer_term", "1"},
        {"Contacts", ""},
        {"usn_contacts", "1"},
        {"CreateTime", "01.03.2024 08:15:00"},
        {"usn_createtime", "1"},
        {"PerformTime", "01.01.9000 23:59:59"},
        {"usn_performtime", "1"},
        {"CompleteTime", done ? "06.03.2024 17:00:00" : "01.01.9000 23:59:59"},
        {"usn_completetime", "1"},
        {"InWorkTime", "04.03.2024 12:00:00"},
        {"usn_inworktime", "1"},
        {"Time", "600"},
        {"usn_time", "1"},
        {"Plan", "3600"},
        {"usn_plan", "1"},
        {"Emails", "a@example.com..b@example.com"},
        {"usn_list_members", "1"},
        {"CheckList", "[]"},
        {"usn_checklist", "1"},
        {"SeriesEnd", "01.01.9000 23:59:59"},
        {"usn_series", "1"},
    };
    for (const char *key : series)
        d.insert(QLatin1String(key), QStringLiteral("1"));
    return d;
}

Result<void> mergeOne(Database &db, const QJsonObject &d)
{
    QVariantMap r;
    r.insert(QStringLiteral("uid"), d.value(QStringLiteral("UID")).toString());
    if (auto e = Task::meta().updateDic(&db, &d, nullptr, r, RESULT_TYPE::INSERT); !e.ok())
        return e;
    return Task::meta().insertMerged(db, r);
}

std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir)
{
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        std::abort();
    return std::move(opened.value());
}

void BM_MergeTasks(benchmark::State &state)
{
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        qint64 nanos = 0;
        qint64 cpu = 0;
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            std::vector<QJsonObject> batch;
            for (int start = 0; start < kTasks; start += kBatch) {
                batch.clear();
                for (int i = start; i < start + kBatch; ++i)
                    batch.push_back(serverTask(i));
                QElapsedTimer timer;
                timer.start();
                const qint64 cpuStart = threadCpuNanos();
                for (const QJsonObject &d : batch)
                    if (auto e = mergeOne(db, d); !e.ok())
                        return e;
                nanos += timer.nsecsElapsed();
                cpu += threadCpuNanos() - cpuStart;
            }
            return {};
        });
        if (!done.ok())
            state.SkipWithError(done.error().detail.toStdString().c_str());
        const double ms = double(nanos) / 1e6;
        g_mergeMs = g_mergeMs == 0 ? ms : std::min(g_mergeMs, ms);
        keepBest(g_mergeCpuMs, double(cpu) / 1e6);
        state.SetIterationTime(double(nanos) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

void BM_PlainInsertFloor(benchmark::State &state)
{
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        qint64 nanos = 0;
        qint64 cpu = 0;
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            std::vector<std::pair<QString, QVariantList>> rows;
            for (int start = 0; start < kTasks; start += kBatch) {
                // The very values the merge writes, already in their bound form.
                rows.clear();
                for (int i = start; i < start + kBatch; ++i) {
                    const QJsonObject d = serverTask(i);
                    QVariantMap r;
                    r.insert(QStringLiteral("uid"), d.value(QStringLiteral("UID")).toString());
                    (void)Task::meta().updateDic(&db, &d, nullptr, r, RESULT_TYPE::INSERT);
                    QVariantList values;
                    QStringList columns;
                    for (auto it = r.constBegin(); it != r.constEnd(); ++it) {
                        columns << quoteIdentifier(it.key());
                        values << (SDRecord::isNullValue(it.value()) ? QVariant() : it.value());
                    }
                    rows.emplace_back(QStringLiteral("INSERT INTO Tasks (%1) VALUES (%2)")
                                          .arg(columns.join(QStringLiteral(", ")),
                                               QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                                      std::move(values));
                }
                QElapsedTimer timer;
                timer.start();
                const qint64 cpuStart = threadCpuNanos();
                for (const auto &[sql, values] : rows)
                    if (auto e = db.execute(sql, values); !e.ok())
                        return e;
                nanos += timer.nsecsElapsed();
                cpu += threadCpuNanos() - cpuStart;
            }
            return {};
        });
        if (!done.ok())
            state.SkipWithError(done.error().detail.toStdString().c_str());
        const double ms = double(nanos) / 1e6;
        g_floorMs = g_floorMs == 0 ? ms : std::min(g_floorMs, ms);
        keepBest(g_floorCpuMs, double(cpu) / 1e6);
        state.SetIterationTime(double(nanos) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// One value as SQLite's C API binds it.
struct RawValue
{
    enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;
};

// A merged value in the form our database layer binds it: dates as UTC text with milliseconds.
RawValue rawValue(const QVariant &v)
{
    RawValue r;
    if (v.isNull() || SDRecord::isNullValue(v))
        return r;
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        r.kind = RawValue::Kind::Integer;
        r.integer = v.toLongLong();
        break;
    case QMetaType::Double:
        r.kind = RawValue::Kind::Real;
        r.real = v.toDouble();
        break;
    case QMetaType::QDateTime:
        r.kind = RawValue::Kind::Text;
        r.text = v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        break;
    default:
        r.kind = RawValue::Kind::Text;
        r.text = v.toString().toUtf8();
        break;
    }
    return r;
}

void BM_RawInsertFloor(benchmark::State &state)
{
    for (auto _ : state) {
        test::TempDir dir;
        std::unique_ptr<DbQueue> queue = freshDatabase(dir);
        qint64 nanos = 0;
        qint64 cpu = 0;
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            // One statement per set of columns, prepared once.
            std::map<QString, sqlite3_stmt *> statements;
            std::vector<std::pair<sqlite3_stmt *, std::vector<RawValue>>> rows;
            Result<void> failed;
            for (int start = 0; start < kTasks && failed.ok(); start += kBatch) {
                rows.clear();
                for (int i = start; i < start + kBatch; ++i) {
                    const QJsonObject d = serverTask(i);
                    QVariantMap r;
                    r.insert(QStringLiteral("uid"), d.value(QStringLiteral("UID")).toString());
                    (void)Task::meta().updateDic(&db, &d, nullptr, r, RESULT_TYPE::INSERT);
                    QStringList columns;
                    std::vector<RawValue> values;
                    for (const auto &[column, value] : r.asKeyValueRange()) {
                        if (!Task::meta().column(column))
                            continue;
                        columns << quoteIdentifier(column);
                        values.push_back(rawValue(value));
                    }
                    const QString sql = QStringLiteral("INSERT INTO Tasks (%1) VALUES (%2)")
                                            .arg(columns.join(QStringLiteral(", ")),
                                                QStringList(columns.size(), QStringLiteral("?"))
                                                    .join(QStringLiteral(", ")));
                    sqlite3_stmt *&stmt = statements[sql];
                    if (!stmt) {
                        const QByteArray utf8 = sql.toUtf8();
                        if (sqlite3_prepare_v3(db.handle(), utf8.constData(), int(utf8.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
                            != SQLITE_OK)
                            return Error::invalid(QString::fromUtf8(sqlite3_errmsg(db.handle())));
                    }
                    rows.emplace_back(stmt, std::move(values));
                }
                QElapsedTimer timer;
                timer.start();
                const qint64 cpuStart = threadCpuNanos();
                for (const auto &[stmt, values] : rows) {
                    for (size_t i = 0; i < values.size(); ++i) {
                        const RawValue &v = values[i];
                        const int at = int(i) + 1;
                        switch (v.kind) {
                        case RawValue::Kind::Null: sqlite3_bind_null(stmt, at); break;
                        case RawValue::Kind::Integer: sqlite3_bind_int64(stmt, at, v.integer); break;
                        case RawValue::Kind::Real: sqlite3_bind_double(stmt, at, v.real); break;
                        case RawValue::Kind::Text:
                            sqlite3_bind_text(stmt, at, v.text.constData(), int(v.text.size()),
                                SQLITE_STATIC);
                            break;
                        }
                    }
                    const int rc = sqlite3_step(stmt);
                    sqlite3_reset(stmt);
                    if (rc != SQLITE_DONE) {
                        failed = Error::invalid(QString::fromUtf8(sqlite3_errmsg(db.handle())));
                        break;
                    }
                }
                nanos += timer.nsecsElapsed();
                cpu += threadCpuNanos() - cpuStart;
            }
            for (auto &[sql, stmt] : statements)
                sqlite3_finalize(stmt);
            return failed;
        });
        if (!done.ok())
            state.SkipWithError(done.error().detail.toStdString().c_str());
        const double ms = double(nanos) / 1e6;
        g_rawFloorMs = g_rawFloorMs == 0 ? ms : std::min(g_rawFloorMs, ms);
        keepBest(g_rawFloorCpuMs, double(cpu) / 1e6);
        state.SetIterationTime(double(nanos) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

} // namespace

BENCHMARK(BM_RawInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PlainInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_MergeTasks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_mergeMs > 0 && g_floorMs > 0 && g_rawFloorMs > 0) {
        std::printf("\n%d tasks (best of each, same run): merge %.0f ms\n", kTasks, g_mergeMs);
        std::printf("  raw floor (C API, prepared once, bound values) %.0f ms: ratio %.2f (target "
                    "<= 3)\n",
            g_rawFloorMs, g_mergeMs / g_rawFloorMs);
        std::printf("  layered floor (INSERT per row through Database) %.0f ms: ratio %.2f\n",
            g_floorMs, g_mergeMs / g_floorMs);
        std::printf("  thread CPU time: merge %.0f ms, raw floor %.0f ms (ratio %.2f), layered floor "
                    "%.0f ms (ratio %.2f)\n",
            g_mergeCpuMs, g_rawFloorCpuMs, g_mergeCpuMs / g_rawFloorCpuMs, g_floorCpuMs,
            g_mergeCpuMs / g_floorCpuMs);
    }
    return 0;
}
