// One program per data folder, whatever runtime folder each start has: the lock in the data
// folder, the hand-over to the holder's socket, and the program itself started twice.

#include "App/InstanceChannel.h"
#include "App/InstanceLock.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(InstanceLockTest, OneHolderPerFolderAndTheLockGoesWithItsHolder)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("instance.lock"));
    auto first = std::make_unique<InstanceLock>(path);
    InstanceLock second(path);
    ASSERT_EQ(first->tryAcquire(), InstanceLock::State::Held);
    EXPECT_EQ(second.tryAcquire(), InstanceLock::State::HeldElsewhere);
    EXPECT_TRUE(InstanceLock::publishedSocketPath(path).isEmpty()) << "no socket named yet";
    ASSERT_TRUE(first->publishSocketPath(QStringLiteral("/run/a/velmora-1.socket")));
    EXPECT_EQ(InstanceLock::publishedSocketPath(path), QStringLiteral("/run/a/velmora-1.socket"));
    EXPECT_FALSE(second.publishSocketPath(QStringLiteral("/run/b/velmora-1.socket")))
        << "only the holder names the socket";

    // A holder that ended (or was killed) leaves the file; the next start takes it over.
    first.reset();
    EXPECT_EQ(second.tryAcquire(), InstanceLock::State::Held);
    EXPECT_TRUE(InstanceLock::publishedSocketPath(path).isEmpty())
        << "the old holder's socket is forgotten";
}

// The holder listens in one runtime folder; a start whose own runtime folder differs finds it
// through the lock and hands its link over. A holder that names no socket (or does not answer)
// makes the start refuse once its patience ends, never run beside it.
TEST(InstanceLockTest, AStartHandsOverToTheHolderOrRefuses)
{
    test::TempDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString lockPath = data + QStringLiteral("/instance.lock");
    const QString runtime = dir.filePath(QStringLiteral("run-a"));
    ASSERT_TRUE(QDir().mkpath(runtime));

    InstanceLock holder(lockPath);
    ASSERT_EQ(holder.tryAcquire(), InstanceLock::State::Held);

    // Not listening yet: the start waits, then refuses.
    {
        InstanceLock start(lockPath);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(start.acquireOrHandOver(QStringLiteral("reopen"), 300ms),
            InstanceLock::Decision::Refused);
        EXPECT_GE(waited.elapsed(), 300);
        EXPECT_FALSE(start.isHeld());
    }

    InstanceChannel channel(runtime + QStringLiteral("/velmora-test.socket"));
    ASSERT_TRUE(channel.listen());
    ASSERT_TRUE(holder.publishSocketPath(channel.socketPath()));
    QSignalSpy opened(&channel, &InstanceChannel::openRequested);
    InstanceLock start(lockPath);
    // The start blocks (as main() does) while the holder's event loop runs here.
    auto decision = std::async(std::launch::async, [&start] {
        return start.acquireOrHandOver(QStringLiteral("open vl://planning?{T-1}"), 5000ms);
    });
    ASSERT_TRUE(test::waitUntil([&] {
        return decision.wait_for(0ms) == std::future_status::ready && opened.size() == 1;
    }));
    EXPECT_EQ(decision.get(), InstanceLock::Decision::HandedOver);
    EXPECT_EQ(opened.front().front().toString(), QStringLiteral("vl://planning?{T-1}"));
    EXPECT_FALSE(start.isHeld());
}

// The program itself: a second start on the same data folder under another runtime folder, or
// with none, hands its link or reopen to the running program and ends; it never opens the
// database beside it.
TEST(InstanceLockTest, TheProgramStartedTwiceOnOneFolderHandsOver)
{
    test::TempDir dir;
    const QString dataHome = dir.filePath(QStringLiteral("share"));
    const QString folder = dataHome + QStringLiteral("/VIDO");
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    base.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing listens there: the launch's sync fails at once and quietly.
    base.insert(QStringLiteral("VELMORA_SYNC_URL"), QStringLiteral("http://127.0.0.1:9/"));
    base.insert(QStringLiteral("VELMORA_ACCOUNT_HOST"), QStringLiteral("http://127.0.0.1:9/"));
    base.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    auto withRuntime = [&](const std::optional<QString> &name) {
        QProcessEnvironment e = base;
        if (!name) {
            e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            return e;
        }
        const QString runtime = dir.filePath(*name);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        return e;
    };

    QProcess running;
    running.setProcessEnvironment(withRuntime(QStringLiteral("run-a")));
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(QStringLiteral(VELMORA_PROGRAM_PATH), {});
    ASSERT_TRUE(running.waitForStarted(30000));
    const QString lockPath = folder + QStringLiteral("/instance.lock");
    ASSERT_TRUE(test::waitUntil(
        [&] { return !InstanceLock::publishedSocketPath(lockPath).isEmpty(); }, 60000))
        << "the first program never named its socket";
    const QString log = folder + QStringLiteral("/logFile.log");
    auto logged = [&log](const char *text) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };

    struct Row
    {
        const char *name;
        std::optional<QString> runtime;
        QStringList arguments;
        const char *seen;
    };
    const Row rows[] = {
        { "another runtime folder, with a link", QStringLiteral("run-b"),
            { QStringLiteral("vl://planning?{T-1}") }, "a later start handed over a link" },
        { "no runtime folder", std::nullopt, {}, "a later start asked to reopen the window" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QProcess second;
        second.setProcessEnvironment(withRuntime(row.runtime));
        second.start(QStringLiteral(VELMORA_PROGRAM_PATH), row.arguments);
        ASSERT_TRUE(second.waitForStarted(30000));
        const bool ended = second.waitForFinished(30000);
        if (!ended)
            second.kill();
        ASSERT_TRUE(ended) << "the second start runs beside the first";
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(test::waitUntil([&] { return logged(row.seen); }));
        EXPECT_EQ(running.state(), QProcess::Running);
    }
    running.terminate();
    if (!running.waitForFinished(30000))
        running.kill();
}

} // namespace
} // namespace velmora
