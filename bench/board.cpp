// Opening a board of 1,000 cards in 10 stages on a 100,000-task fixture account, and dragging a
// card across its columns.
//
// first_paint_ms: from BoardsMVC::setBoardUid to the end of the first paint of the board with its
// columns (the load on the worker, the columns in view filled and the screen's "loaded" call,
// one synchronous paint), on the
// board screen of the window, which showed another board before,
// beside sql_ms: the board's own statements (the board row, its stages, its cards with their
// counted columns) stepped on the same queue in the same round. Rounds alternate the two; the
// medians and their ratio (x_sql) are printed. Target: x_sql within 3.
//
// VELMORA_BENCH_TASKS sets a smaller account for profiling.
//
// drag_max_stall_ms: the longest single GUI-thread event (drag enter and move over every
// column, the drop, and the queued write result with the columns' refresh) while one card is
// dragged from the first column to the last. Target: under 16 ms.

#include "BenchAccount.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Stage.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Boards/BoardLoader.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardsMVC.h"
#include "ViewControllers/Boards/StageCardsModel.h"
#include "ViewControllers/Boards/StageCardsTableView.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <QDragMoveEvent>
#include <QMimeData>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace velmora;

namespace {

constexpr int kTasks = 100000;
constexpr int kStages = 10;
constexpr int kCards = 1000;
const QString kBoard = QStringLiteral("BENCH-BOARD");
const QString kEmptyBoard = QStringLiteral("BENCH-EMPTY");

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Account
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    QString login = QStringLiteral("demo@velmora.example");
};

Account &account()
{
    static std::unique_ptr<Account> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Account>();
    Account &a = *instance;
    a.queue = bench::openPreparedDatabase(a.dir);
    DataFolder::setShared(a.dir.path());
    FixtureAccount::Options options;
    // A smaller account (VELMORA_BENCH_TASKS) keeps a profile of the board's own work readable.
    bool custom = false;
    const int tasks = qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS", &custom);
    options.taskCount = custom && tasks >= FixtureAccount::kMinimumTasks ? tasks : kTasks;
    options.login = a.login;
    bench::seedAccount(*a.queue, options);
    // The measured board: 10 stages, 1,000 cards with comments, performers, costs, colours.
    const Result<void> filled = a.queue->inTransaction([&](Database &db) -> Result<void> {
        if (Result<void> r = db.execute(QStringLiteral("insert into Boards (uid, name, EmailCreator, "
                                                       "creatorIsCurrentUser, showDate) values (?, "
                                                       "'Bench', ?, 1, 1)"),
                { kBoard, a.login });
            !r.ok())
            return r;
        if (Result<void> r = db.execute(QStringLiteral("insert into Boards (uid, name, EmailCreator, "
                                                       "creatorIsCurrentUser) values (?, 'Empty', ?, 1)"),
                { kEmptyBoard, a.login });
            !r.ok())
            return r;
        for (int s = 0; s < kStages; ++s)
            if (Result<void> r = db.execute(QStringLiteral("insert into Stages (uid, name, boardUid, "
                                                           "color, orderNew) values (?, ?, ?, '', ?)"),
                    { QStringLiteral("BS%1").arg(s), QStringLiteral("Stage %1").arg(s), kBoard,
                        1000.0 + s });
                !r.ok())
                return r;
        for (int c = 0; c < kCards; ++c)
            if (Result<void> r = db.execute(
                    QStringLiteral("insert into Cards (uid, name, board, stage, orderNew, comment, "
                                   "cost, user, coverColor, dateMove) values (?, ?, ?, ?, ?, ?, ?, "
                                   "?, ?, '2026-02-27 10:00:00.000')"),
                    { QStringLiteral("BC%1").arg(c),
                        QStringLiteral("Card number %1 with a title long enough to wrap").arg(c),
                        kBoard, QStringLiteral("BS%1").arg(c % kStages), 5000.0 + c,
                        c % 3 ? QVariant() : QVariant(QStringLiteral("A comment on the card.")),
                        c % 4 ? QVariant() : QVariant(QStringLiteral("12500")),
                        c % 2 ? QVariant() : QVariant(a.login),
                        c % 5 ? QVariant() : QVariant(QStringLiteral("#7FC870")) });
                !r.ok())
                return r;
        return {};
    });
    if (!filled.ok())
        qFatal("%s", qPrintable(filled.error().detail));
    return a;
}

