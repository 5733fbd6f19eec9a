#include "Core/Database/WorkerPools.h"

#include <algorithm>
#include <climits>

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Log/Log.h"
#include "Core/Log/LogOncePerPlace.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

// One load at a time: a second one asked for meanwhile only waits for the first.
constexpr int kTaskCacheThreads = 1;
// Reads and writes mostly wait for the database queue, not for a CPU; four let a read that needs
// no queue (the navigator's snapshot) pass those waiting behind a sync.
constexpr int kDatabaseThreads = 4;
// Pictures and files: two keep a second picture from waiting for the first without taking both
// cores of a small machine from the window.
constexpr int kBackgroundThreads = 2;

std::mutex &reporterMutex()
{
    static std::mutex mutex;
    return mutex;
}

WorkerPools::Reporter &installedReporter()
{
    static WorkerPools::Reporter reporter;
    return reporter;
}

void configure(QThreadPool &pool, const char *name, int threads)
{
    pool.setObjectName(QString::fromLatin1(name));
    pool.setMaxThreadCount(threads);
}

} // namespace

WorkerPools::WorkerPools()
{
    configure(m_taskCache, "velmora task cache", kTaskCacheThreads);
    configure(m_database, "velmora database", kDatabaseThreads);
    configure(m_background, "velmora background", kBackgroundThreads);
}

WorkerPools::~WorkerPools()
{
    waitForDone();
}

WorkerPools &WorkerPools::shared()
{
    static WorkerPools *pools = new WorkerPools;
    return *pools;
}

QThreadPool &WorkerPools::pool(Kind kind)
{
    switch (kind) {
    case Kind::TaskCache:
        return m_taskCache;
    case Kind::Database:
        return m_database;
    case Kind::Background:
        break;
    }
    return m_background;
}

void WorkerPools::start(Kind kind, std::function<void()> job)
{
    pool(kind).start(std::move(job));
}

void WorkerPools::waitForDone()
{
    // A job may start another in a pool already waited for: round again until a whole round
    // found every pool idle.
    for (bool busy = true; busy;) {
        busy = false;
        for (QThreadPool *p : { &m_taskCache, &m_database, &m_background }) {
            if (p->activeThreadCount() > 0) {
                busy = true;
                p->waitForDone();
            }
        }
    }
}

bool WorkerPools::waitForDone(QDeadlineTimer deadline)
{
    for (bool busy = true; busy;) {
        busy = false;
        for (QThreadPool *p : { &m_taskCache, &m_database, &m_background }) {
            if (p->activeThreadCount() == 0)
                continue;
            busy = true;
            if (!p->waitForDone(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX))))
                return false;
        }
    }
    return true;
}

QString WorkerPools::Report::place() const
{
    return GuiThreadGuard::Report { call, where, QString() }.place();
}

QString WorkerPools::Report::describe() const
{
    return QStringLiteral("a job of the program enters the database queue (%1) at %2 in %3 on a "
                          "thread of Qt's global pool, whose threads the window's paints wait for")
        .arg(QString::fromLatin1(call), place(), QString::fromUtf8(where.function_name()));
}

WorkerPools::Reporter WorkerPools::setReporter(Reporter reporter)
{
    std::lock_guard lock(reporterMutex());
    return std::exchange(installedReporter(), std::move(reporter));
}

WorkerPools::Reporter WorkerPools::logOncePerPlace()
{
    return velmora::logOncePerPlace<Report>();
}

void WorkerPools::checkNotOnGlobalPool(const char *call, const std::source_location &where)
{
    const QCoreApplication *app = QCoreApplication::instance();
    QThread *current = QThread::currentThread();
    if (!app || current == app->thread())
        return;
    const QThreadPool *global = QThreadPool::globalInstance();
    if (!global || !global->contains(current))
        return;
    Reporter report;
    {
        std::lock_guard lock(reporterMutex());
        report = installedReporter();
    }
    if (report)
        report(Report { call, where });
}

} // namespace velmora
