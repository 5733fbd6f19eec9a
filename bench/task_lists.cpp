// Every task list of the navigator over one 100,000-task account (100,000 chat messages, 20,000
// attachment links, 50 users with photos, markers and projects): for each list kind the time to
// step its full display SELECT to the end, beside one full scan of the tasks table measured in
// the same iteration ("select * from Tasks", every column of every row); and the time to recount
// every navigator list after one edit (the count SELECTs, uid only, then the cache's tree of
// those uids).
//
// Both are stepped inside SQLite without copying values out (the database layer's row objects
// would cost the 100-column scan far more than the lists). After the runs, each list whose display
// SELECT costs more than 3x the scan gets its EXPLAIN QUERY PLAN printed. The schema is the
// program's own: no index beyond SQLite's for PRIMARY KEY and UNIQUE; SQLite may still build
// automatic indexes inside one statement. The connection lets SQLite's sorter use two helper
// threads (DbQueue::open), so a list's time is what its reader waits, not the CPU time it takes.
//
// "spec form" rows measure the display SELECT with the per-row chat and file subqueries
// ("select Count(*) > 0 from TaskMessages tm where tm.taskUid = t.uid limit 1") in place of the
// connection's uid-set function the program uses ("vl_task_has"), on two small lists: each
// listed task scans both tables. "in-select form" rows put SQLite's own set membership ("t.uid in
// (select taskUid from TaskMessages)", a b-tree of every taskUid built per statement) in its
// place. The function keeps its sets while nothing changed, as when a search runs at every
// keystroke; "after a write" rows change one message before each timed run (outside the time),
// so every run reads both sets again. "rows read out" rows take the display SELECT and read every
// value of every row out (texts into strings, numbers into numbers), beside the same stepped scan.
// No screen runs that SELECT, though: the task list asks for the uids alone, in the list's order,
// reads them as rows and takes everything else from the task cache. "task list's rows" rows
// measure exactly that, the statement and the reading of TaskListLogic, beside the same scan:
// what a person waits for before a search's tasks are known; "task list's rows and tree" adds the
// cache's tree of those uids, the next step of the list's build.