BoardServices services(Account &a)
{
    BoardServices s;
    s.queue = a.queue.get();
    s.folder = &DataFolder::shared();
    s.clock = &a.clock;
    s.login = [&a] { return a.login; };
    return s;
}

// Waits as the program's event loop does, asleep until something arrives (a busy loop here
// would take the processor from the worker it waits for).
bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    QTimer heartbeat;
    heartbeat.start(50);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool waitIdle(BoardLogic &logic)
{
    return waitUntil([&logic] { return logic.idle(); });
}

double boardSql(Account &a)
{
    const auto started = Clock::now();
    const Result<void> read = a.queue->sync([&](Database &db) -> Result<void> {
        Result<std::optional<Board>> board = Board::fetchOneWithUid(db, kBoard);
        if (!board.ok())
            return board.error();
        Result<std::vector<Stage>> stages = Stage::fetchAll(db,
            QStringLiteral("select * from stages s where boardUid = ? order by s.orderNew asc"), { kBoard });
        if (!stages.ok())
            return stages.error();
        const Card::Query query = Card::getSqlForBoard(kBoard);
        Result<std::vector<Card>> cards = Card::fetchAll(db, query.sql, query.args);
        if (!cards.ok())
            return cards.error();
        benchmark::DoNotOptimize(cards->size());
        return {};
    });
    if (!read.ok())
        qFatal("%s", qPrintable(read.error().detail));
    return ms(Clock::now() - started);
}

struct PaintPhases
{
    double loader = 0; // BoardLoader::load alone, on this thread
    double loaded = 0; // setBoardUid until the columns are built
    double painted = 0; // until the first paint ends
};
PaintPhases g_phases;

// The board screen lives as long as the main window: opening a board reuses it (and its
// columns), as the navigator does when another board row is chosen.
std::unique_ptr<BoardsMVC> g_screen;

BoardsMVC &screen(Account &a)
{
    std::unique_ptr<BoardsMVC> &instance = g_screen;
    if (!instance) {
        instance = std::make_unique<BoardsMVC>(services(a));
        instance->setAnimated(false);
        instance->setAttribute(Qt::WA_DontShowOnScreen);
        instance->resize(1600, 1000);
        instance->show();
    }
    return *instance;
}

double firstPaint(Account &a)
{
    BoardsMVC &board = screen(a);
    // Another board first, so the measured one is read and laid out afresh.
    board.setBoardUid(kEmptyBoard);
    if (!waitIdle(board.logic()))
        qFatal("the other board did not load");
    QApplication::processEvents();
    // Until the board is on screen: the screen's own "loaded" call, which comes right after the
    // columns are built. The worker's own end (logic idle) comes later and no person waits for it.
    bool loaded = false;
    const auto started = Clock::now();
    board.setBoardUid(kBoard, [&loaded] { loaded = true; });
    if (!waitUntil([&loaded] { return loaded; }))
        qFatal("the board did not load");
    g_phases.loaded = ms(Clock::now() - started);
    board.repaint();
    const double took = ms(Clock::now() - started);
    g_phases.painted = took;
    if (!waitIdle(board.logic()))
        qFatal("the board's worker did not end");
    if (board.columns().size() != kStages)
        qFatal("columns missing");
    const auto loaderStarted = Clock::now();
    const BoardLoad load = BoardLoader::load(*a.queue, kBoard, &DataFolder::shared());
    g_phases.loader = ms(Clock::now() - loaderStarted);
    benchmark::DoNotOptimize(load.cards.size());
    return took;
}

