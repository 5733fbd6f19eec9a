// The task list screen over a 100,000-task fixture account, each time beside its SQL floor
// measured in the same round (floor and screen alternate round by round; medians printed):
//
//   switch/<list>   choosing a list until its rows are installed (All tasks, Today, a project, a
//                   search), against the list's uid SELECT read to the end;
//   edit/move       one keyboard move until the list is rebuilt, against the same SELECT;
//   paste, drop, delete of 1,000 tasks (the screen's writes with their cache work), against the
//                   bare statements of the same rows in one transaction: for a move, the parent
//                   and order of each row; for a deletion, each row of the tasks and of their
//                   subtasks, with the removal row the sync uploads. Two more lines put the
//                   screen beside wider or narrower floors: a move with the read of the level
//                   that any placement after the last sibling needs (parentUid has no index, so
//                   it passes over the table), and a deletion of the listed rows alone;
//   stall           the longest gap between two turns of the GUI's event loop while lists are
//                   switched, alone and while another thread holds the database queue as a sync
//                   applying a change document does (2 s); the goal is under 50 ms.
//
// The screen is the real one (TaskListMVC with its outline), shown on the offscreen platform.

#include "CachedAccount.h"
#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/TaskList/TaskListEdits.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kBatch = 1000;
const QString kMe = QStringLiteral("demo@velmora.example");

