#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace velmora;

namespace {

// Each test programme runs with the guard armed and a reporter that fails the running test
// (tests/support/test_main.cpp); cases that look at reports put a recording reporter in its
// place for a while.
class GuiThreadGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        queue = std::move(opened.value());
    }

    void TearDown() override { GuiThreadGuard::setArmed(true); }

    // Runs `work` from the event loop, as a queued answer reaches a screen.
    static void fromEventLoop(std::function<void()> work)
    {
        QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        test::drainEvents();
    }

    int entry() const
    {
        return queue->sync([](Database &db) {
            return db.fetchValue(QStringLiteral("SELECT 1")).valueOr(QVariant()).toInt();
        });
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

// Swaps the installed reporter for one that keeps the reports, for its lifetime.
class RecordedReports
{
public:
    RecordedReports()
        : m_previous(GuiThreadGuard::setReporter(
            [this](const GuiThreadGuard::Report &report) { reports.push_back(report); }))
    { }
    ~RecordedReports() { GuiThreadGuard::setReporter(std::move(m_previous)); }

    std::vector<GuiThreadGuard::Report> reports;

private:
    GuiThreadGuard::Reporter m_previous;
};

} // namespace

// The proof that the guard catches the fault in a test: the running test fails, naming the entry
// point and the place that called it.
TEST_F(GuiThreadGuardTest, AnEntryFromTheEventLoopFailsTheRunningTestWithItsPlace)
{
    QObject context;
    struct Entry
    {
        const char *call;
        std::function<void()> enter;
    };
    const std::vector<Entry> entries = {
        { "sync", [this] { queue->sync([](Database &) {}); } },
        { "inTransaction",
            [this] { static_cast<void>(queue->inTransaction([](Database &) { return Result<void>(); })); } },
        { "observe",
            [this, &context] {
                static_cast<void>(queue->observe(QStringLiteral("SELECT 1"), {}, &context,
                    [](const Rows &) {}));
            } },
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.call);
        const std::string expected = std::string("(") + e.call
            + ") at tests/Core/Database/GuiThreadGuardTest.cpp:";
        EXPECT_NONFATAL_FAILURE(fromEventLoop(e.enter), expected);
    }
}

TEST_F(GuiThreadGuardTest, OnlyTheGuiThreadServingAnEventWhileArmedIsReported)
{
    struct Case
    {
        const char *name;
        bool armed;
        // How the entry is reached; returns when it has been made.
        std::function<void(const std::function<void()> &enter)> reach;
        // A part of the report's event; none: no report.
        const char *during;
    };
    QPushButton button;
    button.resize(80, 24);
    const std::vector<Case> cases = {
        { "a queued answer", true, [](const auto &enter) { fromEventLoop(enter); },
            "MetaCall to velmora::VelmoraApplication" },
        { "a click on a button", true,
            [&button](const auto &enter) {
                const QMetaObject::Connection c
                    = QObject::connect(&button, &QPushButton::clicked, &button, enter);
                QTest::mouseClick(&button, Qt::LeftButton);
                QObject::disconnect(c);
            },
            "MouseButtonRelease to QPushButton" },
        { "the test's own body building its fixture", true,
            [](const auto &enter) { enter(); }, nullptr },
        { "a worker while the event loop runs", true,
            [](const auto &enter) {
                std::atomic<bool> done { false };
                WorkerPools::shared().start(WorkerPools::Kind::Database, [&] {
                    enter();
                    done = true;
                });
                EXPECT_TRUE(test::waitUntil([&] { return done.load(); }));
            },
            nullptr },
        { "the event loop before the main window is up", false,
            [](const auto &enter) { fromEventLoop(enter); }, nullptr },
        { "a test standing in for a worker", true,
            [](const auto &enter) {
                const GuiThreadGuard::WorkerStandIn standIn;
                fromEventLoop(enter);
            },
            nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GuiThreadGuard::setArmed(c.armed);
        RecordedReports recorded;
        c.reach([&] { EXPECT_EQ(entry(), 1); });
        GuiThreadGuard::setArmed(true);
        if (!c.during) {
            EXPECT_TRUE(recorded.reports.empty());
            continue;
        }
        ASSERT_EQ(recorded.reports.size(), 1u);
        const GuiThreadGuard::Report &report = recorded.reports.front();
        EXPECT_STREQ(report.call, "sync");
        EXPECT_TRUE(report.during.contains(QLatin1String(c.during))) << report.during.toStdString();
        // The place is the queue's caller: the fixture's helper, named with its function.
        EXPECT_TRUE(report.place().startsWith(QStringLiteral("tests/Core/Database/GuiThreadGuardTest.cpp:")))
            << report.place().toStdString();
        EXPECT_TRUE(report.describe().contains(QStringLiteral("GuiThreadGuardTest::entry")))
            << report.describe().toStdString();
    }
}

// The program's reporter: the log gets one warning per place, however often it is reached, and
// the entry names the place as its source.
TEST_F(GuiThreadGuardTest, TheProgramLogsEachPlaceOnce)
{
    struct Entry
    {
        Log::Level level;
        QString file;
        int line;
        QString message;
    };
    std::vector<Entry> logged;
    const int observer = Log::addObserver([&logged](const Log::Entry &e) {
        if (e.message.contains(QStringLiteral("waits on the database queue")))
            logged.push_back({ e.level, QString::fromUtf8(e.file), e.line, e.message });
    });
    const GuiThreadGuard::Reporter previous
        = GuiThreadGuard::setReporter(GuiThreadGuard::logOncePerPlace());
    int firstLine = 0;
    int secondLine = 0;
    fromEventLoop([&] {
        for (int i = 0; i < 3; ++i) {
            firstLine = __LINE__ + 1;
            queue->sync([](Database &) {});
        }
        secondLine = __LINE__ + 1;
        static_cast<void>(queue->inTransaction([](Database &) { return Result<void>(); }));
    });
    GuiThreadGuard::setReporter(previous);
    Log::removeObserver(observer);

    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, Log::Level::Warning);
    EXPECT_TRUE(logged[0].file.endsWith(QStringLiteral("tests/Core/Database/GuiThreadGuardTest.cpp")));
    EXPECT_EQ(logged[0].line, firstLine);
    EXPECT_TRUE(logged[0].message.contains(QStringLiteral("(sync)")));
    EXPECT_EQ(logged[1].line, secondLine);
    EXPECT_TRUE(logged[1].message.contains(QStringLiteral("(inTransaction)")));
}
