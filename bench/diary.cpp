// The day planner on a day of 20,000 tasks, as an account with 20,000 open overdue tasks shows
// today.
//
// layout_cpu_ms: the overlap layout (DiaryOverlapLayout::layout) of 20,000 blocks that all
// overlap, in three shapes (identical, nested, a staircase of one-minute steps), in CPU time of
// the measuring thread; beside it sort_floor_ms, the two sorts of 20,000 values any sweep by
// begin starts with, on the same items. Rounds alternate the two; medians, spreads and their
// ratio are printed. Target: each layout under a second of CPU (it was minutes and past 9 GB
// with a set of crossing uids per block).
//
// day_shown_ms: from the planner screen's query of the day (fetchTasks) to the day shown (the
// rows read by the observation, the day built on a worker, the blocks in view made), beside
// query_floor_ms: the day's own SELECT stepped on the same queue in the same round. Printed with
// the longest GUI-thread stall while the day was shown (the longest gap between the ticks of a
// 1 ms timer; target: under 16 ms) and the number of block widgets made (what is in view, not the day).
//
// install: the day shaped as the whole-program benchmark's overdue day (20,000 blocks from 8:00
// on, a quarter of an hour apart, half an hour to two hours long: hundreds of slivers in view), in
// a planner the size of the main window's; the day is built again (a cache reload), alternately
// with the block widgets made all in one turn (the floor of the widget work, and how the planner
// made them before) and in the planner's slices. Printed for each: the longest GUI-thread stall
// (target < 16 ms for the slices), the time until every block in view has its widget, the widgets
// made, and the process's resident memory once the day rests (the old day freed and the heap's
// free memory given back on a worker).

#include "BenchAccount.h"
#include "ProcessMemory.h"
#include "Rounds.h"

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"
#include "Core/Database/Database.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/TaskCache/TasksCache.h"
#include "ViewControllers/Diary/DiaryOverlapLayout.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimeZone>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

constexpr int kBlocks = 20000;

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<DiaryOverlapLayout::Item> shape(int which)
{
    std::vector<DiaryOverlapLayout::Item> items(static_cast<size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) {
        switch (which) {
        case 0: // identical
            items[size_t(i)] = { 60, 120 };
            break;
        case 1: // nested: each holds the next
            items[size_t(i)] = { 60 + i * 0.01, 660 - i * 0.01 };
            break;
        default: // staircase: each begins a minute after the last, all still running
            items[size_t(i)] = { double(i) * 0.02, double(i) * 0.02 + 600 };
            break;
        }
    }
    return items;
}

double sortFloor(const std::vector<DiaryOverlapLayout::Item> &items)
{
    const double start = bench::threadCpuMs();
    std::vector<double> tops(items.size());
    std::vector<double> bottoms(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        tops[i] = items[i].top;
        bottoms[i] = items[i].bottom;
    }
    std::sort(tops.begin(), tops.end());
    std::sort(bottoms.begin(), bottoms.end());
    benchmark::DoNotOptimize(tops.data());
    benchmark::DoNotOptimize(bottoms.data());
    return bench::threadCpuMs() - start;
}

double layoutCpu(const std::vector<DiaryOverlapLayout::Item> &items)
{
    const double start = bench::threadCpuMs();
    const std::vector<DiaryOverlapLayout::Placement> placed
        = DiaryOverlapLayout::layout(items, 300);
    const double spent = bench::threadCpuMs() - start;
    if (placed.size() != items.size() || placed.back().columns < 2)
        qFatal("the layout did not place the blocks side by side");
    return spent;
}

void DiaryLayout(benchmark::State &state)
{
    const char *names[] = { "identical", "nested", "staircase" };
    const int rounds = bench::rounds(7);
    for (auto _ : state) {
        double worst = 0;
        for (int which = 0; which < 3; ++which) {
            const std::vector<DiaryOverlapLayout::Item> items = shape(which);
            bench::Series layout;
            bench::Series floor;
            bench::Series perRound;
            for (int round = 0; round < rounds; ++round) {
                const double f = sortFloor(items);
                const double l = layoutCpu(items);
                floor.add(f);
                layout.add(l);
                perRound.add(f > 0 ? l / f : 0);
            }
            std::printf("%d overlapping blocks, %s:\n", kBlocks, names[which]);
            layout.print("layout_cpu_ms (target < 1000)");
            floor.print("sort_floor_ms");
            bench::printRatio("layout / sort floor", layout, floor, perRound, 1000);
            worst = std::max(worst, layout.median());
            state.counters[std::string("layout_cpu_ms_") + names[which]] = layout.median();
        }
        state.SetIterationTime(worst / 1e3);
        if (worst >= 1000)
            std::printf("  OVER TARGET: a layout took %.1f ms of CPU\n", worst);
    }
}

