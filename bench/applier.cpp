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
// Printed: medians of the rounds with their spread, the ratios, the peak memory of the apply.
// VELMORA_BENCH_TASKS and VELMORA_BENCH_ROUNDS override the size and the rounds.

#include "ProcessMemory.h"
#include "Rounds.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/ParentRings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/IoDeviceReadStream.h"
#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/StandInKeyMaps.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Utils.h"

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

std::unique_ptr<DbQueue> freshDatabase(const test::TempDir &dir)
{
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        std::abort();
    return std::move(opened.value());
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

// The raw floor: the task's columns, each task's values bound straight from the parsed bytes to one statement prepared once (SQLite's C API): texts as they are, integers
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
            // The server's "not set" texts stay NULL, as the key map stores them.
            if (length != 19 || std::memcmp(text, test::kNotSetBegin, 19) == 0
                || std::memcmp(text, test::kNotSetEnd, 19) == 0)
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

Applied applyDocument(DbQueue &queue, WiredCache &wired)
{
    CountingObserver run;
    SDJSONParser2::Environment env;
    env.queue = &queue;
    env.entities = &ChangeDocumentEntities::standard();
    env.taskCache = &wired.observer;
    Applied a;
    QElapsedTimer timer;
    timer.start();
    const double cpu = bench::processCpuMs();
    const Result<ResultJSONData> r = SDJSONParser2(env, &run).applyBatchFile(
        documentPath(), { QStringLiteral("ProcessAll"), nullptr });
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
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue = freshDatabase(dir);
    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
        std::FILE *file = std::fopen(QFile::encodeName(documentPath()).constData(), "rb");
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
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!done.ok() || rows != kTasks) {
        std::fprintf(stderr, "the raw floor did not insert every task\n");
        std::exit(1);
    }
    return ms;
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
    qint64 peakGrowthKb = 0;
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
        const Applied first = applyDocument(*queue, wired);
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
        const Applied again = applyDocument(*queue, wired);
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
    std::printf("parent-ring pass over %d links (inside the apply above):\n", kTasks - kTasks / 10);
    ringPass.print("ring pass");
    ringFloor.print("SELECT of the links (C API)");
    bench::printRatio("ratio to the floor", ringPass, ringFloor, ringRatio, 3);
    return echoWritten == 0 ? 0 : 1;
}
