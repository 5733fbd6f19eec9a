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

#include <functional>
#include <future>
#include <memory>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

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
    // A holder that no longer reads (stopped here, as a hung one): a later start does not count
    // its bytes in the socket as a hand-over; it refuses with its message once its patience ends.
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGSTOP), 0);
    {
        QProcess second;
        second.setProcessEnvironment(withRuntime(QStringLiteral("run-b")));
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(QStringLiteral(VELMORA_PROGRAM_PATH), { QStringLiteral("vl://planning?{T-2}") });
        ASSERT_TRUE(second.waitForStarted(30000));
        QByteArray said;
        const bool refused = test::waitUntil(
            [&] {
                said += second.readAllStandardError();
                return said.contains("does not answer");
            },
            60000);
        const bool exitedAsHandedOver = second.state() == QProcess::NotRunning && second.exitCode() == 0;
        second.kill();
        second.waitForFinished(30000);
        EXPECT_TRUE(refused) << said.constData();
        EXPECT_FALSE(exitedAsHandedOver);
    }
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGCONT), 0);

    // SIGTERM (a desktop session's end, a service manager) ends it through its graceful quit.
    running.terminate();
    const bool ended = running.waitForFinished(60000);
    if (!ended)
        running.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_TRUE(logged("quitting: asked to end by a signal"));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A hand-over counts only when the holder answers: a holder whose event loop no longer reads
// (hung, or busy quitting) takes nothing, and the start refuses once its patience ends instead
// of exiting as if it had handed over. A holder that begins to quit withdraws its socket, and
// a start then waits for the lock to come free and runs on its own.
TEST(InstanceHandOver, CountsOnlyWhenTheHolderAnswersAndNotOnceItQuits)
{
    test::TempDir dir;
    const QString lockPath = dir.filePath(QStringLiteral("instance.lock"));
    auto holder = std::make_unique<InstanceLock>(lockPath);
    ASSERT_EQ(holder->tryAcquire(), InstanceLock::State::Held);
    InstanceChannel channel(dir.filePath(QStringLiteral("velmora-test.socket")));
    ASSERT_TRUE(channel.listen());
    ASSERT_TRUE(holder->publishSocketPath(channel.socketPath()));
    QSignalSpy reopened(&channel, &InstanceChannel::reopenRequested);
    // Answered: the holder reads (its event loop runs here while the start waits).
    {
        InstanceLock start(lockPath);
        auto decision = std::async(std::launch::async,
            [&start] { return start.acquireOrHandOver(QStringLiteral("reopen"), 10000ms); });
        ASSERT_TRUE(test::waitUntil(
            [&] { return decision.wait_for(0ms) == std::future_status::ready; }, 30000));
        EXPECT_EQ(decision.get(), InstanceLock::Decision::HandedOver);
        EXPECT_TRUE(test::waitUntil([&] { return reopened.size() == 1; }));
    }
    // Not read: the start runs on this thread, so the holder's event loop does not turn.
    {
        InstanceLock start(lockPath);
        EXPECT_EQ(start.acquireOrHandOver(QStringLiteral("reopen"), 300ms),
            InstanceLock::Decision::Refused);
        EXPECT_FALSE(start.isHeld());
        test::drainEvents();
    }
    // Quitting: the socket goes and the lock file names none; the start waits for the lock and
    // runs once the holder has ended.
    QSignalSpy closed(&channel, &InstanceChannel::closed);
    QObject::connect(&channel, &InstanceChannel::closed, &channel,
        [&holder] { holder->withdrawSocketPath(); });
    channel.close();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(channel.isListening());
    EXPECT_FALSE(QFile::exists(channel.socketPath()));
    EXPECT_TRUE(InstanceLock::publishedSocketPath(lockPath).isEmpty());
    EXPECT_FALSE(channel.listen()) << "a closed channel does not listen again";
    InstanceLock start(lockPath);
    auto decision = std::async(std::launch::async,
        [&start] { return start.acquireOrHandOver(QStringLiteral("reopen"), 30000ms); });
    EXPECT_EQ(decision.wait_for(200ms), std::future_status::timeout)
        << "it waits while the holder still ends";
    holder.reset();
    ASSERT_EQ(decision.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(decision.get(), InstanceLock::Decision::Run);
    EXPECT_TRUE(start.isHeld());
}

// The socket's folder must be the user's own and closed to others; one another user made (or
// a link, or one anybody may write to) is not used, and no socket is named.
TEST(InstanceHandOver, TheSocketFolderMustBeTheUsersOwn)
{
    test::TempDir dir;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    struct Row
    {
        const char *name;
        std::function<bool(const QString &folder)> make; // false: the row cannot be made here
        bool used;
    };
    const Row rows[] = {
        { "made now", [](const QString &) { return true; }, true },
        { "the user's own, private",
            [](const QString &folder) { return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0; },
            true },
        { "open to everybody",
            [](const QString &folder) {
                return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0
                    && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
            },
            false },
        { "a link to a folder of the user's",
            [&dir](const QString &folder) {
                const QString target = dir.filePath(QStringLiteral("elsewhere"));
                return QDir().mkpath(target) && QFile::link(target, folder);
            },
            false },
        { "another user's",
            [](const QString &folder) {
                // Only root can give a folder away; elsewhere the row cannot be made.
                return ::geteuid() == 0 && ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0
                    && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
            },
            false },
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString temp = dir.filePath(QStringLiteral("tmp-%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(temp));
        qputenv("TMPDIR", QFile::encodeName(temp));
        const QString folder = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(::geteuid());
        if (!row.make(folder))
            continue;
        const QString path = InstanceChannel::defaultSocketPath(QStringLiteral("/data/folder"));
        if (row.used) {
            EXPECT_TRUE(path.startsWith(folder + QLatin1Char('/'))) << path.toStdString();
            EXPECT_TRUE(InstanceChannel::isPrivateFolder(folder));
        } else {
            EXPECT_TRUE(path.isEmpty()) << path.toStdString();
            InstanceChannel refused(path);
            EXPECT_FALSE(refused.listen());
        }
    }
    qputenv("TMPDIR", savedTemp);
    if (!savedRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
}

} // namespace
} // namespace velmora
