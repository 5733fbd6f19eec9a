// The whole client against the fake sync server over loopback: an account of 100,000 tasks on
// the server, a client that signs in with an empty database and runs a full sync (sign-in,
// verification, the change document downloaded and applied), then a second full sync with
// nothing changed (the document of every full sync at launch). Prints the wall time of each and
// the peak resident memory while it ran.
//
// The fake server lives in this process, so the peak includes what it holds and builds (the
// account's records and each reply); its share is printed as the growth while seeding it. The
// task cache's observer is not wired (the client harness leaves it out).
//
// Not a Google Benchmark loop: one sign-in is one measurement, and a second full sync needs the
// first one's database. VELMORA_BENCH_TASKS overrides the count.

#include "ProcessMemory.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"

#include "LocalServer/FakeSyncServer.h"
#include "support/ServerRecordSamples.h"
#include "support/SyncClientHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

using namespace velmora;

namespace {

const int kTasks = qEnvironmentVariableIsSet("VELMORA_BENCH_TASKS")
    ? qEnvironmentVariableIntValue("VELMORA_BENCH_TASKS")
    : 100000;
const QString kLogin = QStringLiteral("a@b.c");
const QString kPassword = QStringLiteral("pw-123456");
constexpr int kDeadlineMs = 30 * 60 * 1000;


struct Measured
{
    double seconds = 0;
    qint64 peakKb = 0;
    qint64 startKb = 0;
    bool ok = false;
};

Measured fullSync(test::SyncClientHarness &client)
{
    Measured m;
    resetPeak();
    m.startKb = statusKb("VmRSS:");
    const int total = int(client.runs().size()) + 1;
    QElapsedTimer timer;
    timer.start();
    client.api().startSync(true);
    const bool ended = client.waitForRuns(total, kDeadlineMs);
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.peakKb = statusKb("VmHWM:");
    m.ok = ended && !client.lastRun().error;
    if (client.lastRun().error)
        std::fprintf(stderr, "sync failed: %s\n", qPrintable(client.lastRun().error->detail));
    return m;
}

void print(const char *what, const Measured &m)
{
    std::printf("%s: %.2f s wall, peak RSS %.0f MB (%.0f MB at its start, +%.0f MB)%s\n", what,
        m.seconds, double(m.peakKb) / 1024.0, double(m.startKb) / 1024.0,
        double(m.peakKb - m.startKb) / 1024.0, m.ok ? "" : "  FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setLevel(Log::Level::Warning);

    // As the program signs in: the login in the settings, the sync engine's e-mail for tasks.
    SDUserDefaults sharedDefaults { QString(), nullptr };
    sharedDefaults.setValue(kLogin, SETTINGS_KEY::Login);
    SDUserDefaults::setShared(&sharedDefaults);
    TaskHooks hooks;
    hooks.currentUserEmail = [] { return std::optional<QString>(kLogin); };
    const TaskServices services(Clock::system(), nullptr, hooks);
    const TaskServices::Scoped scoped(services);

    test::FakeSyncServer server { test::FakeSyncServer::Mode::Stateful };
    if (!server.listen()) {
        std::fprintf(stderr, "the fake server could not listen\n");
        return 1;
    }
    server.store().addAccount(kLogin, kPassword);
    const qint64 beforeSeed = statusKb("VmRSS:");
    QElapsedTimer seeding;
    seeding.start();
    for (int i = 0; i < kTasks; ++i) {
        const QString uid
            = QStringLiteral("6F1C3A2B-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        QJsonObject task = test::serverTask(uid, i, QStringLiteral("1"));
        task.remove(QStringLiteral("usn")); // the store numbers its records itself
        task.insert(QStringLiteral("EmailCustomer"), kLogin);
        const QStringList wrong = server.store().putRecord(kLogin, QStringLiteral("tasks"), task);
        if (!wrong.isEmpty()) {
            std::fprintf(stderr, "seeding failed: %s\n", qPrintable(wrong.join(QLatin1Char(' '))));
            return 1;
        }
    }
    std::printf("fake server seeded with %d tasks in %.1f s (+%.0f MB)\n", kTasks,
        double(seeding.nsecsElapsed()) / 1e9, double(statusKb("VmRSS:") - beforeSeed) / 1024.0);

    test::SyncClientHarness::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.login = kLogin;
    options.password = kPassword;
    // A large account's reply takes longer than the tests' time-out to build and send.
    options.timeout = std::chrono::minutes(10);
    test::SyncClientHarness client(options);
    if (!client.ready()) {
        std::fprintf(stderr, "client not built: %s\n", qPrintable(client.problem()));
        return 1;
    }

    const Measured first = fullSync(client);
    const qint64 stored = client.value(QStringLiteral("select count(*) from Tasks")).toLongLong();
    const Measured second = fullSync(client);
    const qint64 storedAfter
        = client.value(QStringLiteral("select count(*) from Tasks")).toLongLong();

    std::printf("\n%d tasks through sign-in and full sync on loopback\n", kTasks);
    print("first full sync (empty database)", first);
    print("second full sync (nothing changed)", second);
    std::printf("tasks stored: %lld after the first, %lld after the second\n", stored, storedAfter);
    SDUserDefaults::setShared(nullptr);
    return first.ok && second.ok && stored == kTasks && storedAfter == kTasks ? 0 : 1;
}