#include "BenchAccount.h"
#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceAccessTasks.h"
#include "Core/DataSources/SDDataSourceAllFocusTasks.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/DataSources/SDDataSourceInWork.h"
#include "Core/DataSources/SDDataSourceOverdue.h"
#include "Core/DataSources/SDDataSourceReady.h"
#include "Core/DataSources/SDDataSourceUnsorted.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/RowView.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kMessages = 100000;
constexpr int kFileLinks = 20000;
constexpr int kUsers = 50;
const QString kMe = QStringLiteral("employee.0@company.example");

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A failed insert while building the account stops the program with SQLite's reason.
bool done(const Result<void> &r)
{
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
    return true;
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The account, built once.
struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    test::FakeClock clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc()) };
    std::unique_ptr<SDUserDefaults> settings;
    NotificationCenter center;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<DataSourceContext> context;
    QStringList taskUids;
    QStringList tagUids;
    QStringList logins;
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Account>();
    Account &a = *instance;
    a.queue = bench::openPreparedDatabase(a.dir);
    a.settings = std::make_unique<SDUserDefaults>(QString(), nullptr, a.clock);
    a.settings->setLogin(kMe);
    a.settings->setValue(true, SETTINGS_KEY::hideCompletedTasks);
    a.cache = std::make_unique<TasksCache>(a.queue.get(), a.clock, *a.settings, a.center);
    a.folder = std::make_unique<DataFolder>(a.dir.path());
    a.context = std::make_unique<DataSourceContext>(a.cache.get(), a.folder.get(), [] {});

    std::mt19937 rng(42);
    const auto chance = [&rng](int percent) { return int(rng() % 100) < percent; };
    const auto pick
        = [&rng](const QStringList &list) { return list[int(rng() % unsigned(list.size()))]; };
    const QDateTime today = a.clock.now();
    for (int t = 0; t < 200; ++t)
        a.tagUids << uuid();

    const bool filled = a.queue->inTransaction([&](Database &db) {
        QStringList userUids;
        for (int u = 0; u < kUsers; ++u) {
            a.logins << QStringLiteral("employee.%1@company.example").arg(u);
            userUids << uuid();
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO users (uid, login, title, orderInt) VALUES (?, ?, ?, ?)"),
                { userUids.back(), a.logins.back(), QStringLiteral("Employee Number %1").arg(u),
                    u % 7 }));
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO UserPhotos (userUid, photoUsn, pathToFile) VALUES (?, 1, ?)"),
                { userUids.back(), userUids.back() + QStringLiteral(".png") }));
        }
        for (int m = 0; m < 10; ++m) {
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO Markers (uid, name, creatorEmail, orderInt) VALUES (?, ?, ?, ?)"),
                { QStringLiteral("marker-%1").arg(m), QStringLiteral("Marker %1").arg(m), kMe,
                    m }));
        }
        for (int p = 0; p < 30; ++p) {
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO Projects (uid, name, creatorEmail, isQuiet) VALUES (?, ?, ?, ?)"),
                { QStringLiteral("project-%1").arg(p), QStringLiteral("Project %1").arg(p), kMe,
                    p % 6 == 0 ? 1 : 0 }));
        }
        for (int i = 0; i < kTasks; ++i) {
            const QString uid = uuid();
            a.taskUids << uid;
            const bool sub = i > 20 && chance(60);
            const QVariant parent
                = sub ? QVariant(a.taskUids[int(rng() % unsigned(i))]) : QVariant();
            const bool mine = chance(60);
            const QString author = mine ? kMe : pick(a.logins);
            const QString performer = chance(50) ? author : pick(a.logins);
            const bool termed = chance(40);
            const QDateTime begin = today.addSecs(qint64(rng() % (60 * 86400)) - 30 * 86400);
            const bool authorTerm = chance(20);
            QVariant tags;
            if (chance(30))
                tags = pick(a.tagUids)
                    + (chance(50) ? QStringLiteral("..") + pick(a.tagUids) : QString());
            const QString name = QStringLiteral("Prepare the quarterly report part %1").arg(i);
            const QVariant comment = chance(30)
                ? QVariant(QStringLiteral("Details in the attached file %1").arg(i))
                : QVariant();
            done(db.execute(QStringLiteral("INSERT INTO Tasks (uid, parentUid, name, name_lc, "
                                           "comment, comment_lc, status, "
                                           "orderNew, customerEmail, performerEmail, "
                                           "existPerformer, customerIsCurrentUser, "
                                           "performerIsCurrentUser, tagUidsStr, markerUid, "
                                           "projectUid, termBegin, termEnd, "
                                           "customerTermBegin, customerTermEnd, sharedAccess, "
                                           "isReaded, isFocused, createTime) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                           "?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { uid, parent, name, name.toLower(), comment,
                    comment.isValid() ? QVariant(comment.toString().toLower()) : QVariant(),
                    int(rng() % 10), double(rng() % 1000), author, performer,
                    performer != author ? 1 : 0, author == kMe ? 1 : 0, performer == kMe ? 1 : 0,
                    tags,
                    chance(20) ? QVariant(QStringLiteral("marker-%1").arg(rng() % 10))
                               : (chance(10) ? QVariant(QStringLiteral("default")) : QVariant()),
                    chance(40) ? QVariant(QStringLiteral("project-%1").arg(rng() % 35))
                               : QVariant(),
                    termed ? QVariant(begin) : QVariant(),
                    termed ? QVariant(begin.addSecs(3600)) : QVariant(),
                    authorTerm ? QVariant(begin) : QVariant(),
                    authorTerm ? QVariant(begin.addDays(1)) : QVariant(),
                    chance(5) ? QVariant(pick(a.logins) + QStringLiteral("..") + pick(a.logins))
                              : QVariant(),
                    int(chance(85)), int(chance(5)), today }));
        }
        for (int m = 0; m < kMessages; ++m) {
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate) "
                    "VALUES (?, ?, ?, 'Done?', ?)"),
                { uuid(), pick(a.taskUids), pick(a.logins), today }));
        }
        for (int f = 0; f < kFileLinks; ++f) {
            done(db.execute(
                QStringLiteral(
                    "INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) "
                    "VALUES (?, ?, ?, ?, 'report.pdf')"),
                { uuid(), pick(a.taskUids), uuid(), pick(a.logins) }));
        }
        return true;
    });
    if (!filled)
        qFatal("account not filled");
    if (!a.cache->downloadAllTasksFromDB())
        qFatal("cache not loaded");
    SDChangingList::waitForNavigatorPosts();
    return a;
}