// A database of 20,000 open tasks of the user's own on the day, all between 10:00 and 12:00,
// a loaded task cache and the planner screen over them.
struct Planner
{
    enum class Shape { Morning, WorkingDay };

    explicit Planner(Shape shape = Shape::Morning)
    {
        queue = bench::openPreparedDatabase(dir);
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QStringLiteral("me@x.test"));
        settings->setValue(shape == Shape::Morning ? QStringLiteral("09:00-20:00")
                                                   : QStringLiteral("08:00-20:00"),
            SETTINGS_KEY::cal_work_time);
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        folder = std::make_unique<DataFolder>(dir.path());
        const Result<void> filled = queue->inTransaction([&](Database &db) -> Result<void> {
            for (int i = 0; i < kBlocks; ++i) {
                const bool morning = shape == Shape::Morning;
                const QDateTime begin
                    = QDateTime(QDate(2026, 3, 2), QTime(morning ? 10 : 8, 0), QTimeZone::utc())
                          .addSecs(morning ? 60 * (i % 90) : 15 * 60 * (i % 40));
                const QDateTime end
                    = begin.addSecs(morning ? 60 * (30 + i % 60) : 1800 * (1 + i % 4));
                if (Result<void> r = db.execute(
                        QStringLiteral("insert into Tasks (uid, name, name_lc, customerEmail, "
                                       "customerIsCurrentUser, performerEmail, "
                                       "performerIsCurrentUser, isReaded, createTime, termBegin, "
                                       "termEnd) values (?, ?, ?, ?, 1, ?, 1, 1, ?, ?, ?)"),
                        { QStringLiteral("DIARY-%1").arg(i, 6, 10, QLatin1Char('0')),
                            QStringLiteral("Planned task %1").arg(i),
                            QStringLiteral("planned task %1").arg(i),
                            QStringLiteral("me@x.test"), QStringLiteral("me@x.test"),
                            clock.now(), begin, end });
                    !r.ok())
                    return r;
            }
            return {};
        });
        if (!filled.ok())
            qFatal("%s", qPrintable(filled.error().detail));
        if (!cache->downloadAllTasksFromDB())
            qFatal("the task cache did not load");
    }

    DiaryLogic::Services services()
    {
        DiaryLogic::Services s;
        s.context = DataSourceContext(cache.get(), folder.get(), [] { });
        s.firstQueryDelayMs = 60 * 60 * 1000; // queried by the benchmark
        s.localeName = QStringLiteral("en");
        return s;
    }

    test::TempDir dir;
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<DataFolder> folder;
};

double queryFloor(Planner &p)
{
    const SDDataSourceFromTermForDiary source(
        QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()),
        DataSourceContext(p.cache.get(), p.folder.get()));
    const TaskListSql sql = source.sql(false, std::nullopt, false, false);
    const auto start = Clock::now();
    const Result<Rows> rows
        = p.queue->sync([&](Database &db) { return db.fetchAll(sql.sql, sql.binds); });
    const double spent = ms(Clock::now() - start);
    if (!rows.ok() || int(rows->size()) < kBlocks)
        qFatal("the day's query did not read the day");
    return spent;
}

struct Shown
{
    double ms = 0;
    double longestEvent = 0;
    int widgets = 0;
};

Shown dayShown(Planner &p)
{
    SDDiaryMVC screen(p.services());
    screen.setAttribute(Qt::WA_DontShowOnScreen);
    screen.resize(420, 900);
    screen.show();
    QApplication::processEvents();

    Shown shown;
    // A 1 ms heartbeat: the longest gap between two of its ticks is the longest time the GUI
    // thread was busy with something else.
    auto last = Clock::now();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        shown.longestEvent = std::max(shown.longestEvent, ms(now - last));
        last = now;
    });
    heartbeat.start(1);

    const auto start = Clock::now();
    last = start;
    screen.logic().fetchTasks();
    const auto deadline = start + std::chrono::seconds(120);
    while ((!screen.logic().hasDelivered() || screen.logic().isBuilding()
               || screen.blocksPending())
        && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Every block in view has its widget.
    shown.ms = ms(Clock::now() - start);
    // The step that applied the day, seen by the next tick.
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (screen.logic().blocks().size() != size_t(kBlocks))
        qFatal("the planner did not show the day");
    shown.widgets = int(screen.cellViews().size());
    return shown;
}

std::unique_ptr<Planner> g_planner;

