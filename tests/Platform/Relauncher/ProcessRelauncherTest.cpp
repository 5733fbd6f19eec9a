#include "Platform/Relauncher/ProcessRelauncher.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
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

// Without a limit the new instance waits for as long as the previous one runs (its quit question
// may stay open for minutes), so the number it was given must still name that program: once
// another executable holds the number, the previous instance has ended.
TEST(ProcessRelauncher, ANumberHeldByAnotherProgramIsNoPreviousInstance)
{
    const pid_t sleeper = ::fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::execlp("sleep", "sleep", "120", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Once it runs `sleep` (not this test program any more).
    QElapsedTimer started;
    started.start();
    while (ProcessRelauncher::runsThisProgram(sleeper) && started.elapsed() < 30000)
        ::usleep(10000);
    EXPECT_FALSE(ProcessRelauncher::runsThisProgram(sleeper));
    EXPECT_TRUE(ProcessRelauncher::runsThisProgram(QCoreApplication::applicationPid()));

    QStringList arguments { "velmora", "--after-pid", QString::number(sleeper) };
    QElapsedTimer clock;
    clock.start();
    ProcessRelauncher::waitForPreviousInstance(arguments, 60000);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(arguments, QStringList { "velmora" });
    ::kill(sleeper, SIGKILL);
    ASSERT_EQ(::waitpid(sleeper, nullptr, 0), sleeper);
}

// The session of an account no keyring keeps travels to the new instance on its pipe. Written,
// the new instance reads it there; refused, the relaunch is a failure: the new instance (which
// would start signed out) is stopped and collected before it does anything, and this program is
// not ended, so the person keeps it.
TEST(ProcessRelauncher, TheSessionReachesTheNewInstanceOrTheRelaunchFails)
{
    struct Row
    {
        const char *name;
        // The new instance, a shell script given the relaunch's arguments.
        const char *script;
        // Empty: the real write.
        std::function<bool(int, const QByteArray &)> handOver;
        bool started;
    };
    const Row rows[] = {
        { "written", "#!/bin/sh\nexec cat /dev/fd/198 >\"$0.handed\"\n", {}, true },
        // It would wait for this program to end; only the relauncher stops it.
        { "refused by the pipe", "#!/bin/sh\nexec sleep infinity\n",
            [](int, const QByteArray &) { return false; }, false },
    };
    const QMap<QString, QString> secrets { { QStringLiteral("password"), QStringLiteral("pass-word-1") },
        { QStringLiteral("uidSession"), QStringLiteral("SESSION-77") } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString program = dir.filePath(QStringLiteral("new-instance"));
        {
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            ASSERT_GT(script.write(row.script), 0);
        }
        ASSERT_TRUE(QFile::setPermissions(
            program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        int ends = 0;
        QByteArray offered;
        ProcessRelauncher relauncher(ProcessRelauncher::Seams {
            [] { return QStringList { QStringLiteral("velmora"), QStringLiteral("--sync-url=http://127.0.0.1:9/") }; },
            [&secrets] { return secrets; }, {}, [&ends] { ++ends; }, [program] { return program; },
            row.handOver });
        EXPECT_EQ(relauncher.startAfterThisEnds(), row.started);
        EXPECT_EQ(ends, 0) << "the relauncher never ends this program itself";
        if (row.started) {
            // The new instance read the session at its descriptor, to the pipe's end, and ended.
            int status = -1;
            ASSERT_GT(::waitpid(-1, &status, 0), 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            QFile handed(program + QStringLiteral(".handed"));
            ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
            EXPECT_EQ(ProcessRelauncher::decodeSecrets(handed.readAll()), secrets);
        } else {
            // Stopped and collected already: no child of this process is left, running or not.
            errno = 0;
            EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
            EXPECT_EQ(errno, ECHILD);
        }
    }
}

} // namespace
