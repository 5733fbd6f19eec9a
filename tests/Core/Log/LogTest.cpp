/*
 * Checks the logging layer through its public calls: observer delivery and removal while another
 * thread writes, the level test in the VLOG_ macros, masking of registered secrets in the file and
 * in observed entries, and lines that survive a SIGKILL. Captured holds an observer for the span
 * of one test. Level and output are process-wide, so tests that change them set the level back to
 * Debug or configure an empty path before they end. The kill test runs this binary again as a
 * child filtered to its other half, then reads the file the child leaves.
 */
#include "Core/Log/Log.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace velmora;

namespace {

// Records what its observer receives between construction and destruction. The lambda captures
// this, so entries land in this object, and the destructor removes the observer before entries is
// destroyed.
struct Captured
{
    std::vector<Log::Entry> entries;
    int id = 0;
    Captured()
    {
        id = Log::addObserver([this](const Log::Entry &e) { entries.push_back(e); });
    }
    ~Captured() { Log::removeObserver(id); }
};

} // namespace

// Another thread logs all the while: an observer removed is never running once the removal
// returns, so what it captured may go at once.
TEST(Log, AnObserverIsNotCalledOnceItsRemovalReturns)
{
    std::atomic<bool> stop { false };
    std::thread writer([&stop] {
        while (!stop.load())
            Log::write(Log::Level::Info, QStringLiteral("from another thread"), __FILE__,
                __func__, __LINE__);
    });
    std::atomic<int> callsAfterRemoval { 0 };
    for (int round = 0; round < 2000; ++round) {
        // Shared with the lambda, so the flag outlives the round even if a delivery still holds
        // the observer. It turns true only after removeObserver returns, so any call that sees it
        // true ran after removal.
        auto gone = std::make_shared<std::atomic<bool>>(false);
        const int id = Log::addObserver([gone, &callsAfterRemoval](const Log::Entry &) {
            if (gone->load())
                ++callsAfterRemoval;
        });
        Log::removeObserver(id);
        gone->store(true);
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(callsAfterRemoval.load(), 0);
}

TEST(Log, ErrorEntryCarriesMessageAndLineButNotTheLeadingText)
{
    Captured c;
    Log::e(QStringLiteral("lead"), QStringLiteral("m"), "file.cpp", "fn", 7);
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].level, Log::Level::Error);
    EXPECT_EQ(c.entries[0].message, QStringLiteral("m"));
    EXPECT_EQ(c.entries[0].line, 7);
}

TEST(Log, MessageIsNotBuiltWhenTheLevelIsOff)
{
    Log::setLevel(Log::Level::Warning);
    int built = 0;
    auto build = [&] {
        ++built;
        return QStringLiteral("expensive");
    };
    // The level is tested before the argument is evaluated, so build() does not run for Debug
    // under Warning.
    VLOG_D(build());
    EXPECT_EQ(built, 0);
    VLOG_W(build());
    EXPECT_EQ(built, 1);
    Log::setLevel(Log::Level::Debug);
}

TEST(Log, RegisteredSecretsNeverReachTheFile)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("logFile.log"));
    ASSERT_TRUE(Log::configure(path, false));
    Log::registerSecret(QStringLiteral("hunter2-session"));
    Captured c;
    VLOG_E(QStringLiteral("login failed for session hunter2-session"));
    // Holds percent sequences and "%4", which a formatting step could take as placeholders; the
    // file must show them unchanged.
    VLOG_E(QStringLiteral("ann%2B1%40x.org %4"));
    Log::flush();
    Log::forgetSecret(QStringLiteral("hunter2-session"));
    // Detaches from the file, so later tests neither write to it nor mask this text.
    ASSERT_TRUE(Log::configure(QString(), true));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("login failed for session ***"));
    // The text after the message shows that each file line ends with the base name of __FILE__ and
    // the line number.
    EXPECT_TRUE(text.contains("ann%2B1%40x.org %4 (LogTest.cpp:")) << text.toStdString();
    EXPECT_FALSE(text.contains("hunter2"));
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_FALSE(c.entries[0].message.contains(QStringLiteral("hunter2")));
}

namespace {

constexpr char kChildFileVariable[] = "VELMORA_LOG_KILL_CHILD_FILE";
constexpr int kLinesBeforeKill = 400;

} // namespace

// The half of LogKill that runs in a child process: it writes the lines, says so on stdout and
// waits to be killed. Skipped in an ordinary run.
TEST(LogKill, ChildWritesThenWaits)
{
    const QString path = qEnvironmentVariable(kChildFileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of LogKill.EveryLineWrittenBeforeAKillIsInTheFile";
    ASSERT_TRUE(Log::configure(path, false));
    // Every level the program writes at, the quiet ones most, and quiet ones last: the lines
    // just before a crash are seldom warnings.
    for (int i = 0; i < kLinesBeforeKill; ++i) {
        const QString line = QStringLiteral("line %1 of the run before the kill").arg(i);
        switch (i % 4) {
        case 0: VLOG_W(line); break;
        case 1: VLOG_D(line); break;
        case 2: VLOG_I(line); break;
        default: VLOG_D(line); break;
        }
    }
    // Tells the parent that every VLOG call has returned; the flush matters because stdout to a
    // pipe is fully buffered.
    std::fputs("written\n", stdout);
    std::fflush(stdout);
    // Waits for signals forever, so the process ends only by the parent's SIGKILL, with no exit
    // path that could flush the log.
    for (;;)
        pause();
}

TEST(LogKill, EveryLineWrittenBeforeAKillIsInTheFile)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("logFile.log"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFileVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=LogKill.ChildWritesThenWaits") });
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray said;
    while (!said.contains("written\n") && child.state() == QProcess::Running)
        if (child.waitForReadyRead(60000))
            said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("written\n")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (int i = 0; i < kLinesBeforeKill; ++i)
        ASSERT_TRUE(text.contains(QStringLiteral("line %1 of the run ").arg(i).toUtf8()))
            << "line " << i << " of " << kLinesBeforeKill << " is missing after the kill";
}
