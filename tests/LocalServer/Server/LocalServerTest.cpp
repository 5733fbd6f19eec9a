/*
 * Exercises the local sync server end to end: a FakeSyncServer in this process, or the built
 * server program, is seeded with the demo account. A SyncClientHarness then logs in and syncs, and
 * the test checks the client's SQL tables or the server store. Helpers build a client that uses
 * the demo login, run a full sync that reports the failed run's error detail, and read one number
 * from the client database. The tests cover refusal of non-loopback addresses, the whole demo
 * account arriving on the first sync, and state kept across a restart through
 * LocalServerStateFile, both in process and by restarting the program on the same state path.
 */
#include "Core/Task/Task.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/LocalServerStateFile.h"

#include "support/EventLoop.h"
#include "support/SyncClientHarness.h"
#include "support/TempDir.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// Builds a harness that logs in with the demo login and password against baseUrl. A harness that
// is not ready adds a non-fatal failure carrying its problem text, but it is still returned, so
// the caller's next sync fails on its own.
std::unique_ptr<SyncClientHarness> demoClient(const QString &baseUrl)
{
    SyncClientHarness::Options options;
    options.baseUrl = baseUrl;
    options.login = DemoAccount::kLogin;
    options.password = DemoAccount::kPassword;
    auto client = std::make_unique<SyncClientHarness>(options);
    EXPECT_TRUE(client->ready()) << client->problem().toStdString();
    return client;
}

// A full sync with the demo account's login; the reason of a failed run on failure.
::testing::AssertionResult fullSync(SyncClientHarness &client)
{
    // sync(true) is the full sync. A false return means the run never reached its end, which is
    // reported apart from an error that a finished run recorded.
    if (!client.sync(true))
        return ::testing::AssertionFailure() << "no end of the run";
    if (client.lastRun().error)
        return ::testing::AssertionFailure() << client.lastRun().error->detail.toStdString();
    return ::testing::AssertionSuccess();
}

// Reads the query's value as a 64-bit integer, so counts and numeric columns such as seriesType
// compare directly with integer constants. A value that cannot convert reads as 0.
qint64 count(SyncClientHarness &client, const QString &sql, const QVariantList &args = {})
{
    return client.value(sql, args).toLongLong();
}

// A demo account trimmed to 30 tasks, for tests that need only a few rows. The restart test
// expects taskCount + 1 tasks after it adds one.
FixtureAccount::Options smallDemo()
{
    FixtureAccount::Options options;
    options.login = DemoAccount::kLogin;
    options.taskCount = 30;
    return options;
}

// ---- loopback only ----

struct AddressCase
{
    const char *name;
    QHostAddress address;
    // Both the expected result of listen and the condition for checking the base URL's host.
    bool accepted;
};

TEST(LocalServer, ListensOnLoopbackAddressesOnly)
{
    const AddressCase cases[] {
        { "IPv4 loopback", QHostAddress(QStringLiteral("127.0.0.1")), true },
        { "another IPv4 loopback", QHostAddress(QStringLiteral("127.0.0.2")), true },
        { "every address", QHostAddress(QHostAddress::Any), false },
        { "every IPv4 address", QHostAddress(QHostAddress::AnyIPv4), false },
        { "every IPv6 address", QHostAddress(QHostAddress::AnyIPv6), false },
        { "a network address", QHostAddress(QStringLiteral("192.0.2.10")), false },
    };
    for (const AddressCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so every listen call starts from an unbound server.
        FakeSyncServer server(FakeSyncServer::Mode::Stateful);
        // Port 0 lets the system pick a free port, so only the address decides whether listen
        // succeeds.
        EXPECT_EQ(server.listen(row.address, 0), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(server.baseUrl().host(), row.address.toString());
        }
    }
}

TEST(LocalServer, TheProgramRefusesANetworkAddress)
{
    TempDir dir;
    for (const char *address : { "0.0.0.0", "::", "192.0.2.10" }) {
        SCOPED_TRACE(address);
        QProcess program;
        // Runs the built program, whose path the build supplies as VELMORA_LOCAL_SERVER_PATH, once
        // for each wildcard or network address.
        program.start(QStringLiteral(VELMORA_LOCAL_SERVER_PATH),
            { QStringLiteral("--address"), QString::fromLatin1(address), QStringLiteral("--port"),
                QStringLiteral("0"), QStringLiteral("--state"), dir.filePath(QStringLiteral("state.json")) });
        // The program must exit by itself within 20 seconds; a refused address must not leave it
        // serving.
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_TRUE(program.readAllStandardError().contains("loopback"));
        // Refusal comes before any state is written, so the state path must still not exist
        // afterwards.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("state.json"))));
    }
}

// ---- the demo account ----

