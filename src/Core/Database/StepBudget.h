#pragma once

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace velmora {

// A bound on the work SQLite does on one connection while this object lives, counted in the
// steps of its virtual machine (its progress handler). A statement that reaches the bound is
// interrupted: it fails with SQLITE_INTERRUPT, and exhausted() tells that apart from any other
// interruption.
//
// For reads of a file not yet trusted: SQLite follows the links between its pages as they are,
// and pages that share a child (which it does not notice) are walked once per link, so a few
// damaged pages can turn a read of a second into one of days. An honest file's work is bounded
// by its pages and the cells they can hold; forPages() gives that bound with room to spare.
//
// Thread: the one running the connection's block.
class StepBudget
{
public:
    StepBudget(sqlite3 *db, qint64 steps);
    ~StepBudget();
    StepBudget(const StepBudget &) = delete;
    StepBudget &operator=(const StepBudget &) = delete;

    bool exhausted() const { return m_exhausted; }
    qint64 limit() const { return m_limit; }
    // Steps taken so far (to the handler's granularity).
    qint64 used() const { return m_used; }

    // What reading every tree of a database of `pages` pages of `pageSize` bytes may take: as
    // many cells as such pages can hold at most, each visited by a few statements of a few
    // steps each, plus the fixed cost of preparing and running them.
    static qint64 forPages(qint64 pages, int pageSize);
    // The pages that the file at `path` and its write-ahead log can hold at `pageSize` bytes a
    // page, whatever its header says; what a budget is measured against.
    static qint64 pagesOnDisk(const QString &path, int pageSize);

private:
    static int onProgress(void *self);

    sqlite3 *m_db;
    qint64 m_limit;
    qint64 m_used = 0;
    bool m_exhausted = false;
};

} // namespace velmora
