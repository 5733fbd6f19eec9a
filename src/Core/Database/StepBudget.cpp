#include "Core/Database/StepBudget.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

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

} // namespace

StepBudget::StepBudget(sqlite3 *db, Limits limits)
    : m_db(db)
    , m_limits(limits)
{
    m_fetchesBefore = fetchesSoFar();
    sqlite3_progress_handler(m_db, kStepsPerCall, &StepBudget::onProgress, this);
}

StepBudget::~StepBudget()
{
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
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

int StepBudget::onProgress(void *self)
{
    auto *budget = static_cast<StepBudget *>(self);
    budget->m_used.steps += kStepsPerCall;
    budget->m_used.fetches = budget->fetchesSoFar() - budget->m_fetchesBefore;
    if (budget->m_used.steps <= budget->m_limits.steps
        && budget->m_used.fetches <= budget->m_limits.fetches)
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
    return { kFixedFetches + pages * kFetchesPerPage,
        kFixedSteps + pages * cellsPerPage * kStepsPerCell };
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