void DiaryDay(benchmark::State &state)
{
    if (!g_planner)
        g_planner = std::make_unique<Planner>();
    Planner &planner = *g_planner;
    const int rounds = bench::rounds(5);
    for (auto _ : state) {
        bench::Series day;
        bench::Series floor;
        bench::Series perRound;
        bench::Series stall;
        int widgets = 0;
        for (int round = 0; round < rounds; ++round) {
            const double f = queryFloor(planner);
            const Shown s = dayShown(planner);
            floor.add(f);
            day.add(s.ms);
            perRound.add(f > 0 ? s.ms / f : 0);
            stall.add(s.longestEvent);
            widgets = s.widgets;
        }
        std::printf("the planner's day of %d timed tasks:\n", kBlocks);
        day.print("day_shown_ms");
        floor.print("query_floor_ms");
        bench::printRatio("day shown / its query", day, floor, perRound, 4);
        stall.print("longest GUI-thread stall (target < 16)");
        std::printf("  block widgets made: %d of %d blocks\n", widgets, kBlocks);
        state.counters["day_shown_ms"] = day.median();
        state.counters["query_floor_ms"] = floor.median();
        state.counters["longest_gui_ms"] = stall.median();
        state.counters["widgets"] = widgets;
        state.SetIterationTime(day.median() / 1e3);
    }
}

// ---- the install of a busy working day's widgets ----

struct Installed
{
    double stall = 0;
    double complete = 0;
    int widgets = 0;
    double residentMb = 0;
};

Installed install(SDDiaryMVC &screen)
{
    Installed got;
    auto last = Clock::now();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        got.stall = std::max(got.stall, ms(now - last));
        last = now;
    });
    QSignalSpy rebuilt(&screen.logic(), &DiaryLogic::dayRebuilt);
    heartbeat.start(1);
    const auto start = Clock::now();
    last = start;
    // As a sync's reload of the cache asks it: the day is built again and installed anew.
    screen.logic().scheduleRebuild();
    const auto deadline = start + std::chrono::seconds(120);
    while ((rebuilt.isEmpty() || screen.logic().isBuilding() || screen.blocksPending())
        && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    got.complete = ms(Clock::now() - start);
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    heartbeat.stop();
    if (rebuilt.isEmpty() || screen.blocksPending())
        qFatal("the planner did not install its day");
    got.widgets = int(screen.cellViews().size());
    // The old day is freed (and the heap trimmed) on a worker.
    WorkerPools::shared().waitForDone();
    QApplication::processEvents();
    got.residentMb = double(statusKb("VmRSS:")) / 1024;
    return got;
}

std::unique_ptr<Planner> g_workingDay;

void DiaryInstall(benchmark::State &state)
{
    if (!g_workingDay)
        g_workingDay = std::make_unique<Planner>(Planner::Shape::WorkingDay);
    Planner &planner = *g_workingDay;
    const int rounds = bench::rounds(5);
    auto makeScreen = [&](int budgetMs) {
        SDDiaryMVC::Hooks hooks;
        hooks.blockBudgetMs = budgetMs;
        auto screen = std::make_unique<SDDiaryMVC>(planner.services(), hooks);
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        // The planner pane of the main window at its default size.
        screen->resize(460, 900);
        screen->show();
        screen->logic().fetchTasks();
        while (!screen->logic().hasDelivered() || screen->logic().isBuilding()
            || screen->blocksPending())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return screen;
    };
    // Made all in one turn: no budget a turn could reach.
    auto whole = makeScreen(1000000);
    auto sliced = makeScreen(SDDiaryMVC::Hooks().blockBudgetMs.value_or(6));
    for (auto _ : state) {
        bench::Series wholeStall, wholeDone, slicedStall, slicedDone, resident;
        int widgets = 0;
        for (int round = 0; round < rounds; ++round) {
            const Installed w = install(*whole);
            const Installed s = install(*sliced);
            wholeStall.add(w.stall);
            wholeDone.add(w.complete);
            slicedStall.add(s.stall);
            slicedDone.add(s.complete);
            resident.add(s.residentMb);
            widgets = s.widgets;
        }
        std::printf("the install of a working day of %d blocks, rebuilt:\n",
            kBlocks);
        wholeStall.print("all in one turn: longest GUI-thread stall (the floor)");
        wholeDone.print("all in one turn: until every block in view is made");
        slicedStall.print("in slices: longest GUI-thread stall (target < 16)");
        slicedDone.print("in slices: until every block in view is made");
        resident.print("resident once the day rests (both planners)", "MB");
        std::printf("  block widgets in view: %d of %d blocks\n", widgets, kBlocks);
        if (slicedStall.median() >= 16)
            std::printf("  OVER TARGET: the slices stalled the GUI thread %.1f ms\n",
                slicedStall.median());
        state.counters["stall_whole_ms"] = wholeStall.median();
        state.counters["stall_sliced_ms"] = slicedStall.median();
        state.counters["widgets"] = widgets;
        state.SetIterationTime(slicedDone.median() / 1e3);
    }
}

BENCHMARK(DiaryLayout)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(DiaryDay)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(DiaryInstall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_planner.reset();
    g_workingDay.reset();
    return 0;
}
