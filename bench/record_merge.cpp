// Merging 100k task records from server dictionaries into an empty database in one transaction,
// against the floor of plain prepared INSERTs of the same rows. Only the merge and the writes are
// timed; building the dictionaries is not.

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/SDRecord.h"
#include "Core/Task/Task.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kBatch = 5000;

double g_mergeMs = 0;
double g_floorMs = 0;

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

// The task's own keys through the merge family, as the task's key map moves them on INSERT
// (the errors of the "dropped" rows discarded).
Result<void> mapTask(const QJsonObject &d, QVariantMap &r)
{
    constexpr RESULT_TYPE I = RESULT_TYPE::INSERT;
    auto field = [&](const char *usn, const char *key, const char *colUsn, const char *col) {
        return SDRecord::updateField(&d, nullptr, r, I, QLatin1String(usn), QLatin1String(key), QLatin1String(colUsn),
                                     QLatin1String(col));
    };
    auto date = [&](const char *usn, const char *key, const char *colUsn, const char *col) {
        return SDRecord::updateDateField(&d, nullptr, r, I, QLatin1String(usn), QLatin1String(key),
                                         QLatin1String(colUsn), QLatin1String(col));
    };
    auto term = [&](const char *usn, const char *b, const char *e, const char *colUsn, const char *cb, const char *ce) {
        return SDRecord::updateTermField(&d, nullptr, r, I, QLatin1String(usn), QLatin1String(b), QLatin1String(e),
                                         QLatin1String(colUsn), QLatin1String(cb), QLatin1String(ce));
    };
    if (auto e = field("usn_status", "Status", "statusUsn", "status"); !e.ok())
        return e;
    if (auto e = SDRecord::updateField(&d, nullptr, r, I, QStringLiteral("EmailCustomer"), QStringLiteral("customerEmail"));
        !e.ok())
        return e;
    (void)field("usn_email_performer", "EmailPerformer", "performerEmailUsn", "performerEmail");
    (void)field("usn_categories", "Categories", "tagUidsStrUsn", "tagUidsStr");
    if (auto e = field("usn_order_new", "OrderNew", "orderNewUsn", "orderNew"); !e.ok())
        return e;
    (void)term("usn_term", "TermBegin", "TermEnd", "termUsn", "termBegin", "termEnd");
    (void)field("usn_uid_project", "UidProject", "projectUidUsn", "projectUid");
    for (auto [usn, key, colUsn, col] : {std::tuple{"usn_uid_marker", "UidMarker", "markerUidUsn", "markerUid"},
                                         std::tuple{"usn_readed", "Readed", "isReadedUsn", "isReaded"},
                                         std::tuple{"usn_focus", "Focus", "isFocusedUsn", "isFocused"},
                                         std::tuple{"usn_performerreaded", "PerformerReaded", "isPerformerReadedUsn",
                                                    "isPerformerReaded"},
                                         std::tuple{"usn_customer_order", "OrderCustomer", "customerOrderUsn", "customerOrder"}})
        if (auto e = field(usn, key, colUsn, col); !e.ok())
            return e;
    (void)term("usn_customer_term", "TermBeginCustomer", "TermEndCustomer", "customerTermUsn", "customerTermBegin",
               "customerTermEnd");
    (void)field("usn_contacts", "Contacts", "contactUidsUsn", "contactUids");
    (void)date("usn_createtime", "CreateTime", "createTimeUsn", "createTime");
    (void)date("usn_performtime", "PerformTime", "performTimeUsn", "performTime");
    (void)date("usn_completetime", "CompleteTime", "completeTimeUsn", "completeTime");
    (void)date("usn_inworktime", "InWorkTime", "inWorkTimeUsn", "inWorkTime");
    (void)field("usn_time", "Time", "timeUsn", "time");
    (void)field("usn_plan", "Plan", "planUsn", "plan");
    (void)field("usn_list_members", "Emails", "sharedAccessUsn", "sharedAccess");
    (void)field("usn_checklist", "CheckList", "checkListUsn", "checkList");
    static const std::pair<const char *, const char *> series[] = {
        {"seriesType", "SeriesType"},           {"seriesAfterType", "SeriesAfterType"},
        {"seriesAfterCount", "SeriesAfterCount"}, {"seriesWeekCount", "SeriesWeekCount"},
        {"seriesWeekMon", "SeriesWeekMon"},     {"seriesWeekTue", "SeriesWeekTue"},
        {"seriesWeekWed", "SeriesWeekWed"},     {"seriesWeekThu", "SeriesWeekThu"},
        {"seriesWeekFri", "SeriesWeekFri"},     {"seriesWeekSat", "SeriesWeekSat"},
        {"seriesWeekSun", "SeriesWeekSun"},     {"seriesMonthType", "SeriesMonthType"},
        {"seriesMonthCount", "SeriesMonthCount"}, {"seriesMonthDay", "SeriesMonthDay"},
        {"seriesMonthWeekType", "SeriesMonthWeekType"}, {"seriesMonthDayOfWeek", "SeriesMonthDayOfWeek"},
        {"seriesYearType", "SeriesYearType"},   {"seriesYearMonth", "SeriesYearMonth"},
        {"seriesYearMonthDay", "SeriesYearMonthDay"}, {"seriesYearWeekType", "SeriesYearWeekType"},
        {"seriesYearDayOfWeek", "SeriesYearDayOfWeek"}};
    for (const auto &[column, key] : series)
        if (auto e = SDRecord::updateField(&d, nullptr, r, I, QLatin1String(key), QLatin1String(column)); !e.ok())
            return e;
    (void)SDRecord::updateDateField(&d, nullptr, r, I, QStringLiteral("SeriesEnd"), QStringLiteral("seriesEnd"));
    (void)SDRecord::updateField(&d, nullptr, r, I, QStringLiteral("usn_series"), QStringLiteral("seriesUsn"));
    // Derived on receipt: the lower-case copies.
    r.insert(QStringLiteral("name_lc"), r.value(QStringLiteral("name")).toString().toLower());
    const QVariant comment = r.value(QStringLiteral("comment"));
    r.insert(QStringLiteral("comment_lc"), comment.typeId() == QMetaType::QString ? QVariant(comment.toString().toLower())
                                                                                 : SDRecord::nullValue());
    return {};
}