// Drags one card from the first column over every column to the last; the longest event.
double dragStall(Account &a)
{
    BoardsMVC &board = screen(a);
    board.setBoardUid(kBoard);
    if (!waitIdle(board.logic()))
        qFatal("the board did not load");
    QApplication::processEvents();
    BoardLogic &logic = board.logic();
    const QList<SDStagesItemCV *> columns = board.columns();
    const QString source = columns.first()->stageUid();
    const QString card = logic.cardUidsOf(source).first();
    std::unique_ptr<QMimeData> data(logic.cardDragData(source, { card }));
    logic.beginCardDrag(source, { card });
    double worst = 0;
    const char *worstEvent = "";
    auto timed = [&](const char *what, const std::function<void()> &event) {
        const auto started = Clock::now();
        event();
        const double took = ms(Clock::now() - started);
        if (took > worst) {
            worst = took;
            worstEvent = what;
        }
    };
    for (SDStagesItemCV *column : columns) {
        QWidget *viewport = column->tableView()->viewport();
        for (int y = 10; y < viewport->height(); y += 60) {
            const QPointF at(40, y);
            timed("drag over a column", [&] {
                QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &enter);
                QDragMoveEvent move(at.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &move);
            });
        }
    }
    QWidget *last = columns.last()->tableView()->viewport();
    timed("the drop", [&] {
        QDropEvent drop(QPointF(40, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(last, &drop);
    });
    logic.endCardDrag();
    // Until the move is stored and shown: the longest stretch the event loop was busy between
    // two waits (its own sleep is no stall).
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    auto awake = Clock::now();
    QObject context;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context,
        [&] { awake = Clock::now(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context, [&] {
        const double busy = ms(Clock::now() - awake);
        if (busy > worst) {
            worst = busy;
            worstEvent = "the stored move";
        }
    });
    QTimer heartbeat;
    heartbeat.start(50);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    awake = Clock::now();
    while (!logic.idle() && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!logic.cardUidsOf(columns.last()->stageUid()).contains(card))
        qFatal("the card did not move");
    std::printf("  longest: %s, %.1f ms\n", worstEvent, worst);
    return worst;
}

void BoardOpen(benchmark::State &state)
{
    Account &a = account();
    std::vector<double> sql;
    std::vector<double> paint;
    for (auto _ : state) {
        // Alternated, so both see the same machine load.
        for (int round = 0; round < 9; ++round) {
            sql.push_back(boardSql(a));
            paint.push_back(firstPaint(a));
        }
        state.SetIterationTime(median(paint) / 1e3);
    }
    const double s = median(sql);
    const double p = median(paint);
    state.counters["sql_ms"] = s;
    state.counters["first_paint_ms"] = p;
    state.counters["x_sql"] = s > 0 ? p / s : 0;
    std::printf("board of %d cards in %d stages: first paint %.1f ms, its SQL %.1f ms, ratio %.2f\n",
        kCards, kStages, p, s, s > 0 ? p / s : 0.0);
    std::printf("  last round: loader alone %.1f ms, loaded and built %.1f ms, painted %.1f ms\n",
        g_phases.loader, g_phases.loaded, g_phases.painted);
}

void BoardDrag(benchmark::State &state)
{
    Account &a = account();
    std::vector<double> stalls;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round)
            stalls.push_back(dragStall(a));
        state.SetIterationTime(median(stalls) / 1e3);
    }
    state.counters["drag_max_stall_ms"] = median(stalls);
    std::printf("longest GUI-thread event while a card is dragged across %d columns: %.1f ms\n",
        kStages, median(stalls));
}

BENCHMARK(BoardOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BoardDrag)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
    // Widgets go before the application object.
    g_screen.reset();
    return 0;
}