// What the real client holds after its first sync with the demo account is the whole account:
// tasks, the board with its stages and cards, both kinds of chat, attachments and colleagues.
TEST(LocalServer, TheRealClientSyncsTheWholeDemoAccount)
{
    FakeSyncServer server(FakeSyncServer::Mode::Stateful);
    // Seeding happens before listen, so the first request already finds the whole account. The
    // Seeded record carries the uids and counts that the checks below compare against.
    const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
    ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
    ASSERT_TRUE(server.listen());
    const FixtureAccount::Seeded &s = seeded.value();

    auto client = demoClient(server.baseUrl().toString());
    ASSERT_TRUE(fullSync(*client));
    // The server's recorded protocol errors must be empty as well as the client's run succeeding.
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join('\n').toStdString();

    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Tasks")), DemoAccount::kTasks);
    // Fixed numbers here (4 subtasks, seriesType 2, 4 stages, 3 task files) are checked as
    // constants. The other counts come from the Seeded record or DemoAccount.
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Tasks where parentUid = ?"), { s.taskWithSubtasks }),
        4);
    EXPECT_EQ(count(*client, QStringLiteral("select seriesType from Tasks where uid = ?"), { s.recurringTask }), 2);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Boards where uid = ?"), { s.board }), 1);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from stages where boardUid = ?"), { s.board }), 4);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Cards")), s.cards);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from TaskMessages")), s.taskMessages);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from CardMessages where cardUid = ?"), { s.cardWithChat }),
        s.cardMessages);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from TaskFiles where taskUid = ?"), { s.taskWithChat }),
        3);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from CardFiles")), s.cardFiles);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from projects")), s.projects);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from tags")), s.tags);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from markers where uid = ?"), { s.marker }), 1);
    EXPECT_EQ(count(*client, QStringLiteral("select count(*) from users where login = ?"), { s.colleagueLogin }), 1);
    // Author and performer as the account sees them.
    EXPECT_EQ(client->value(QStringLiteral("select performerEmail from Tasks where uid = ?"), { s.assignedToMe }),
        QString(DemoAccount::kLogin));
    // The voice message's bytes are on the server for the chat to fetch.
    EXPECT_TRUE(server.store().file(DemoAccount::kLogin, s.voiceFile).has_value());
    // The colleague's photo is likewise held in the store under the demo login.
    EXPECT_TRUE(server.store().photo(DemoAccount::kLogin, s.colleague).has_value());
}

// ---- state across a restart ----