double timeOf(const std::function<void()> &work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Account : bench::CachedAccount
{
    using CachedAccount::CachedAccount;
    // The whole screen, shown offscreen, so the window's own work counts in every stall.
    std::unique_ptr<TaskListMVC> screen;
    TaskListLogic *logic = nullptr;
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    bench::CachedAccount::Options options;
    options.login = kMe;
    options.tasks = kTasks;
    options.configure = [](SDUserDefaults &settings) {
        settings.setValue(true, SETTINGS_KEY::hideCompletedTasks);
    };
    instance = std::make_unique<Account>(options);
    Account &a = *instance;
    TaskListServices s;
    s.context = *a.context;
    a.screen = std::make_unique<TaskListMVC>(s);
    a.screen->resize(820, 900);
    a.screen->show();
    a.logic = &a.screen->logic();
    return a;
}

// The list's own SQL: its uid SELECT read to the end, as the screen reads it.
double sqlFloor(const SDTaskListDataSource &list)
{
    const TaskListSql sql = list.sql(true, std::nullopt, false, false);
    return timeOf([&] {
        QStringList uids;
        const Result<void> r = account().queue->sync([&](Database &db) {
            return db.forEach(sql.sql, sql.binds, [&uids](const Row &row) {
                uids << row.value(0).toString();
                return true;
            });
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

// Runs the event loop until the rows of a new build are installed; the time and the longest
// gap between two turns of the loop meanwhile.
std::pair<double, double> untilInstalled(TaskListLogic &logic, const std::function<void()> &start)
{
    const int before = logic.builds();
    QElapsedTimer total;
    QElapsedTimer gap;
    double longest = 0;
    total.start();
    gap.start();
    start();
    while (logic.builds() == before || !logic.idle()) {
        // A change that rebuilds nothing would hold the run for ever: it is a failure.
        if (total.elapsed() > 120000) {
            std::fprintf(stderr, "no rebuild within 120 s\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, gap.nsecsElapsed() / 1e6);
        gap.restart();
    }
    return { total.nsecsElapsed() / 1e9, longest };
}

std::map<std::string, std::pair<double, double>> &results()
{
    static std::map<std::string, std::pair<double, double>> map;
    return map;
}

void report(benchmark::State &state, const std::string &name, const std::vector<double> &floors,
    const std::vector<double> &measured)
{
    const double f = median(floors);
    const double m = median(measured);
    state.counters["floor_ms"] = f * 1e3;
    state.counters["screen_ms"] = m * 1e3;
    state.counters["x_floor"] = f > 0 ? m / f : 0;
    results()[name] = { f, m };
}

using ListMaker = std::function<std::shared_ptr<SDTaskListDataSource>(const DataSourceContext &)>;

void Switch(benchmark::State &state, const std::string &name, const ListMaker &make)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    std::vector<double> floors;
    std::vector<double> measured;
    double stall = 0;
    for (auto _ : state) {
        const auto list = make(*a.context);
        floors.push_back(sqlFloor(*list));
        const auto [t, longest] = untilInstalled(*a.logic, [&] { a.logic->setDataSource(list); });
        measured.push_back(t);
        stall = std::max(stall, longest);
        state.SetIterationTime(t);
    }
    report(state, "switch/" + name, floors, measured);
    state.counters["rows"] = double(a.logic->model().uidsInDisplayOrder().size());
    state.counters["stall_ms"] = stall;
}

void EditMove(benchmark::State &state)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    const auto list = std::make_shared<SDDataSourceAllTasks>(QString(), *a.context);
    untilInstalled(*a.logic, [&] { a.logic->setDataSource(list); });
    std::vector<double> floors;
    std::vector<double> measured;
    int round = 0;
    for (auto _ : state) {
        floors.push_back(sqlFloor(*list));
        const TaskListModel &model = a.logic->model();
        // A task of the user's own with a neighbour under the same parent on the side it moves
        // to: any other move is refused or not made, and rebuilds nothing.
        const bool up = (round + 1) % 2 == 1;
        const auto movable = [&](int row) {
            const QModelIndex index = model.index(row, 0);
            const QString uid = index.data(TaskListModel::UidRole).toString();
            return index.data(TaskListModel::AuthorRole).toBool()
                && (up ? a.logic->tree().findTopTaskWithParent(uid)
                       : a.logic->tree().findBottomTaskWithParent(uid))
                       .has_value();
        };
        int at = 2 + round % 5;
        while (at + 1 < model.rowCount() && !movable(at))
            ++at;
        const QString uid = model.index(at, 0).data(TaskListModel::UidRole).toString();
        ++round;
        a.logic->findTaskForSelect(uid, false);
        const auto [t, longest] = untilInstalled(*a.logic, [&] {
            a.logic->moveSelected(round % 2 ? TaskListLogic::Move::Up : TaskListLogic::Move::Down);
        });
        Q_UNUSED(longest);
        measured.push_back(t);
        state.SetIterationTime(t);
    }
    report(state, "edit/move", floors, measured);
}

// `kBatch` own top-level tasks of the account, different in every round.
QStringList batch(int round)
{
    Account &a = account();
    const Result<Rows> rows = a.queue->sync([&](Database &db) {
        return db.fetchAll(QStringLiteral("select uid from Tasks where customerIsCurrentUser = 1 and "
                                          "parentUid is null order by id limit ? offset ?"),
            { kBatch, kBatch * round + 10 });
    });
    QStringList out;
    for (const Row &row : rows.value())
        out << row.value(0).toString();
    return out;
}

// The read any placement at the end of a level needs: the largest order under the parent.
double levelReadFloor(const QString &parent)
{
    return timeOf([&] {
        const Result<QVariant> r = account().queue->sync([&](Database &db) {
            return db.fetchValue(QStringLiteral("select max(orderNew) from Tasks where parentUid = ?"), { parent });
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

// The listed tasks and every cached task below them.
QStringList withSubtasks(const QStringList &uids)
{
    QStringList out = uids;
    for (const QString &uid : uids)
        if (const SDTaskListCellDataPtr node = account().cache->getUnsafeTaskData(uid))
            out = SDTaskListCellData::findChildrensWithCompletedAndHide(out, node->children());
    return out;
}

// The bare statements of a deletion of `uids` in one transaction, each row with its removal row
// when `removalRows`.
double deleteFloor(const QStringList &uids, bool removalRows)
{
    return timeOf([&] {
        const Result<void> r = account().queue->inTransaction([&](Database &db) -> Result<void> {
            for (const QString &uid : uids) {
                if (removalRows)
                    if (Result<void> w = db.execute(QStringLiteral("insert or ignore into TaskRem (uid) values (?)"), { uid });
                        !w.ok())
                        return w;
                if (Result<void> w = db.execute(QStringLiteral("delete from Tasks where uid = ?"), { uid }); !w.ok())
                    return w;
            }
            return {};
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

// The bare writes of a move: parent and order of each row, in one transaction.
double moveFloor(const QStringList &uids, const QString &parent)
{
    return timeOf([&] {
        const Result<void> r = account().queue->inTransaction([&](Database &db) -> Result<void> {
            double order = 1e6;
            for (const QString &uid : uids)
                if (Result<void> w = db.execute(QStringLiteral("update Tasks set parentUid = ?, parentUidUsn = "
                                                               "parentUidUsn + 1, orderNew = ?, orderNewUsn = "
                                                               "orderNewUsn + 1, usn = 0 where uid = ?"),
                        { parent, order++, uid });
                    !w.ok())
                    return w;
            return {};
        });
        if (!r.ok())
            qFatal("%s", qPrintable(r.error().detail));
    });
}

void Writes(benchmark::State &state, const std::string &kind)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    TaskListEdits edits(*a.context);
    std::vector<double> floors;
    std::vector<double> otherFloors; // wider (a move's level read) or narrower (listed rows only)
    std::vector<double> measured;
    int round = 0;
    for (auto _ : state) {
        const QStringList floorRows = batch(3 * round);
        const QStringList screenRows = batch(3 * round + 1);
        const QStringList listedOnlyRows = batch(3 * round + 2);
        ++round;
        const QString parent = a.seeded.taskWithSubtasks;
        if (kind == "delete") {
            floors.push_back(deleteFloor(withSubtasks(floorRows), true));
            otherFloors.push_back(deleteFloor(listedOnlyRows, false));
            const double t = timeOf([&] {
                if (!edits.remove(screenRows).ok)
                    qFatal("delete failed");
            });
            measured.push_back(t);
            state.SetIterationTime(t);
            continue;
        }
        const double writes = moveFloor(floorRows, parent);
        floors.push_back(writes);
        otherFloors.push_back(writes + levelReadFloor(parent));
        const double t = timeOf([&] {
            TaskListEditOutcome outcome;
            if (kind == "paste") {
                outcome = edits.paste(screenRows, false, parent, nullptr);
            } else {
                TaskListDropTarget target;
                target.state = DragNDropDropedState::inTask;
                target.parentUid = parent;
                outcome = edits.drop(screenRows, target, nullptr);
            }
            if (!outcome.ok)
                qFatal("%s failed", kind.c_str());
        });
        measured.push_back(t);
        state.SetIterationTime(t);
    }
    report(state, kind, floors, measured);
    results()[kind + (kind == "delete" ? "/beside the listed rows alone" : "/beside writes and the level read")]
        = { median(otherFloors), median(measured) };
}

void Stall(benchmark::State &state, bool syncHoldsTheQueue)
{
    Log::setLevel(Log::Level::Warning);
    Account &a = account();
    const std::vector<ListMaker> lists {
        [](const DataSourceContext &c) { return std::make_shared<SDDataSourceFromTerm>(c); },
        [](const DataSourceContext &c) { return std::make_shared<SDDataSourceAllTasks>(QString(), c); },
        [](const DataSourceContext &c) {
            return std::make_shared<SDDataSourceAllTasks>(QStringLiteral("report"), c);
        },
    };
    double stall = 0;
    for (auto _ : state) {
        std::thread holder;
        if (syncHoldsTheQueue)
            holder = std::thread([&a] {
                // As an applier holds the queue for a whole change document.
                a.queue->sync([](Database &) { std::this_thread::sleep_for(std::chrono::seconds(2)); });
            });
        const double t = timeOf([&] {
            for (const ListMaker &make : lists)
                stall = std::max(stall, untilInstalled(*a.logic, [&] {
                    a.logic->setDataSource(make(*a.context));
                }).second);
        });
        if (holder.joinable())
            holder.join();
        state.SetIterationTime(t);
    }
    state.counters["stall_ms"] = stall;
    results()[syncHoldsTheQueue ? "stall/while a sync holds the queue" : "stall/switching"] = { 0.050, stall / 1e3 };
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<std::pair<std::string, ListMaker>> lists {
        { "all_tasks", [](const DataSourceContext &c) { return std::make_shared<SDDataSourceAllTasks>(QString(), c); } },
        { "today", [](const DataSourceContext &c) { return std::make_shared<SDDataSourceFromTerm>(c); } },
        { "project",
            [](const DataSourceContext &c) {
                return std::make_shared<SDDataSourceFromProject>(account().seeded.project, QStringLiteral("Project"), c);
            } },
        { "search",
            [](const DataSourceContext &c) {
                return std::make_shared<SDDataSourceAllTasks>(QStringLiteral("report"), c);
            } },
    };
    for (const auto &[name, make] : lists)
        benchmark::RegisterBenchmark(("Switch/" + name).c_str(),
            [name = name, make = make](benchmark::State &s) { Switch(s, name, make); })
            ->Iterations(7)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Edit/move", EditMove)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const char *kind : { "paste", "drop", "delete" })
        benchmark::RegisterBenchmark((std::string("Write1000/") + kind).c_str(),
            [kind](benchmark::State &s) { Writes(s, kind); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Stall/switching", [](benchmark::State &s) { Stall(s, false); })
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Stall/while_a_sync_holds_the_queue", [](benchmark::State &s) { Stall(s, true); })
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nmedians (floor / screen, ratio; goal: within 3x; stalls under 50 ms)\n");
    for (const auto &[name, fm] : results())
        std::printf("  %-40s %9.1f ms  %9.1f ms  x%.2f\n", name.c_str(), fm.first * 1e3, fm.second * 1e3,
            fm.first > 0 ? fm.second / fm.first : 0.0);
    if (Account *a = &account()) {
        a->screen.reset();
        a->logic = nullptr;
        TaskListLogic::waitForWorker();
        SDChangingList::waitForNavigatorPosts();
        SDUserDefaults::setShared(nullptr);
    }
    benchmark::Shutdown();
    return 0;
}