using ListFactory = std::function<std::unique_ptr<SDTaskListDataSource>(const DataSourceContext &)>;

struct ListKind
{
    const char *name;
    ListFactory make;
};

const std::vector<ListKind> &listKinds()
{
    using U = USERS_NAVIGATION_SECTION;
    static const std::vector<ListKind> kinds {
        { "today",
            [](const DataSourceContext &c) { return std::make_unique<SDDataSourceFromTerm>(c); } },
        { "overdue",
            [](const DataSourceContext &c) { return std::make_unique<SDDataSourceOverdue>(c); } },
        { "unsorted",
            [](const DataSourceContext &c) { return std::make_unique<SDDataSourceUnsorted>(c); } },
        { "focus",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceAllFocusTasks>(c);
            } },
        { "unread",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceAllUnreadTasks>(c);
            } },
        { "in_work",
            [](const DataSourceContext &c) { return std::make_unique<SDDataSourceInWork>(c); } },
        { "ready",
            [](const DataSourceContext &c) { return std::make_unique<SDDataSourceReady>(c); } },
        { "shared",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceAccessTasks>(c);
            } },
        { "project",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromProject>(
                    QStringLiteral("project-3"), QStringLiteral("P"), c);
            } },
        { "tag",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromTag>(
                    account().tagUids.first(), QStringLiteral("T"), c);
            } },
        { "marker",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromMarker>(
                    QStringLiteral("marker-4"), QStringLiteral("M"), c);
            } },
        { "user_assigned",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromUser>(
                    account().logins[7], QStringLiteral("E"), U::ASSIGNED_TO_ME, c);
            } },
        { "user_orders",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromUser>(
                    account().logins[7], QStringLiteral("E"), U::ORDERS_FROM_ME, c);
            } },
        { "user_staff",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromUser>(
                    account().logins[7], QStringLiteral("E"), U::STAFF, c);
            } },
        { "search",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceAllTasks>(QStringLiteral("part 12"), c);
            } },
        { "search_all",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceAllTasks>(QStringLiteral("quarterly"), c);
            } },
        { "calendar_day",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromTerm>(
                    QDateTime(QDate(2024, 3, 20), QTime(9, 0), QTimeZone::utc()), c);
            } },
        { "planner_day",
            [](const DataSourceContext &c) {
                return std::make_unique<SDDataSourceFromTermForDiary>(
                    QDateTime(QDate(2024, 3, 5), QTime(9, 0), QTimeZone::utc()), c);
            } },
    };
    return kinds;
}

// Steps the statement to its end inside SQLite (every result column is computed; none is
// copied out), so lists and the scan are compared on what the database does.
void stepAll(const QString &sql, const QVariantList &binds)
{
    const Result<void> r
        = account().queue->sync([&](Database &db) { return db.forEach(sql, binds, nullptr); });
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
}

// Reads every row out as a list takes it: texts into strings, numbers into numbers.
void readAll(const QString &sql, const QVariantList &binds)
{
    qint64 touched = 0;
    const Result<void> r = account().queue->sync([&](Database &db) {
        return db.forEachView(sql, binds, [&touched](const RowView &row) {
            for (int i = 0; i < row.size(); ++i) {
                if (row.isText(i))
                    touched += row.text(i)->size();
                else if (row.isInteger(i))
                    touched += *row.int64(i);
                else if (!row.isNull(i))
                    touched += row.value(i).isValid() ? 1 : 0;
            }
            return true;
        });
    });
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
    benchmark::DoNotOptimize(touched);
}

