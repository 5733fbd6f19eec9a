#include "Platform/SystemEvents/LinuxSystemEventMonitor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The fallback timer on scripted clocks: the wall clock runs on during sleep, the elapsed
// clock does not.
class LinuxSystemEventMonitorTest : public ::testing::Test
{
protected:
    LinuxSystemEventMonitorTest()
        : monitor(LinuxSystemEventMonitor::Sources {
            [this] { return wall; }, [this] { return elapsed; }, [this] { return zone; }, false })
    {
        monitor.start();
    }

    // Both clocks advance together: the machine was awake.
    void awake(qint64 ms)
    {
        wall = wall.addMSecs(ms);
        elapsed += ms;
    }

    QDateTime wall { QDate(2025, 3, 5), QTime(9, 0), Qt::UTC };
    qint64 elapsed = 0;
    QByteArray zone = "Europe/Berlin";
    LinuxSystemEventMonitor monitor;
    QSignalSpy wakes { &monitor, &SystemEventMonitor::didWake };
    QSignalSpy zones { &monitor, &SystemEventMonitor::timeZoneChanged };
};

TEST_F(LinuxSystemEventMonitorTest, AClockJumpIsOneWake)
{
    for (int i = 0; i < 5; ++i) {
        awake(60000);
        monitor.poll();
    }
    EXPECT_EQ(wakes.size(), 0);

    wall = wall.addSecs(3600); // an hour asleep
    awake(60000);
    monitor.poll();
    EXPECT_EQ(wakes.size(), 1);
    awake(60000);
    monitor.poll();
    EXPECT_EQ(wakes.size(), 1); // the same jump is not counted again
}

TEST_F(LinuxSystemEventMonitorTest, AZoneChangeIsReportedOncePerChange)
{
    monitor.poll();
    EXPECT_EQ(zones.size(), 0);
    zone = "Asia/Tokyo";
    monitor.poll();
    monitor.poll();
    EXPECT_EQ(zones.size(), 1);
    zone = "Europe/Berlin";
    monitor.poll();
    EXPECT_EQ(zones.size(), 2);
}

} // namespace
} // namespace velmora
