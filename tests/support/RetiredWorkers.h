#pragma once

#include "Core/Records/WorkerThread.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace velmora::test {

// A closed chat's or card panel's worker finishes what it was given on a thread of its own
// (WorkerThread): a fixture that made those screens waits for them before the database, the
// folder and the clock they use go, as the program's teardown does.
inline void joinRetiredWorkers()
{
    EXPECT_TRUE(WorkerThread::joinRetired(QDeadlineTimer(60000)))
        << "a closed screen's worker did not end";
}

} // namespace velmora::test