// The task list's read of its statement (TaskListLogic::startBuild): one Row per task, its uid
// taken out as a string.
QStringList listUids(const QString &sql, const QVariantList &binds)
{
    QStringList uids;
    const Result<void> r = account().queue->sync([&](Database &db) {
        return db.forEach(sql, binds, [&uids](const Row &row) {
            uids << row.value(0).toString();
            return true;
        });
    });
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
    return uids;
}

int rowCount(const QString &sql, const QVariantList &binds)
{
    int rows = 0;
    const Result<void> r = account().queue->sync([&](Database &db) {
        return db.forEach(sql, binds, [&rows](const Row &) {
            ++rows;
            return true;
        });
    });
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
    return rows;
}

double timeOf(const std::function<void()> &work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - started);
}

QString scanSql()
{
    return QStringLiteral("select * from Tasks t");
}

const QString kMessagesMark = QStringLiteral("vl_task_has('messages', t.uid)");
const QString kFilesMark = QStringLiteral("vl_task_has('files', t.uid)");

enum class Form
{
    Program,
    Spec,
    InSelect,
    AfterWrite,
    ReadOut, // the display SELECT, every value of every row read out
    ListRows, // the task list's own statement (uids in list order), read as the task list does
    ListTree, // the same, then the cache's tree of those uids
};

const char *formSuffix(Form form)
{
    switch (form) {
    case Form::Program: return "";
    case Form::Spec: return " (spec form)";
    case Form::InSelect: return " (in-select form)";
    case Form::AfterWrite: return " (after a write)";
    case Form::ReadOut: return " (rows read out)";
    case Form::ListRows: return " (task list's rows)";
    case Form::ListTree: return " (task list's rows and tree)";
    }
    return "";
}

// The statement with the mark columns in the given form; fatal when the program's statement no
// longer holds them, so the comparison never silently measures the same text twice.
QString markForm(QString sql, Form form)
{
    if (form != Form::Spec && form != Form::InSelect)
        return sql;
    if (!sql.contains(kMessagesMark) || !sql.contains(kFilesMark))
        qFatal("the display SELECT no longer holds the chat and file marks");
    if (form == Form::Spec) {
        sql.replace(kMessagesMark,
            QStringLiteral(
                "(select Count(*) > 0 from TaskMessages tm where tm.taskUid = t.uid limit 1)"));
        sql.replace(kFilesMark,
            QStringLiteral(
                "(select Count(*) > 0 from TaskFiles tf where tf.taskUid = t.uid limit 1)"));
    } else {
        sql.replace(kMessagesMark, QStringLiteral("(t.uid in (select taskUid from TaskMessages))"));
        sql.replace(kFilesMark, QStringLiteral("(t.uid in (select taskUid from TaskFiles))"));
    }
    return sql;
}

// One message row rewritten as it was: the connection's count of changed rows moves, so the next
// list reads both uid sets again.
void touchOneMessage()
{
    const Result<void> r = account().queue->sync([](Database &db) {
        return db.execute(QStringLiteral(
            "update TaskMessages set msg = msg where rowid = (select min(rowid) from TaskMessages)"));
    });
    if (!r.ok())
        qFatal("%s", qPrintable(r.error().detail));
}

std::map<std::string, double> &ratios()
{
    static std::map<std::string, double> map;
    return map;
}

void measureList(benchmark::State &state, const ListKind &kind, Form form)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    const auto list = kind.make(*a.context);
    const bool listForm = form == Form::ListRows || form == Form::ListTree;
    TaskListSql statement = listForm ? list->sql(true, std::nullopt, false, false) : list->sql(true);
    statement.sql = markForm(statement.sql, form);
    stepAll(scanSql(), {}); // warm the page cache
    const int rows = form == Form::Spec ? 0 : rowCount(statement.sql, statement.binds);
    double scanSum = 0;
    double listSum = 0;
    for (auto _ : state) {
        if (form == Form::AfterWrite)
            touchOneMessage();
        scanSum += timeOf([] { stepAll(scanSql(), {}); });
        const double t = timeOf([&] {
            if (form == Form::ReadOut) {
                readAll(statement.sql, statement.binds);
            } else if (listForm) {
                const QStringList uids = listUids(statement.sql, statement.binds);
                if (form == Form::ListTree)
                    benchmark::DoNotOptimize(a.cache->getTreeFromRootItemsUids(uids, false));
                else
                    benchmark::DoNotOptimize(uids);
            } else {
                stepAll(statement.sql, statement.binds);
            }
        });
        listSum += t;
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = scanSum / n * 1e3;
    state.counters["list_ms"] = listSum / n * 1e3;
    state.counters["x_scan"] = listSum / scanSum;
    state.counters["rows"] = rows;
    ratios()[std::string(kind.name) + formSuffix(form)] = listSum / scanSum;
}

