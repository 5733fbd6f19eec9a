#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <time.h>

struct sqlite3;

namespace velmora {

// A bound on the work SQLite does on one connection while this object lives: the pages it
// fetches (from its cache or the file), the steps of its virtual machine, as its progress
// handler sees them, and the processor time of the thread that runs it. A statement that reaches
// any of them is interrupted: it fails with SQLITE_INTERRUPT, and exhausted() tells that apart
// from any other interruption.
//
// For reads of a file not yet trusted: SQLite follows the links between its pages as they are,
// and pages that share a child (which it does not notice) are walked once per link, so a few
// damaged pages can turn a read of a second into one of days. An honest file's walk fetches each
// page a few times at most and steps through the cells those pages hold; forPages() gives that
// bound with room to spare. Steps do not measure everything: one step can take seconds (a
// function of the file's own SQL over a large value), and SQLite's reading of its schema or
// preparing of a statement counts none. The processor time does: it is watched from a thread of
// its own, which interrupts the connection once the time is spent, whatever SQLite is doing at
// the next row or loop. Processor time and not the clock: a slow disk or a busy machine makes a
// sound file's read slower, never more work, and would otherwise have it judged damaged.
//
// Once the time is spent the connection may fail its next statement as interrupted too: it is
// only for the start's checks, whose file is then set aside.
//
// Thread: the one running the connection's block (its processor time is the one watched).
class StepBudget
{
public:
    struct Limits
    {
        qint64 fetches = 0;
        qint64 steps = 0;
        // Processor time of the connection's thread; zero for no bound.
        std::chrono::milliseconds work { 0 };
    };

    StepBudget(sqlite3 *db, Limits limits);
    ~StepBudget();
    StepBudget(const StepBudget &) = delete;
    StepBudget &operator=(const StepBudget &) = delete;

    bool exhausted() const { return m_exhausted || m_outOfTime.load(); }
    // Stops watching the processor time (the destructor does too): exhausted() no longer
    // changes. Read it after this, or the time may run out between the read and the end.
    void stop();
    Limits limits() const { return m_limits; }
    // What was taken so far (to the handler's granularity).
    Limits used() const;

    // What reading every tree of a database of `pages` pages of `pageSize` bytes through a few
    // times may take: each page fetched a few times, and as many cells as such pages can hold at
    // most, each visited by a few steps; plus the fixed cost of preparing and running the
    // statements. The processor time is many times what a sound file of that size takes.
    static Limits forPages(qint64 pages, int pageSize);
    // The pages that the file at `path` and its write-ahead log can hold at `pageSize` bytes a
    // page, whatever its header says; what a budget is measured against.
    static qint64 pagesOnDisk(const QString &path, int pageSize);

private:
    static int onProgress(void *self);
    qint64 fetchesSoFar() const;
    std::chrono::nanoseconds workSoFar() const;
    void watch(std::stop_token stop);

    sqlite3 *m_db;
    Limits m_limits;
    Limits m_used;
    qint64 m_fetchesBefore = 0;
    bool m_exhausted = false;
    // The processor clock of the thread that made the budget, and its reading then.
    bool m_hasClock = false;
    clockid_t m_clock {};
    std::chrono::nanoseconds m_workBefore { 0 };
    std::atomic<bool> m_outOfTime { false };
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_watch; // last: starts after the members it uses, stops before they go
};

} // namespace velmora
