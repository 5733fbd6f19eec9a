// Merging 100k task records from server dictionaries into an empty database in one transaction,
// through the task's own key map and the program's database layer, against its floor measured in
// the same rounds (alternated: one round runs the floor first, the next the merge first): one
// statement prepared once through SQLite's C API on a plain connection (no commit, rollback or
// update hook of the program's queue), the merged values bound from their final form. Only the
// merge and the writes are timed; building the records (which the program does as it reads the
// document, on its reading-ahead thread) and the floor's values is not.
// Printed: the medians of the rounds with their spread, beside the best of each.
// VELMORA_BENCH_TASKS and VELMORA_BENCH_ROUNDS override the size and the rounds.

#include "Rounds.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/Task.h"
#include "Core/Utils/ServerRecord.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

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
// Tasks are built and merged in batches of this size: with the default 100,000 tasks that is 20
// batches, each built before its timer starts.
constexpr int kBatch = 5000;

// The timed part of one run, in milliseconds: wall-clock time and the CPU time of the thread that
// ran it.
struct Took
{
    double wallMs = 0;
    double cpuMs = 0;
};

// CPU time of the calling thread alone, so time the scheduler gives other threads or spends
// waiting on the disk is left out; seconds and nanoseconds are joined, as 2 s and 5 ns give
// 2,000,000,005.
qint64 threadCpuNanos()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The server sends numbers as text, so every numeric field goes through here: text(1007) gives
// "1007".
QString text(int n)
{
    return QString::number(n);
}

// One task as the server sends it: every key of the task's wire format.
QJsonObject serverTask(int i)
{
    // Each of these keys is set to "1" once the literal below is built.
    static const char *const series[] = {"SeriesType",        "SeriesAfterType",      "SeriesAfterCount",  "SeriesWeekCount",
                                         "SeriesWeekMon",     "SeriesWeekTue",        "SeriesWeekWed",     "SeriesWeekThu",
                                         "SeriesWeekFri",     "SeriesWeekSat",        "SeriesWeekSun",     "SeriesMonthType",
                                         "SeriesMonthCount",  "SeriesMonthDay",       "SeriesMonthWeekType", "SeriesMonthDayOfWeek",
                                         "SeriesYearType",    "SeriesYearMonth",      "SeriesYearMonthDay", "SeriesYearWeekType",
                                         "SeriesYearDayOfWeek"};
    // The index padded to 12 digits, as 42 gives a uid ending in 000000000042, so each uid is
    // unique and both the merge and the floor insert the same uids every round.
    const QString uid = QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    // Even tasks are finished: their status is "1" and they get a real completion time, while odd
    // ones keep the far-future one.
    const bool done = i % 2 == 0;
    // The fields vary with i: when i % 10 is nonzero the parent is i rounded down to a multiple of
    // ten (37 gets 30's uid), tasks with i % 3 nonzero carry a comment, and those with i % 4 zero
    // have no performer.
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

// Starts the row from the uid alone, lets the task's key map fill the merged values as for an
// insert, then writes them; the first error is returned so the transaction stops at that record.
Result<void> mergeOne(Database &db, const ServerRecord &d)
{
    QVariantMap r;
    r.insert(QStringLiteral("uid"), *d.text(QStringLiteral("UID")));
    if (auto e = Task::meta().updateDic(&db, &d, nullptr, r, RESULT_TYPE::INSERT); !e.ok())
        return e;
    return Task::meta().insertMerged(db, r);
}

// Opens db.sqlite inside dir and runs the setup on it, aborting on either failure; callers declare
// the TempDir before the queue, so the queue is destroyed before its folder.
std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir)
{
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        std::abort();
    return std::move(opened.value());
}