// One edit (a task renamed and completed), then every count list of the navigator: its uid
// SELECT and the tree of those uids from the cache, as the navigator counts and marks unread.
void RecountNavigatorAfterEdit(benchmark::State &state)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    std::vector<std::unique_ptr<SDTaskListDataSource>> sections;
    for (const char *name :
        { "today", "overdue", "unsorted", "focus", "unread", "in_work", "ready", "shared" }) {
        for (const ListKind &k : listKinds())
            if (qstrcmp(k.name, name) == 0)
                sections.push_back(k.make(*a.context));
    }
    double scanSum = 0;
    double recountSum = 0;
    int counted = 0;
    int edit = 0;
    for (auto _ : state) {
        scanSum += timeOf([] { stepAll(scanSql(), {}); });
        const QString uid = a.taskUids[(edit++ * 7919) % kTasks];
        const Result<void> edited = a.queue->sync([&](Database &db) {
            return db.execute(
                QStringLiteral(
                    "update Tasks set name = name || '!', status = 1 - (status = 1) where uid = ?"),
                { uid });
        });
        if (!edited.ok())
            state.SkipWithError("edit failed");
        const double t = timeOf([&] {
            counted = 0;
            for (const auto &section : sections) {
                const TaskListSql sql = section->sql(true, std::nullopt, false, false);
                QStringList uids;
                const Result<void> r = a.queue->sync([&](Database &db) {
                    return db.forEach(sql.sql, sql.binds, [&uids](const Row &row) {
                        uids << row.value(0).toString();
                        return true;
                    });
                });
                if (!r.ok())
                    qFatal("%s", qPrintable(r.error().detail));
                const auto tree = a.cache->getTreeFromRootItemsUids(uids, true);
                counted += int(tree.size()) + (TasksCache::checkReadedInArray(tree) ? 1 : 0);
            }
        });
        recountSum += t;
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["scan_ms"] = scanSum / n * 1e3;
    state.counters["recount_ms"] = recountSum / n * 1e3;
    state.counters["x_scan"] = recountSum / scanSum;
    state.counters["sections"] = double(sections.size());
    benchmark::DoNotOptimize(counted);
}

