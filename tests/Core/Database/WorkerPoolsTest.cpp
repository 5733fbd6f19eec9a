#include "Core/Database/WorkerPools.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QThreadPool>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Each test programme fails the running test on a report (tests/support/test_main.cpp); cases
// that look at reports put a recording reporter in its place for a while.
class WorkerPoolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        queue = std::move(opened.value());
    }

    void entry() const { queue->sync([](Database &) {}); }

    // Runs `work` on `pool` and returns once it ran.
    static void onPool(QThreadPool &pool, const std::function<void()> &work)
    {
        std::atomic<bool> done { false };
        pool.start([&] {
            work();
            done = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

class RecordedPoolReports
{
public:
    RecordedPoolReports()
        : m_previous(WorkerPools::setReporter([this](const WorkerPools::Report &report) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(report);
        }))
    { }
    ~RecordedPoolReports() { WorkerPools::setReporter(std::move(m_previous)); }

    std::vector<WorkerPools::Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<WorkerPools::Report> m_reports;
    WorkerPools::Reporter m_previous;
};

} // namespace

// Only Qt's global pool is reported: the program's pools, a thread of its own (the sync run's)
// and the GUI thread are where the program's work belongs.
TEST_F(WorkerPoolsTest, OnlyAnEntryFromQtsGlobalPoolIsReported)
{
    struct Case
    {
        const char *name;
        std::function<void(const std::function<void()> &enter)> reach;
        bool reported;
    };
    WorkerPools &pools = WorkerPools::shared();
    const std::vector<Case> cases = {
        { "Qt's global pool",
            [](const auto &enter) { onPool(*QThreadPool::globalInstance(), enter); }, true },
        { "the task cache's pool",
            [&pools](const auto &enter) {
                onPool(pools.pool(WorkerPools::Kind::TaskCache), enter);
            },
            false },
        { "the database pool",
            [&pools](const auto &enter) { onPool(pools.pool(WorkerPools::Kind::Database), enter); },
            false },
        { "the background pool",
            [&pools](const auto &enter) {
                onPool(pools.pool(WorkerPools::Kind::Background), enter);
            },
            false },
        { "a thread of its own", [](const auto &enter) { std::thread(enter).join(); }, false },
        { "the GUI thread", [](const auto &enter) { enter(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordedPoolReports recorded;
        c.reach([this] { entry(); });
        const std::vector<WorkerPools::Report> reports = recorded.reports();
        if (!c.reported) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_STREQ(reports.front().call, "sync");
        // The place is the queue's caller, named with its function.
        EXPECT_TRUE(reports.front().place().startsWith(
            QStringLiteral("tests/Core/Database/WorkerPoolsTest.cpp:")))
            << reports.front().place().toStdString();
        EXPECT_TRUE(reports.front().describe().contains(QStringLiteral("WorkerPoolsTest::entry")))
            << reports.front().describe().toStdString();
    }
}

// The proof that the test programmes catch the fault: the running test fails with the place,
// though the report comes from the pool's thread.
TEST_F(WorkerPoolsTest, AnEntryFromQtsGlobalPoolFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        onPool(*QThreadPool::globalInstance(), [this] { entry(); }),
        "(sync) at tests/Core/Database/WorkerPoolsTest.cpp:");
}

// The program's reporter: one warning per place, however often a job reaches it.
TEST_F(WorkerPoolsTest, TheProgramLogsEachPlaceOnce)
{
    std::mutex mutex;
    std::vector<Log::Entry> logged;
    const int observer = Log::addObserver([&](const Log::Entry &e) {
        if (e.message.contains(QStringLiteral("Qt's global pool"))) {
            std::lock_guard lock(mutex);
            logged.push_back(e);
        }
    });
    const WorkerPools::Reporter previous = WorkerPools::setReporter(WorkerPools::logOncePerPlace());
    onPool(*QThreadPool::globalInstance(), [this] {
        for (int i = 0; i < 3; ++i)
            entry();
        queue->sync([](Database &) {});
    });
    WorkerPools::setReporter(previous);
    Log::removeObserver(observer);

    std::lock_guard lock(mutex);
    ASSERT_EQ(logged.size(), 2u);
    for (const Log::Entry &e : logged)
        EXPECT_EQ(e.level, Log::Level::Warning);
}