// A new folder each call, so every round merges into an empty, freshly set-up database.
Took mergeTasks()
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue = freshDatabase(dir);
    qint64 nanos = 0;
    qint64 cpu = 0;
    // The whole run is one transaction; its commit happens after the last batch, outside the
    // measured time.
    const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
        std::vector<ServerRecord> batch;
        for (int start = 0; start < kTasks; start += kBatch) {
            // Clearing rather than re-creating keeps the vector's capacity from batch to batch.
            batch.clear();
            for (int i = start; i < start + kBatch; ++i)
                batch.emplace_back(serverTask(i));
            // The clocks start only after the batch is built, so building the ServerRecords is
            // never timed.
            QElapsedTimer timer;
            timer.start();
            const qint64 cpuStart = threadCpuNanos();
            for (const ServerRecord &d : batch)
                if (auto e = mergeOne(db, d); !e.ok())
                    return e;
            nanos += timer.nsecsElapsed();
            cpu += threadCpuNanos() - cpuStart;
        }
        return {};
    });
    // A failed merge ends the process with exit code 1 instead of printing times for a partial
    // run.
    if (!done.ok()) {
        std::fprintf(stderr, "merge failed: %s\n", qPrintable(done.error().detail));
        std::exit(1);
    }
    // Nanoseconds to milliseconds: 1,234,567,890 ns prints as 1234.6 ms.
    return { double(nanos) / 1e6, double(cpu) / 1e6 };
}

// One value as SQLite's C API binds it.
struct RawValue
{
    // Only the member that matches kind is read when binding; a default value binds as NULL.
    enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;
};

// A merged value in the form our database layer binds it: dates as UTC text with milliseconds.
RawValue rawValue(const QVariant &v)
{
    // Null variants and SDRecord's own null marker both bind as NULL; bools become 0 or 1
    // integers, and every other unlisted type binds as its string form.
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
        // Converted to UTC first, so a UTC time of 9:00 on 5 March 2024 binds as "2024-03-05
        // 09:00:00.000".
        r.text = v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        break;
    default:
        r.kind = RawValue::Kind::Text;
        r.text = v.toString().toUtf8();
        break;
    }
    return r;
}