void printPlans()
{
    Account &a = account();
    std::printf("\nLists whose SELECT costs more than 3x one scan of the tasks table:\n");
    bool any = false;
    for (const ListKind &k : listKinds()) {
        for (Form form :
            { Form::Program, Form::Spec, Form::InSelect, Form::AfterWrite, Form::ReadOut,
                Form::ListRows, Form::ListTree }) {
            const std::string key = std::string(k.name) + formSuffix(form);
            const auto it = ratios().find(key);
            if (it == ratios().end() || it->second <= 3.0)
                continue;
            any = true;
            const auto list = k.make(*a.context);
            TaskListSql statement = form == Form::ListRows || form == Form::ListTree
                ? list->sql(true, std::nullopt, false, false)
                : list->sql(true);
            statement.sql = markForm(statement.sql, form);
            std::printf("\n== %s: %.1fx the scan\n", key.c_str(), it->second);
            if (form == Form::Program || form == Form::InSelect) {
                // Where the time goes: the same rows without the display columns (uid only), and
                // the display rows without their final sort.
                const TaskListSql uidOnly = list->sql(true, std::nullopt, false, false);
                TaskListSql unsorted = statement;
                unsorted.sql.truncate(unsorted.sql.indexOf(QStringLiteral(" order by ")));
                const double scan = timeOf([] { stepAll(scanSql(), {}); });
                const double whole = timeOf([&] { stepAll(statement.sql, statement.binds); });
                const double uids = timeOf([&] { stepAll(uidOnly.sql, uidOnly.binds); });
                const double noSort = timeOf([&] { stepAll(unsorted.sql, unsorted.binds); });
                TaskListSql noPeople = statement;
                for (const char *join :
                    { " left join Users performer on performer.login = t.performerEmail and "
                      "t.customerEmail <> t.performerEmail ",
                        " left join UserPhotos customerPhoto on customer.uid = "
                        "customerPhoto.userUid  ",
                        " left join UserPhotos performerPhoto on performer.uid = "
                        "performerPhoto.userUid  " })
                    noPeople.sql.remove(QString::fromLatin1(join));
                TaskListSql noChat = statement;
                noChat.sql = list->sql(true).sql;
                noChat.sql.replace(kMessagesMark, QStringLiteral("0"));
                noChat.sql.replace(kFilesMark, QStringLiteral("0"));
                const double peopleless = timeOf([&] { stepAll(noPeople.sql, noPeople.binds); });
                const double chatless = timeOf([&] { stepAll(noChat.sql, noChat.binds); });
                std::printf(
                    "  scan %.0f ms; display SELECT %.0f ms; uid-only SELECT %.0f ms; "
                    "without ORDER BY %.0f ms; without the performer and photo joins %.0f ms; "
                    "without the chat and file columns %.0f ms\n",
                    scan * 1e3, whole * 1e3, uids * 1e3, noSort * 1e3, peopleless * 1e3,
                    chatless * 1e3);
            }
            a.queue->sync([&](Database &db) {
                const Result<void> r
                    = db.forEach(QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql,
                        statement.binds, [](const Row &row) {
                            std::printf("  %3lld %3lld  %s\n", row.value(0).toLongLong(),
                                row.value(1).toLongLong(), qPrintable(row.value(3).toString()));
                            return true;
                        });
                if (!r.ok())
                    std::printf("  (no plan: %s)\n", qPrintable(r.error().detail));
            });
        }
    }
    if (!any)
        std::printf("  none\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const ListKind &kind : listKinds()) {
        benchmark::RegisterBenchmark((std::string("DisplaySelect/") + kind.name).c_str(),
            [&kind](benchmark::State &state) { measureList(state, kind, Form::Program); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const char *name : { "ready", "marker" }) {
        for (const ListKind &kind : listKinds()) {
            if (qstrcmp(kind.name, name) != 0)
                continue;
            benchmark::RegisterBenchmark(
                (std::string("DisplaySelectSpecForm/") + kind.name).c_str(),
                [&kind](benchmark::State &state) { measureList(state, kind, Form::Spec); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const char *name : { "search_all", "search", "ready" }) {
        for (const ListKind &kind : listKinds()) {
            if (qstrcmp(kind.name, name) != 0)
                continue;
            for (const auto &[prefix, form] :
                { std::pair { "DisplaySelectAfterWrite/", Form::AfterWrite },
                    std::pair { "DisplaySelectReadOut/", Form::ReadOut },
                    std::pair { "TaskListRows/", Form::ListRows },
                    std::pair { "TaskListRowsAndTree/", Form::ListTree },
                    std::pair { "DisplaySelectInSelectForm/", Form::InSelect } }) {
                benchmark::RegisterBenchmark((std::string(prefix) + kind.name).c_str(),
                    [&kind, form = form](benchmark::State &state) {
                        measureList(state, kind, form);
                    })
                    ->Iterations(5)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("RecountNavigatorAfterEdit", RecountNavigatorAfterEdit)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // VELMORA_BENCH_KEEP_DB=<file>: a copy of the account's database, to try statements on.
    if (const QString keep = qEnvironmentVariable("VELMORA_BENCH_KEEP_DB"); !keep.isEmpty()) {
        const Result<void> kept = account().queue->sync(
            [&](Database &db) { return db.execute(QStringLiteral("VACUUM INTO ?"), { keep }); });
        if (!kept.ok())
            qFatal("%s", qPrintable(kept.error().detail));
    }
    benchmark::RunSpecifiedBenchmarks();
    printPlans();
    benchmark::Shutdown();
    return 0;
}
