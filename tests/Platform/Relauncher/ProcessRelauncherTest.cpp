#include "Platform/Relauncher/ProcessRelauncher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

// The new instance strips its two relaunch arguments, so the rest of the launch (links, the
// single-instance hand-over) reads the command line as usual.
TEST(ProcessRelauncher, TheRelaunchArgumentsAreRemovedAndOthersKept)
{
    struct Row
    {
        const char *name;
        QStringList arguments;
        QStringList expected;
        bool waits;
    };
    const Row rows[] = {
        { "no relaunch", { "velmora", "vl://planning?{A}" }, { "velmora", "vl://planning?{A}" }, false },
        { "a finished process", { "velmora", "--after-pid", "999999999" }, { "velmora" }, true },
        { "a pid that is no number", { "velmora", "--after-pid", "x;y" }, { "velmora" }, false },
        { "no pid after the flag", { "velmora", "--after-pid" }, { "velmora", "--after-pid" }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList arguments = row.arguments;
        QElapsedTimer clock;
        clock.start();
        ProcessRelauncher::waitForPreviousInstance(arguments, 2000);
        EXPECT_EQ(arguments, row.expected);
        // The grace second after the old process has gone, and only then.
        EXPECT_EQ(clock.elapsed() >= 1000, row.waits);
    }
}

TEST(ProcessRelauncher, ARunningProcessIsWaitedForUpToTheLimit)
{
    QStringList arguments { "velmora", "--after-pid",
                            QString::number(QCoreApplication::applicationPid()) };
    QElapsedTimer clock;
    clock.start();
    ProcessRelauncher::waitForPreviousInstance(arguments, 300);
    EXPECT_GE(clock.elapsed(), 1300);
    EXPECT_EQ(arguments, QStringList { "velmora" });
}

// The old instance has ended once it is a zombie: the system's first process may collect it
// only seconds later, and the new window waited for that.
TEST(ProcessRelauncher, AnEndedProcessNotCollectedYetHasEnded)
{
    EXPECT_FALSE(ProcessRelauncher::hasEnded(QCoreApplication::applicationPid()));
    EXPECT_TRUE(ProcessRelauncher::hasEnded(999999999));

    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_FALSE(ProcessRelauncher::hasEnded(running));
    ::kill(running, SIGKILL);
    // Waits until it has ended without collecting it: a zombie now.
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, id_t(running), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(ProcessRelauncher::hasEnded(running));
    QStringList arguments { "velmora", "--after-pid", QString::number(running) };
    QElapsedTimer clock;
    clock.start();
    // Far longer than the grace second: only a wait for the zombie itself reaches it.
    ProcessRelauncher::waitForPreviousInstance(arguments, 60000);
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_EQ(::waitpid(running, nullptr, 0), running);
    EXPECT_TRUE(ProcessRelauncher::hasEnded(running));
}

} // namespace
