#pragma once

#include <QDeadlineTimer>

#include <QString>
#include <QThreadPool>

#include <functional>
#include <source_location>

namespace velmora {

// The program's own worker threads, in pools kept apart from Qt's global pool.
//
// Qt's raster engine splits every large fill (a window's background, a scroll bar) over
// QThreadPool::globalInstance() and the GUI thread waits for the pieces. A long job of ours on
// that pool (a load of every task, a read waiting for the database queue behind a sync) holds
// each such paint until it ends: on a machine of two cores the global pool has two threads, and
// a launch froze the window for a second. So every job of the program runs in one of these
// pools, each sized for its kind of work rather than for the machine, and the global pool is
// left to Qt alone.
//
// The guard half: DbQueue calls checkNotOnGlobalPool() on every entry, so a job of ours that
// reaches the database from a thread of the global pool is reported (the program logs it once
// per place; the tests fail).
//
// Thread: start(), pool() and waitForDone() from any thread (waitForDone() never from a job of
// these pools). setReporter() before any job runs (start-up, a test program's main).
class WorkerPools
{
public:
    enum class Kind {
        // The task cache's loads of every task: long (a second on a large account) and one at
        // a time, as a second load only waits for the first.
        TaskCache,
        // The screens' reads and writes. They wait for the one database queue, which a sync
        // holds for a whole change document: more threads than cores, so one screen's read
        // waiting there does not keep another's queued behind it.
        Database,
        // Work with no database: decoding pictures, reading and writing files, parsing replies.
        Background,
    };

    WorkerPools();
    // Waits for every job already started.
    ~WorkerPools();
    WorkerPools(const WorkerPools &) = delete;
    WorkerPools &operator=(const WorkerPools &) = delete;

    // The program's pools, never destroyed: a job may still run while the program's statics go.
    // The application object waits for them before it goes (VelmoraApplication), as Qt waits for
    // its global pool.
    static WorkerPools &shared();

    QThreadPool &pool(Kind kind);
    void start(Kind kind, std::function<void()> job);
    // Until no job of any pool runs or waits, including jobs that the jobs started meanwhile.
    void waitForDone();
    // waitForDone(), stopping at `deadline`: true when every pool is idle.
    [[nodiscard]] bool waitForDone(QDeadlineTimer deadline);

    struct Report
    {
        // The database queue's entry point.
        const char *call;
        std::source_location where;

        // "src/Area/File.cpp:12".
        QString place() const;
        QString describe() const;
    };
    using Reporter = std::function<void(const Report &)>;

    // Returns the reporter it replaces.
    static Reporter setReporter(Reporter reporter);
    // The program's reporter: one warning per place.
    static Reporter logOncePerPlace();
    // Reports the call when the calling thread belongs to Qt's global pool.
    static void checkNotOnGlobalPool(const char *call, const std::source_location &where);

private:
    QThreadPool m_taskCache;
    QThreadPool m_database;
    QThreadPool m_background;
};

} // namespace velmora
