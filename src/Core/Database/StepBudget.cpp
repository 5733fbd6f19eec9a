#include "Core/Database/StepBudget.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace velmora {

namespace {

// How often SQLite asks: often enough that the bound is met within a fraction of a millisecond,
// seldom enough to cost nothing measurable.
constexpr int kStepsPerCall = 1000;

// The steps of one cell of a walk: a row of a table or an entry of an index costs about six (the
// column read, the test, the count, the move to the next), and the walk of the page statistics
// a few per page. Four times that leaves room for what a later SQLite does differently.
constexpr qint64 kStepsPerCell = 24;
// Preparing and running the few dozen statements of a walk, whatever the file's size.
constexpr qint64 kFixedSteps = 4'000'000;

} // namespace

StepBudget::StepBudget(sqlite3 *db, qint64 steps) : m_db(db), m_limit(std::max<qint64>(steps, 1))
{
    sqlite3_progress_handler(m_db, kStepsPerCall, &StepBudget::onProgress, this);
}

StepBudget::~StepBudget()
{
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

int StepBudget::onProgress(void *self)
{
    auto *budget = static_cast<StepBudget *>(self);
    budget->m_used += kStepsPerCall;
    if (budget->m_used <= budget->m_limit)
        return 0;
    budget->m_exhausted = true;
    return 1;
}

qint64 StepBudget::forPages(qint64 pages, int pageSize)
{
    // SQLite refuses a page with more cells than this (each takes a 2-byte pointer and at least
    // 4 bytes of its own).
    const qint64 cellsPerPage = std::max(1, (pageSize - 8) / 6);
    return kFixedSteps + std::max<qint64>(0, pages) * cellsPerPage * kStepsPerCell;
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
