#include "Core/Database/StepBudget.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

#include <pthread.h>

namespace velmora {

namespace {

// How often SQLite asks: often enough that the bound is met within a fraction of a millisecond,
// seldom enough to cost nothing measurable.
constexpr int kStepsPerCall = 1000;

// A walk of every tree fetches each page once, and the page statistics once more; a few times
// that leaves room for what a later SQLite does differently.
constexpr qint64 kFetchesPerPage = 8;
// The steps of one cell of a walk: a row of a table or an entry of an index costs about six (the
// column read, the test, the count, the move to the next).
constexpr qint64 kStepsPerCell = 12;
// Preparing and running the few dozen statements of a walk, whatever the file's size.
constexpr qint64 kFixedFetches = 10'000;
constexpr qint64 kFixedSteps = 4'000'000;

// Processor time: reading the program's own schema and preparing the start's statements takes
// some tens of milliseconds, and the read-through of a file a few milliseconds a megabyte; the
// bound is many times both, so that only a file that makes SQLite do work of its own choosing
// meets it (a view or a clause of slow calls, a schema of many thousand objects), and a slow
// machine never does.
constexpr std::chrono::milliseconds kFixedWork { 2000 };
constexpr qint64 kBytesPerWorkMillisecond = 16 * 1024;

// How often the processor time is looked at: the bound is met within this much of its end.
constexpr std::chrono::milliseconds kWatchEvery { 10 };

std::chrono::nanoseconds readClock(clockid_t clock)
{
    timespec now {};
    if (clock_gettime(clock, &now) != 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

StepBudget::StepBudget(sqlite3 *db, Limits limits)
    : m_db(db)
    , m_limits(limits)
{
    m_fetchesBefore = fetchesSoFar();
    sqlite3_progress_handler(m_db, kStepsPerCall, &StepBudget::onProgress, this);
    m_hasClock = pthread_getcpuclockid(pthread_self(), &m_clock) == 0;
    if (m_hasClock && m_limits.work.count() > 0) {
        m_workBefore = readClock(m_clock);
        m_watch = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
    }
}

StepBudget::~StepBudget()
{
    stop();
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

void StepBudget::stop()
{
    if (!m_watch.joinable())
        return;
    m_watch.request_stop();
    m_watch.join();
}

void StepBudget::watch(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (workSoFar() > m_limits.work) {
            m_outOfTime.store(true);
            // Also after the statement it stopped: SQLite forgets an interruption that finds no
            // statement running, and the next one must meet it too.
            sqlite3_interrupt(m_db);
        }
        m_wake.wait_for(lock, stop, kWatchEvery, [] { return false; });
    }
}

std::chrono::nanoseconds StepBudget::workSoFar() const
{
    return m_hasClock ? readClock(m_clock) - m_workBefore : std::chrono::nanoseconds(0);
}

qint64 StepBudget::fetchesSoFar() const
{
    int hits = 0;
    int misses = 0;
    int highest = 0;
    sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_HIT, &hits, &highest, 0);
    sqlite3_db_status(m_db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return qint64(hits) + qint64(misses);
}

StepBudget::Limits StepBudget::used() const
{
    Limits used = m_used;
    used.work = std::chrono::duration_cast<std::chrono::milliseconds>(workSoFar());
    return used;
}

int StepBudget::onProgress(void *self)
{
    auto *budget = static_cast<StepBudget *>(self);
    budget->m_used.steps += kStepsPerCall;
    budget->m_used.fetches = budget->fetchesSoFar() - budget->m_fetchesBefore;
    if (budget->m_used.steps <= budget->m_limits.steps
        && budget->m_used.fetches <= budget->m_limits.fetches && !budget->m_outOfTime.load())
        return 0;
    budget->m_exhausted = true;
    return 1;
}

StepBudget::Limits StepBudget::forPages(qint64 pages, int pageSize)
{
    // SQLite refuses a page with more cells than this (each takes a 2-byte pointer and at least
    // 4 bytes of its own).
    const qint64 cellsPerPage = std::max(1, (pageSize - 8) / 6);
    pages = std::max<qint64>(0, pages);
    const qint64 bytes = pages * std::max(0, pageSize);
    return { kFixedFetches + pages * kFetchesPerPage,
        kFixedSteps + pages * cellsPerPage * kStepsPerCell,
        kFixedWork + std::chrono::milliseconds(bytes / kBytesPerWorkMillisecond) };
}

qint64 StepBudget::pagesOnDisk(const QString &path, int pageSize)
{
    if (pageSize <= 0)
        return 0;
    const qint64 bytes = std::max<qint64>(0, QFileInfo(path).size())
        + std::max<qint64>(0, QFileInfo(path + QStringLiteral("-wal")).size());
    return bytes / pageSize + 1;
}

} // namespace velmora
