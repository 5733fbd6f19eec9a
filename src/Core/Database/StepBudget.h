#pragma once

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace velmora {

// A bound on the work SQLite does on one connection while this object lives: the pages it
// fetches (from its cache or the file) and the steps of its virtual machine, as its progress
// handler sees them. A statement that reaches either is interrupted: it fails with
// SQLITE_INTERRUPT, and exhausted() tells that apart from any other interruption.
//
// For reads of a file not yet trusted: SQLite follows the links between its pages as they are,
// and pages that share a child (which it does not notice) are walked once per link, so a few
// damaged pages can turn a read of a second into one of days. An honest file's walk fetches each
// page a few times at most and steps through the cells those pages hold; forPages() gives that
// bound with room to spare.
//
// Thread: the one running the connection's block.
class StepBudget
{
public:
    struct Limits
    {
        qint64 fetches = 0;
        qint64 steps = 0;
    };

    StepBudget(sqlite3 *db, Limits limits);
    ~StepBudget();
    StepBudget(const StepBudget &) = delete;
    StepBudget &operator=(const StepBudget &) = delete;

    bool exhausted() const { return m_exhausted; }
    Limits limits() const { return m_limits; }
    // What was taken so far (to the handler's granularity).
    Limits used() const { return m_used; }

    // What reading every tree of a database of `pages` pages of `pageSize` bytes through a few
    // times may take: each page fetched a few times, and as many cells as such pages can hold at
    // most, each visited by a few steps; plus the fixed cost of preparing and running the
    // statements.
    static Limits forPages(qint64 pages, int pageSize);
    // The pages that the file at `path` and its write-ahead log can hold at `pageSize` bytes a
    // page, whatever its header says; what a budget is measured against.
    static qint64 pagesOnDisk(const QString &path, int pageSize);

private:
    static int onProgress(void *self);
    qint64 fetchesSoFar() const;

    sqlite3 *m_db;
    Limits m_limits;
    Limits m_used;
    qint64 m_fetchesBefore = 0;
    bool m_exhausted = false;
};

} // namespace velmora
