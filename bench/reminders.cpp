// Reminder rebuild for 10,000 qualifying tasks: the query on the worker, the requests built and
// handed to a notification centre on the GUI thread. Target: under 100 ms.
//
// Two centres: the recording test fake (what the tests use; its bookkeeping is a plain list, so
// every add scans the pending ones) and a hashed in-memory centre that costs next to nothing,
// which shows the service's own share.

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Reminders/SDAlarms.h"
#include "Core/Reminders/SDLocalNotifications.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Platform/LocalNotifications/FreedesktopNotificationCenter.h"
#include "Platform/LocalNotifications/NotificationPresenter.h"
#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include "support/FakeClock.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace velmora;

namespace {

// Every rebuild is checked against this count: each inserted task must yield exactly one pending
// reminder.
constexpr int kTasks = 10000;

// Pending requests by identifier; no callbacks are ever delivered.
class HashedCenter final : public UserNotificationCenter
{
public:
    void requestAuthorization(NotificationOptions, AuthorizationCallback) override { }
    void authorizationStatus(StatusCallback) override { }
    // Replacing by identifier keeps the size at one entry per task across repeated rebuilds; the
    // completion passed to add is never called.
    QList<NotificationRequest> pendingRequests() const override { return m_pending.values(); }
    void removePendingRequests(const QStringList &identifiers) override
    {
        for (const QString &identifier : identifiers)
            m_pending.remove(identifier);
    }
    void removeAllPendingRequests() override { m_pending.clear(); }
    void add(const NotificationRequest &request, AddCompletion) override
    {
        m_pending.insert(request.identifier, request);
    }
    void setDelegate(UserNotificationCenterDelegate *) override { }
    int size() const { return int(m_pending.size()); }

private:
    QHash<QString, NotificationRequest> m_pending;
};

// The desktop service, mute: nothing is due within the benchmark anyway.
class SilentPresenter final : public NotificationPresenter
{
public:
    // Reports availability at once, on the calling thread.
    void probe(std::function<void(bool)> done) override { done(true); }
    // Nothing is shown; the handles count up from 1.
    Handle show(const QString &, const QString &, bool) override { return ++m_last; }

private:
    Handle m_last = 0;
};

// Holds the database in a temporary directory, plus the fake clock and settings that every
// benchmark's service shares.
struct World
{
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    // The clock is fixed at noon UTC on 5 March 2024 and reports the Berlin zone.
    test::FakeClock clock { QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC),
        QTimeZone("Europe/Berlin") };
    SDUserDefaults settings { QString(), nullptr, clock };

    World()
    {
        // A database that cannot be opened or prepared aborts the run, since no benchmark can work
        // without it.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
            std::abort();
        queue = std::move(opened.value());
        settings.setValue(SDAlarms::enabled30Minutes, SETTINGS_KEY::alarmsEnabled);
        // All the inserts run in one transaction; the first failed insert returns its error and
        // ends the fill, and the run is then aborted.
        const Result<void> filled = queue->inTransaction([](Database &db) -> Result<void> {
            const QDateTime first(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC);
            for (int i = 0; i < kTasks; ++i) {
                // Terms start at 08:00 UTC on 6 March 2024 and are 900 s (15 minutes) apart; the
                // last task, i = 9999, begins 8,999,100 s (about 104 days) later.
                const QDateTime begin = first.addSecs(qint64(i) * 900);
                const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                const QString name = QStringLiteral("Task number %1").arg(i);
                // Every fourth task is one the user performs for someone else.
                const bool own = i % 4 != 0;
                // Own tasks (three of every four) get only the customer term; the others also get
                // termBegin and termEnd, existPerformer set and customerIsCurrentUser clear.
                const Result<void> r = db.execute(
                    QStringLiteral(
                        "INSERT INTO Tasks (uid, name, name_lc, customerEmail, createTime, "
                        "customerIsCurrentUser, performerIsCurrentUser, existPerformer, "
                        "termBegin, termEnd, customerTermBegin, customerTermEnd) "
                        "VALUES (?, ?, ?, 'a@x', ?, ?, 1, ?, ?, ?, ?, ?)"),
                    { uid, name, name.toLower(), first, own, !own,
                        own ? QVariant() : QVariant(begin),
                        own ? QVariant() : QVariant(begin.addSecs(3600)), begin,
                        begin.addSecs(3600) });
                if (!r.ok())
                    return r;
            }
            return {};
        });
        if (!filled.ok())
            std::abort();
    }
};

// A function-local static, so the 10,000 tasks are inserted once, on first use, and every
// benchmark reads the same database.
World &world()
{
    static World w;
    return w;
}

// The fastest run of each benchmark in milliseconds, printed by main; 0 means no run has finished
// yet.
double g_fakeMs = 0;
double g_hashedMs = 0;
double g_desktopMs = 0;
double g_floorMs = 0;