// The floor on a plain connection: the program's migrated database file, opened again through
// SQLite's C API alone, in one transaction; the values merged beforehand on a scratch database.
Took rawInsertFloor()
{
    // The migrated queue lives only inside this block: the file keeps the program's schema, and
    // the queue is destroyed before the C API opens the same file.
    test::TempDir dir;
    {
        std::unique_ptr<DbQueue> migrated = freshDatabase(dir);
    }
    // A second database gives the key map a Database to merge against, so preparing the values
    // never touches the floor's file.
    test::TempDir scratchDir;
    std::unique_ptr<DbQueue> scratch = freshDatabase(scratchDir);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dir.filePath(QStringLiteral("db.sqlite"))).constData(),
            &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        std::abort();
    qint64 nanos = 0;
    qint64 cpu = 0;
    // One prepared statement per distinct column list: records whose merged maps have the same
    // keys share a statement, which is prepared once and reused in every later batch.
    std::map<QString, sqlite3_stmt *> statements;
    // The statement and bound values of each record in the current batch, built while the clocks
    // are stopped.
    std::vector<std::pair<sqlite3_stmt *, std::vector<RawValue>>> rows;
    // The floor also runs as one transaction, like the merge; a failed BEGIN skips every batch.
    bool failed = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK;
    for (int start = 0; start < kTasks && !failed; start += kBatch) {
        rows.clear();
        scratch->sync([&](Database &scratchDb) {
            for (int i = start; i < start + kBatch; ++i) {
                const ServerRecord d(serverTask(i));
                QVariantMap r;
                r.insert(QStringLiteral("uid"), *d.text(QStringLiteral("UID")));
                (void)Task::meta().updateDic(&scratchDb, &d, nullptr, r, RESULT_TYPE::INSERT);
                QStringList columns;
                std::vector<RawValue> values;
                // A QVariantMap iterates in key order, so the same set of keys always yields the
                // same SQL text and hits the same cached statement; keys the task has no column
                // for are left out.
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
                // A new map entry starts as null, which is what triggers the prepare below.
                sqlite3_stmt *&stmt = statements[sql];
                if (!stmt) {
                    const QByteArray utf8 = sql.toUtf8();
                    if (sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()),
                            SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
                        != SQLITE_OK)
                        std::abort();
                }
                // Text is later bound with SQLITE_STATIC, which does not copy it, so the values
                // stay here in rows until their statement has stepped.
                rows.emplace_back(stmt, std::move(values));
            }
        });
        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = threadCpuNanos();
        for (const auto &[stmt, values] : rows) {
            for (size_t i = 0; i < values.size(); ++i) {
                const RawValue &v = values[i];
                // SQLite numbers its parameters from 1.
                const int at = int(i) + 1;
                switch (v.kind) {
                case RawValue::Kind::Null: sqlite3_bind_null(stmt, at); break;
                case RawValue::Kind::Integer: sqlite3_bind_int64(stmt, at, v.integer); break;
                case RawValue::Kind::Real: sqlite3_bind_double(stmt, at, v.real); break;
                case RawValue::Kind::Text:
                    sqlite3_bind_text(
                        stmt, at, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
                    break;
                }
            }
            // Resetting after each step lets the statement run again for the next row; every row
            // rebinds all of its parameters, so no value is carried over from the previous row.
            const int rc = sqlite3_step(stmt);
            sqlite3_reset(stmt);
            // Any result other than DONE marks the floor as failed and ends this batch; the loop's
            // condition then stops the remaining batches.
            if (rc != SQLITE_DONE) {
                failed = true;
                break;
            }
        }
        nanos += timer.nsecsElapsed();
        cpu += threadCpuNanos() - cpuStart;
    }
    // The commit is outside the time, as the merge's is.
    failed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || failed;
    // Statements are finalized before the connection is closed.
    for (auto &[sql, stmt] : statements)
        sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (failed) {
        std::fprintf(stderr, "the raw floor failed\n");
        std::exit(1);
    }
    return { double(nanos) / 1e6, double(cpu) / 1e6 };
}

} // namespace

// Rounds alternate which runs first: round 0 runs the floor first and round 1 the merge, so
// warm-up and cache effects fall on both sides.
int main()
{
    using bench::Series;
    const int rounds = bench::rounds(5);
    Series merge, mergeCpu, floor, floorCpu, ratio, ratioCpu;
    for (int round = 0; round < rounds; ++round) {
        Took f;
        if (round % 2 == 0)
            f = rawInsertFloor();
        const Took m = mergeTasks();
        if (round % 2 == 1)
            f = rawInsertFloor();
        merge.add(m.wallMs);
        mergeCpu.add(m.cpuMs);
        floor.add(f.wallMs);
        floorCpu.add(f.cpuMs);
        // Each round's own ratio, so a merge of 900 ms against a floor of 300 ms adds 3.0; their
        // median is printed beside the ratio of the medians.
        ratio.add(m.wallMs / f.wallMs);
        ratioCpu.add(m.cpuMs / f.cpuMs);
    }
    std::printf("\n%d tasks merged into an empty database, %d alternated rounds\n", kTasks, rounds);
    merge.print("merge through the key map and the database layer (wall)");
    std::printf("  %-58s %.1f ms\n", "  best", merge.best());
    floor.print("floor: C API on a plain connection, prepared once (wall)");
    std::printf("  %-58s %.1f ms\n", "  best", floor.best());
    bench::printRatio("ratio of the medians (wall)", merge, floor, ratio, 3);
    std::printf("  %-58s %.2f\n", "ratio of the bests (wall)", merge.best() / floor.best());
    mergeCpu.print("merge, thread CPU");
    floorCpu.print("floor, thread CPU");
    bench::printRatio("ratio (thread CPU)", mergeCpu, floorCpu, ratioCpu, 3);
    return 0;
}