TEST(LocalServer, StateSurvivesARestartWithTheClientsChanges)
{
    TempDir dir;
    // The state file sits in a subdirectory of a fresh temp dir, so saving it must also create
    // that directory.
    const LocalServerStateFile file(dir.filePath(QStringLiteral("server/state.json")));
    QString session;
    // A fixed uid, so the task can be found again after the restart.
    QString addedUid = QStringLiteral("5A1E0000-0000-4000-8000-000000000001");
    QJsonObject before;
    {
        // The first server lives only in this block and is destroyed before the file is loaded.
        // The restarted server can therefore know only what the file holds.
        FakeSyncServer server(FakeSyncServer::Mode::Stateful);
        ASSERT_TRUE(DemoAccount::seed(server.store(), smallDemo()).ok());
        ASSERT_TRUE(server.listen());
        auto client = demoClient(server.baseUrl().toString());
        ASSERT_TRUE(fullSync(*client));
        Task task(addedUid, QStringLiteral("Written before the restart"), DemoAccount::kLogin);
        task.setMarkerUid(QStringLiteral("default"));
        // The task is written into the client's queue and reaches the server only on the next
        // sync.
        ASSERT_TRUE(task.insertToDB(client->queue()));
        ASSERT_TRUE(client->sync());
        // Confirms that the server store holds the new task before the state is captured.
        ASSERT_TRUE(server.store().record(DemoAccount::kLogin, QStringLiteral("tasks"), addedUid));
        // The client's session is kept so the test can check that sessions, not only records, are
        // restored.
        session = client->storedSession().value_or(QString());
        // The store's JSON before saving; the loaded store must produce exactly this again.
        before = server.store().saveState();
        ASSERT_TRUE(file.save(server.store()).ok());
    }
    // The saved file must not be readable by group or others.
    EXPECT_EQ(QFile::permissions(file.path()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    FakeSyncServer restarted(FakeSyncServer::Mode::Stateful);
    const Result<bool> loaded = file.load(restarted.store());
    ASSERT_TRUE(loaded.ok()) << loaded.error().detail.toStdString();
    // true means a file was found and loaded; the missing-file test below gets false instead.
    EXPECT_TRUE(loaded.value());
    EXPECT_EQ(restarted.store().saveState(), before);
    EXPECT_TRUE(restarted.store().isSessionValid(session));
    ASSERT_TRUE(restarted.listen());

    // A new client with an empty database must receive the 30 seeded tasks plus the one added
    // before the restart.
    auto fresh = demoClient(restarted.baseUrl().toString());
    ASSERT_TRUE(fullSync(*fresh));
    EXPECT_EQ(count(*fresh, QStringLiteral("select count(*) from Tasks")), smallDemo().taskCount + 1);
    EXPECT_EQ(fresh->value(QStringLiteral("select name from Tasks where uid = ?"), { addedUid }).toString(),
        "Written before the restart");
}

TEST(LocalServer, AMissingOrUnreadableStateLeavesTheStoreAlone)
{
    TempDir dir;
    // A store with one account. Its saved JSON is the baseline that every failed load must leave
    // unchanged.
    FakeSyncStore store;
    store.addAccount(QStringLiteral("me@x.test"), QStringLiteral("pw"));
    const QJsonObject state = store.saveState();

    // A missing file is not an error: ok() with the value false, and the store is untouched.
    const Result<bool> missing = LocalServerStateFile(dir.filePath(QStringLiteral("none.json"))).load(store);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value());

    const struct
    {
        const char *name;
        QByteArray bytes;
    } broken[] { { "not JSON", "{\"version\":1,\"acc" }, { "a JSON array", "[]" },
        { "another version", "{\"version\":99,\"accounts\":[],\"sessions\":{}}" },
        { "bad file bytes",
            "{\"version\":1,\"sessions\":{},\"accounts\":[{\"login\":\"a@b.c\",\"files\":"
            "{\"F\":{\"data\":\"***\"}}}]}" } };
    for (const auto &row : broken) {
        SCOPED_TRACE(row.name);
        // Every row overwrites the same path; Truncate drops any longer bytes left by the previous
        // row.
        const QString path = dir.filePath(QStringLiteral("broken.json"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(row.bytes);
        out.close();
        EXPECT_FALSE(LocalServerStateFile(path).load(store).ok());
        // A failed load must not apply part of the file, so the store's JSON stays equal to the
        // baseline.
        EXPECT_EQ(store.saveState(), state);
    }
}

// The program itself: the first start creates the demo account, a restart serves it from the
// state file, and neither needs anything but its arguments.
TEST(LocalServer, TheProgramSeedsTheDemoAccountOnceAndKeepsItAcrossARestart)
{
    TempDir dir;
    const QString statePath = dir.filePath(QStringLiteral("state.json"));
    // Starts the program on a system-chosen port, optionally with --demo, and polls its standard
    // output for the listening line. Returns the captured URL, or an empty string if the program
    // exited first or 60 seconds passed.
    const auto start = [&](QProcess &program, bool demo) -> QString {
        QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), statePath };
        if (demo)
            arguments << QStringLiteral("--demo");
        program.start(QStringLiteral(VELMORA_LOCAL_SERVER_PATH), arguments);
        QByteArray output;
        const QRegularExpression listening(QStringLiteral("local server on (http://\\S+)"));
        QString url;
        waitUntil(
            [&] {
                output += program.readAllStandardOutput();
                url = listening.match(QString::fromUtf8(output)).captured(1);
                // Stops polling once the URL is known or the process has ended, so a failed start
                // does not wait out the whole timeout.
                return !url.isEmpty() || program.state() == QProcess::NotRunning;
            },
            60000);
        // Both starts must print the demo login line, including the one that finds the account
        // already present.
        EXPECT_TRUE(output.contains("demo@velmora.example / demo-velmora")) << output.toStdString();
        return url;
    };
    // Asks the program to quit and waits up to 20 seconds for it to exit before the next start
    // reuses the same state path.
    const auto stop = [](QProcess &program) {
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(20000));
    };

    QString taskUid;
    {
        QProcess program;
        const QString url = start(program, true);
        ASSERT_FALSE(url.isEmpty());
        auto client = demoClient(url);
        ASSERT_TRUE(fullSync(*client));
        EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Tasks")), DemoAccount::kTasks);
        // Ordering by uid picks the same task every time. The rename is written straight into the
        // client table with nameUsn raised and usn set to 0, and the following sync must carry it
        // to the server.
        taskUid = client->value(QStringLiteral("select uid from Tasks order by uid limit 1")).toString();
        ASSERT_TRUE(client->exec(QStringLiteral("update Tasks set name = 'Renamed before the restart', "
                                                "nameUsn = nameUsn + 1, usn = 0 where uid = ?"),
            { taskUid }));
        ASSERT_TRUE(client->sync());
        stop(program);
    }
    {
        QProcess program;
        const QString url = start(program, true); // the account exists: not made again
        ASSERT_FALSE(url.isEmpty());
        auto client = demoClient(url);
        ASSERT_TRUE(fullSync(*client));
        // Still kTasks: a second --demo start must not add another copy of the demo tasks, and the
        // rename made before the restart is served back.
        EXPECT_EQ(count(*client, QStringLiteral("select count(*) from Tasks")), DemoAccount::kTasks);
        EXPECT_EQ(client->value(QStringLiteral("select name from Tasks where uid = ?"), { taskUid }).toString(),
            "Renamed before the restart");
        stop(program);
    }
}

} // namespace
} // namespace velmora::test