// One rebuild from the request to the end of the hand-over.
double rebuildOnce(SDLocalNotifications &reminders)
{
    bool finished = false;
    // The lambda captures the local flag; destroying this object at return drops the connection,
    // so later rebuilds cannot write to a dead stack slot.
    QObject context;
    QObject::connect(
        &reminders, &SDLocalNotifications::rebuildFinished, &context, [&finished](bool ok) {
            if (!ok)
                std::abort();
            finished = true;
        });
    QElapsedTimer timer;
    timer.start();
    reminders.updateLocalNotifications();
    // Blocks until events arrive, which lets the worker's result reach this thread and finish the
    // hand-over that is being timed.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Nanoseconds to milliseconds.
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_RebuildIntoRecordingFake(benchmark::State &state)
{
    World &w = world();
    test::FakeUserNotificationCenter center;
    SDLocalNotifications reminders(center, *w.queue, w.clock, w.settings);
    for (auto _ : state) {
        // Emptied before each run, so every measured rebuild starts from no pending requests.
        center.removeAllPendingRequests();
        const double ms = rebuildOnce(reminders);
        if (center.pendingRequests().size() != kTasks)
            state.SkipWithError("not every task got its reminder");
        // The fake's queued completion calls are its own cost, not the rebuild's.
        QCoreApplication::processEvents();
        g_fakeMs = g_fakeMs == 0 ? ms : std::min(g_fakeMs, ms);
        // Manual time is given in seconds.
        state.SetIterationTime(ms / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

void BM_RebuildReplacingPendingInHashedCenter(benchmark::State &state)
{
    World &w = world();
    HashedCenter center;
    SDLocalNotifications reminders(center, *w.queue, w.clock, w.settings);
    (void)rebuildOnce(reminders); // every later rebuild replaces 10,000 pending ones
    for (auto _ : state) {
        const double ms = rebuildOnce(reminders);
        if (center.size() != kTasks)
            state.SkipWithError("not every task got its reminder");
        g_hashedMs = g_hashedMs == 0 ? ms : std::min(g_hashedMs, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

// The floor: the same query stepped to its end on the calling thread, nothing built.
void BM_QueryFloor(benchmark::State &state)
{
    World &w = world();
    // The SQL and its arguments are built once, with a cutoff 1800 s (30 minutes) after the fake
    // clock's wall time; only the stepping is timed.
    const SDLocalNotificationsTaskData::Query query
        = SDLocalNotificationsTaskData::sql(w.clock.wallClockNow().addSecs(1800));
    for (auto _ : state) {
        int rows = 0;
        QElapsedTimer timer;
        timer.start();
        // Runs on the queue and waits for it; the row callback only counts, returning true to keep
        // stepping.
        const Result<void> r = w.queue->sync([&](Database &db) {
            return db.forEach(query.sql, query.arguments, [&rows](const Row &) {
                ++rows;
                return true;
            });
        });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // A failed query or a row count other than one per task fails the benchmark.
        if (!r.ok() || rows != kTasks)
            state.SkipWithError("query failed");
        g_floorMs = g_floorMs == 0 ? ms : std::min(g_floorMs, ms);
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_RebuildReplacingPendingInDesktopCentre(benchmark::State &state)
{
    World &w = world();
    // The desktop centre owns the presenter and reads time from the same fake clock.
    FreedesktopNotificationCenter center(w.clock, std::make_unique<SilentPresenter>());
    SDLocalNotifications reminders(center, *w.queue, w.clock, w.settings);
    (void)rebuildOnce(reminders);
    for (auto _ : state) {
        const double ms = rebuildOnce(reminders);
        if (center.pendingRequests().size() != kTasks)
            state.SkipWithError("not every task got its reminder");
        // Drains work queued by the centre so it does not spill into the next timed run.
        QCoreApplication::processEvents();
        g_desktopMs = g_desktopMs == 0 ? ms : std::min(g_desktopMs, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

} // namespace

// Five fixed iterations with manual time: the reported time is what rebuildOnce or the query timer
// measured, not the whole loop body.
BENCHMARK(BM_QueryFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_RebuildIntoRecordingFake)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(BM_RebuildReplacingPendingInHashedCenter)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

BENCHMARK(BM_RebuildReplacingPendingInDesktopCentre)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

int main(int argc, char **argv)
{
    // Created before any benchmark runs, since the rebuilds rely on its event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary reports each benchmark's fastest run rather than its mean.
    std::printf("\n%d reminders rebuilt (target < 100 ms): %.1f ms into the recording fake "
                "(from empty), %.1f ms replacing as many pending in a hashed centre, %.1f ms in "
                "the desktop centre; the bare query %.1f ms\n",
        kTasks, g_fakeMs, g_hashedMs, g_desktopMs, g_floorMs);
    return 0;
}