Result<void> mergeOne(Database &db, const QJsonObject &d)
{
    QVariantMap r;
    r.insert(QStringLiteral("uid"), d.value(QStringLiteral("UID")).toString());
    if (auto e = Task::meta().updateDic(&db, &d, nullptr, r, RESULT_TYPE::INSERT); !e.ok())
        return e;
    if (auto e = mapTask(d, r); !e.ok())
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
        const Result<void> done = queue->inTransaction([&](Database &db) -> Result<void> {
            std::vector<QJsonObject> batch;
            for (int start = 0; start < kTasks; start += kBatch) {
                batch.clear();
                for (int i = start; i < start + kBatch; ++i)
                    batch.push_back(serverTask(i));
                QElapsedTimer timer;
                timer.start();
                for (const QJsonObject &d : batch)
                    if (auto e = mergeOne(db, d); !e.ok())
                        return e;
                nanos += timer.nsecsElapsed();
            }
            return {};
        });
        if (!done.ok())
            state.SkipWithError(done.error().detail.toStdString().c_str());
        const double ms = double(nanos) / 1e6;
        g_mergeMs = g_mergeMs == 0 ? ms : std::min(g_mergeMs, ms);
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
                    (void)mapTask(d, r);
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
                for (const auto &[sql, values] : rows)
                    if (auto e = db.execute(sql, values); !e.ok())
                        return e;
                nanos += timer.nsecsElapsed();
            }
            return {};
        });
        if (!done.ok())
            state.SkipWithError(done.error().detail.toStdString().c_str());
        const double ms = double(nanos) / 1e6;
        g_floorMs = g_floorMs == 0 ? ms : std::min(g_floorMs, ms);
        state.SetIterationTime(double(nanos) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

} // namespace

BENCHMARK(BM_PlainInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_MergeTasks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_mergeMs > 0 && g_floorMs > 0)
        std::printf("\n%d tasks: merge %.0f ms, plain prepared INSERTs %.0f ms, ratio %.2f (target <= 3)\n", kTasks,
                    g_mergeMs, g_floorMs, g_mergeMs / g_floorMs);
    return 0;
}
