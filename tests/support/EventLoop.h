#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace velmora::test {

// The deadline for a whole account's sync or load, or a repair's reload: seconds alone, many
// times that on a machine loaded by other work (a fixed 20 s ran out under a load of 34 on 8 cores
// while the sync was still going). Only a hang should reach it.
constexpr int kLongWaitMs = 120000;

// Runs the event loop until `condition` holds; the deadline only catches hangs. The thread
// sleeps while nothing happens: each turn delivers what is pending, or waits for the next event,
// and a short tick ends the wait for a condition another thread changes without posting here.
// (Turning the loop in a busy round took a core from the threads a test or a benchmark waits
// for.) The condition is read between turns, outside any event's delivery, as test code reads.
inline bool waitUntil(const std::function<bool()> &condition, int deadlineMs = 10000)
{
    const QDeadlineTimer deadline(deadlineMs);
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets queued deliveries already posted run.
inline void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace velmora::test
