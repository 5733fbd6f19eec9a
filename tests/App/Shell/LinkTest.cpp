#include "App/AppDelegate.h"
#include "App/InstanceChannel.h"
#include "App/NotificationPayload.h"
#include "App/ProgramLink.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "ViewControllers/Authorize/AuthorizeMWC.h"
#include "ViewControllers/Main/MainMWC.h"
#include "support/EventLoop.h"
#include "support/HandOver.h"
#include "support/FakeAppEnvironment.h"
#include "support/TempDir.h"
#include "RecordingMainRouting.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

using test::FakeAppEnvironment;
using test::RecordingMainRouting;

// ---- The link reader alone ----

TEST(ProgramLinkTest, ReadsTheThreeFormsAndRefusesTheRest)
{
    using Kind = ProgramLink::Kind;
    // One case of the table: a label for SCOPED_TRACE, the raw text, and the expected kind and
    // key; an empty kind means parse must refuse the text.
    struct Row
    {
        const char *name;
        QString text;
        std::optional<Kind> kind;
        QString key;
    };
    // Keys come back upper-cased, so 'ab12-cd' becomes 'AB12-CD'. Percent-encoding is accepted on
    // the braces and across the whole link. A planning key missing its opening brace is refused,
    // while a file key may go without braces. Keys with characters a uid lacks, path separators,
    // an empty key, another scheme or empty text all yield no link.
    const Row rows[] = {
        { "task in braces", "vl://planning?{ab12-cd}", Kind::Task, "AB12-CD" },
        { "task without the opening brace", "vl://planning?AB12}", std::nullopt, {} },
        { "encoded braces", "vl://planning?%7BAB12%7D", Kind::Task, "AB12" },
        { "encoded throughout", "vl%3A%2F%2Fcard%3F%7Bc1%7D", Kind::Card, "C1" },
        { "card in braces", "vl://card?{C1}", Kind::Card, "C1" },
        { "file lower case without braces", "vl://file?f1abc", Kind::File, "F1ABC" },
        { "file upper case in braces", "vl://file?{F1ABC}", Kind::File, "F1ABC" },
        { "a key that is no uid", "vl://planning?{X' or '1'='1}", std::nullopt, {} },
        { "a path in a file key", "vl://file?{../../etc}", std::nullopt, {} },
        { "an empty key", "vl://card?{}", std::nullopt, {} },
        { "another scheme", "https://example.org/?{A}", std::nullopt, {} },
        { "nothing", "", std::nullopt, {} },
    };
    for (const Row &row : rows) {
        // Every row shares one set of assertions, so the trace labels any failure with the row's
        // name.
        SCOPED_TRACE(row.name);
        const std::optional<ProgramLink> link = ProgramLink::parse(row.text);
        // ASSERT ends the row when presence differs, so the dereference of row.kind below only
        // runs when both sides hold a value.
        ASSERT_EQ(link.has_value(), row.kind.has_value());
        if (link) {
            EXPECT_EQ(link->kind, *row.kind);
            EXPECT_EQ(link->key, row.key);
        }
    }
}

TEST(NotificationPayloadTest, TheFirstTextKeyDecides)
{
    using Kind = NotificationPayload::Kind;
    struct Row
    {
        const char *name;
        QVariantMap userInfo;
        std::optional<Kind> kind;
        QString uid;
    };
    // Keys are tried in a fixed order and the first holding text decides. uid comes before
    // carduid, and a non-text uid such as 5 falls through to carduid. Values lose their braces and
    // are upper-cased, so '{t1}' gives 'T1'. A value that is no uid, like one with a space, yields
    // nothing.
    const Row rows[] = {
        { "uid beats carduid", { { "uid", "{t1}" }, { "carduid", "C1" } }, Kind::Task, "T1" },
        { "a uid that is no text is skipped", { { "uid", 5 }, { "carduid", "c1" } }, Kind::Card, "C1" },
        { "board", { { "boarduid", "b1" } }, Kind::Board, "B1" },
        { "project", { { "prjuid", "p1" } }, Kind::Project, "P1" },
        { "none of the keys", { { "other", "x" } }, std::nullopt, {} },
        { "a value that is no uid", { { "carduid", "a b" } }, std::nullopt, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto payload = NotificationPayload::fromUserInfo(row.userInfo);
        ASSERT_EQ(payload.has_value(), row.kind.has_value());
        if (payload) {
            EXPECT_EQ(payload->kind, *row.kind);
            EXPECT_EQ(payload->uid, row.uid);
        }
    }
}

// ---- The delegate with a database ----

class LinkTest : public ::testing::Test
{
protected:
    // Runs once for the suite: it points the shared data folder at a temporary directory, creates
    // the schema there and seeds every row the LinkTest cases read.
    static void SetUpTestSuite()
    {
        // Held in a static pointer so it outlives each test's delegate; TearDownTestSuite deletes
        // it.
        s_dir = new test::TempDir;
        DataFolder::setShared(s_dir->path());
        ASSERT_TRUE(DatabaseSetup::setupDatabase(DataFolder::shared().databasePath()).ok());
        insert("Tasks", { { "uid", "TASK1" } });
        // DAYTASK stores a day ordinal; NotificationClicks expects selectDay with this same value.
        insert("Tasks", { { "uid", "DAYTASK" }, { "ordinalDayInEra", 738950 } });
        // CARD1 belongs to BOARD1, which is why routing a card first opens the board's row and
        // then shows the card.
        insert("Cards", { { "uid", "CARD1" }, { "board", "BOARD1" } });
        insert("Boards", { { "uid", "BOARD1" } });
        insert("projects", { { "uid", "PRJ1" } });
        // Each TaskFiles row ties a file uid to a name; FileLinks expects the file on disk at
        // root/fileUid/fileName.
        insert("TaskFiles", { { "uid", "L1" }, { "taskUid", "TASK1" }, { "fileUid", "FILE1" },
                              { "fileName", "notes.txt" } });
        // A lower-case file uid: links upper-case their keys, so FileLinks expects this row never
        // to be found.
        insert("TaskFiles", { { "uid", "L2" }, { "taskUid", "TASK1" }, { "fileUid", "lower1" },
                              { "fileName", "a.txt" } });
        // Not executable on disk, yet FileLinks expects it refused, as it does the launcher below.
        insert("TaskFiles", { { "uid", "L3" }, { "taskUid", "TASK1" }, { "fileUid", "RUNME" },
                              { "fileName", "run.sh" } });
        insert("TaskFiles", { { "uid", "L4" }, { "taskUid", "TASK1" }, { "fileUid", "LAUNCHER" },
                              { "fileName", "app.desktop" } });
        // No file is written for REMOTE, so it is missing locally and drives the offline notice
        // and download cases.
        insert("TaskFiles", { { "uid", "L5" }, { "taskUid", "TASK1" }, { "fileUid", "REMOTE" },
                              { "fileName", "far.txt" } });
        // Written without the exec bit; AnExecutableAttachmentIsRefusedWhateverItsName sets it and
        // then clears it again.
        writeFile("FILE1/notes.txt", false);
        writeFile("lower1/a.txt", false);
        writeFile("RUNME/run.sh", false);
        writeFile("LAUNCHER/app.desktop", false);
    }

    // The shared database is the process's: later suites open their own.
    static void TearDownTestSuite()
    {
        // Closed before the directory holding the database is deleted.
        DatabaseSetup::closeDatabase();
        delete s_dir;
        // Reset so no later code can reach the deleted directory through the pointer.
        s_dir = nullptr;
    }

    // Fills the columns that may not be NULL and have no default with blanks.
    static void insert(const QString &table, QVariantMap values)
    {
        // The insert goes through the queue's sync call, and its result is returned here.
        DbQueue &queue = *DatabaseSetup::dbQueue();
        const Result<void> done = queue.sync([&](Database &db) -> Result<void> {
            // table_info gives each column's name, type, notnull flag and default, which decide
            // below whether a filler is needed.
            const Result<Rows> columns = db.fetchAll(QStringLiteral("pragma table_info(%1)").arg(table));
            if (!columns.ok())
                return columns.error();
            for (const Row &column : columns.value()) {
                const QString name = column.value(QStringLiteral("name")).toString();
                // Skips columns that allow NULL, have a default, or are already given by the
                // caller; only the rest get a blank.
                if (column.value(QStringLiteral("notnull")).toInt() == 0
                    || !column.value(QStringLiteral("dflt_value")).isNull() || values.contains(name))
                    continue;
                // A declared type containing TEXT gets an empty string and anything else gets 0.
                // For example, an integer NOT NULL column without a default gets 0.
                const QString type = column.value(QStringLiteral("type")).toString().toUpper();
                values.insert(name, type.contains(QStringLiteral("TEXT")) ? QVariant(QString())
                                                                          : QVariant(0));
            }
            // One placeholder per value. QVariantMap keys() and values() follow the same sorted
            // key order, so the column list and the bound values line up.
            QStringList marks;
            for (qsizetype i = 0; i < values.size(); ++i)
                marks << QStringLiteral("?");
            return db.execute(QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(table, values.keys().join(','), marks.join(',')),
                              values.values());
        });
        // A fatal assertion in a static helper only returns from the helper: the failure is
        // reported, but SetUpTestSuite carries on.
        ASSERT_TRUE(done.ok()) << table.toStdString() << ": " << done.error().detail.toStdString();
    }

    // Writes a small shell script at a path relative to the temporary root, then sets the owner
    // exec bit only when executable is true.
    static void writeFile(const QString &relative, bool executable)
    {
        const QString path = s_dir->filePath(relative);
        // open does not create folders, so the fileUid folder is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho hi\n");
        file.close();
        // Rewriting a file keeps its mode, so the exec bit is set or cleared every time.
        const QFileDevice::Permissions plain = file.permissions() & ~(QFileDevice::ExeOwner
            | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        // Only the owner bit is ever added; group and other stay cleared either way.
        file.setPermissions(executable ? plain | QFileDevice::ExeOwner : plain);
    }

    // Each test gets a new delegate over this test's fake environment with an empty login value.
    // Launching must end on the main window, which the routing assertions rely on.
    void SetUp() override
    {
        env.dataRoot = s_dir->path();
        env.loginValue = QString();
        delegate = std::make_unique<AppDelegate>(env, nullptr);
        // AWaitingClickIsRoutedAfterTheSyncAndTheLastClickWins checks that routing comes no sooner
        // than 550 ms after the sync notice, against this 600 ms delay.
        delegate->setDeferredRoutingDelay(std::chrono::milliseconds(600));
        ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
        // Lets queued start-up work run before the root window is checked.
        test::drainEvents();
        ASSERT_NE(qobject_cast<MainMWC *>(delegate->rootWindowController()), nullptr);
    }

    void TearDown() override
    {
        // Resetting here, rather than through member destruction, lets drainEvents run the work
        // the delegate's teardown queued while env and routing still exist.
        delegate.reset();
        test::drainEvents();
    }

    // Runs `action` and waits until the look-ups it started have been routed.
    void andWait(const std::function<void()> &action, int lookups = 1)
    {
        // Created before action runs, so a look-up that finishes inside action itself is still
        // counted.
        QSignalSpy answered(delegate.get(), &AppDelegate::lookupFinished);
        action();
        // Waits for at least lookups signals; with 0 it succeeds at once, which suits a click that
        // starts no look-up.
        ASSERT_TRUE(test::waitUntil([&] { return answered.size() >= lookups; }));
    }

    // Set and cleared by the static suite hooks and read by every test.
    static inline test::TempDir *s_dir = nullptr;
    FakeAppEnvironment env;
    // Tests set rows before a request and compare calls, entries such as 'selectTask TASK1',
    // afterwards.
    RecordingMainRouting routing;
    std::unique_ptr<AppDelegate> delegate;
};

// A task link selects the task without touching the navigator; a card link opens its board's row
// and then shows the card.
TEST_F(LinkTest, TaskAndCardLinks)
{
    // The lower-case key is upper-cased to TASK1 before the look-up.
    andWait([&] { delegate->handleURL(QStringLiteral("vl://planning?{task1}")); });
    EXPECT_EQ(routing.calls, QStringList { "selectTask TASK1" }); // the navigator never moves

    routing.calls.clear();
    andWait([&] { delegate->handleURL(QStringLiteral("vl://planning?%7BTASK1%7D")); });
    EXPECT_EQ(routing.calls, QStringList { "selectTask TASK1" });

    routing.calls.clear();
    routing.rows = { "BOARD1" };
    andWait([&] { delegate->handleURL(QStringLiteral("vl://card?{card1}")); });
    EXPECT_EQ(routing.calls, (QStringList { "openRow BOARD1", "showCard CARD1" }));

    routing.calls.clear();
    // An unknown task still finishes its look-up, so andWait returns, but nothing is routed.
    andWait([&] { delegate->handleURL(QStringLiteral("vl://planning?{NOSUCHTASK}")); });
    // No andWait here: a link that fails to parse starts no look-up and emits no lookupFinished,
    // so draining events is enough.
    delegate->handleURL(QStringLiteral("vl://planning?TASK1")); // no brace: not even looked up
    test::drainEvents();
    EXPECT_TRUE(routing.calls.isEmpty());
}

TEST_F(LinkTest, ATaskLinkUnderTheSignInWindowDoesNothing)
{
    // With the sign-in window as root, the look-up still completes but nothing is routed.
    auto *signIn = new AuthorizeMWC;
    delegate->setRootWindowController(signIn, true);
    andWait([&] { delegate->handleURL(QStringLiteral("vl://planning?{TASK1}")); });
    EXPECT_TRUE(routing.calls.isEmpty());
}

TEST_F(LinkTest, FileLinks)
{
    struct Row
    {
        const char *name;
        QString link;
        // Set on the fake network before each row; it chooses between opening, the offline notice,
        // a download, or nothing.
        ReachabilityState network;
        QStringList opened;
        QStringList downloads;
        // How many error notices the fake environment should have recorded.
        int errors;
    };
    const QString root = s_dir->path();
    // The opened path is root/fileUid/fileName, so FILE1 opens root + /FILE1/notes.txt in either
    // link form. A missing REMOTE gives one notice when disconnected, but neither a notice nor a
    // download when only the local network is reachable.
    const Row rows[] = {
        { "lower case without braces", "vl://file?file1", ReachabilityState::Online,
          { root + "/FILE1/notes.txt" }, {}, 0 },
        { "upper case in braces", "vl://file?{FILE1}", ReachabilityState::Online,
          { root + "/FILE1/notes.txt" }, {}, 0 },
        { "a lower-case file uid is never found", "vl://file?lower1", ReachabilityState::Online,
          {}, {}, 0 },
        { "a script is refused", "vl://file?{RUNME}", ReachabilityState::Online, {}, {}, 0 },
        { "a launcher is refused", "vl://file?{LAUNCHER}", ReachabilityState::Online, {}, {}, 0 },
        { "missing and offline: the notice", "vl://file?{REMOTE}", ReachabilityState::Disconnected,
          {}, {}, 1 },
        { "missing on a local network only: nothing", "vl://file?{REMOTE}",
          ReachabilityState::LocalOnly, {}, {}, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The fake environment's lists accumulate, so each row clears them to see only its own
        // effects.
        env.openedFiles.clear();
        env.errors.clear();
        env.downloads.clear();
        env.network.setState(row.network);
        andWait([&] { delegate->handleURL(row.link); });
        EXPECT_EQ(env.openedFiles, row.opened);
        EXPECT_EQ(env.downloads, row.downloads);
        EXPECT_EQ(env.errors.size(), row.errors);
    }

    // Online: the missing file is downloaded and then opened.
    env.network.setState(ReachabilityState::Online);
    env.openedFiles.clear();
    // Online, the missing file is fetched by its file uid and opened at the same
    // root/fileUid/fileName path before the look-up's signal ends the wait.
    andWait([&] { delegate->handleURL(QStringLiteral("vl://file?{REMOTE}")); });
    EXPECT_EQ(env.downloads, QStringList { "REMOTE" });
    EXPECT_EQ(env.openedFiles, QStringList { root + "/REMOTE/far.txt" });
}

TEST_F(LinkTest, AnExecutableAttachmentIsRefusedWhateverItsName)
{
    // Keeps the name notes.txt but sets the exec bit, so the refusal comes from the file's mode.
    writeFile("FILE1/notes.txt", true);
    andWait([&] { delegate->handleURL(QStringLiteral("vl://file?{FILE1}")); });
    EXPECT_TRUE(env.openedFiles.isEmpty());
    // The files are shared by the whole suite and later tests open FILE1, so the plain mode is
    // restored.
    writeFile("FILE1/notes.txt", false);
}

TEST_F(LinkTest, NotificationClicks)
{
    struct Row
    {
        const char *name;
        QVariantMap userInfo;
        QStringList routed;
        bool kept;
        int lookups = 1; // a task not in the cache needs no look-up
    };
    // The fake environment's cache holds the task data click routing reads: TASK1 has no begin
    // term, DAYTASK has one.
    env.cache.insert("TASK1", [] {
        SDTaskListCellDataItem item;
        item.uid = "TASK1";
        item.markerUid = "default";
        item.projectUid = "PRJ1";
        return item;
    }());
    env.cache.insert("DAYTASK", [] {
        SDTaskListCellDataItem item;
        item.uid = "DAYTASK";
        item.termBegin = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        item.projectUid = "PRJ1";
        item.markerUid = "M1";
        return item;
    }());
    // Both rows exist, so a stored card or project can open its row.
    routing.rows = { "BOARD1", "PRJ1" };
    // For tasks the cache decides: TASK1 opens its project row and then is selected, while DAYTASK
    // selects its day first. A card or board not yet stored is kept for after the sync. So is a
    // task missing from the cache, which starts no look-up, hence 0.
    const Row rows[] = {
        { "uid beats carduid", { { "uid", "{task1}" }, { "carduid", "CARD1" } },
          { "openRow PRJ1", "selectTask TASK1" }, false },
        { "a task with a begin term goes by its day", { { "uid", "DAYTASK" } },
          { "selectDay 738950", "selectTask DAYTASK" }, false },
        { "a stored card", { { "carduid", "card1" } }, { "openRow BOARD1", "showCard CARD1" },
          false },
        { "a stored project", { { "prjuid", "prj1" } }, { "openRow PRJ1" }, false },
        { "a card not stored yet waits", { { "carduid", "LATER" } }, {}, true },
        { "a board not stored yet waits", { { "boarduid", "LATERBOARD" } }, {}, true },
        { "a task not cached yet waits too", { { "uid", "NEWTASK" } }, {}, true, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        routing.calls.clear();
        // Every click, routed or kept, must start exactly one normal sync and call the completion
        // once, so both counts are taken before the click and compared after.
        const int syncsBefore = env.callsStartingWith("startSync(normal)").size();
        const int completionsBefore = env.center.completionCount();
        // The ASSERT only leaves the lambda; clickWithUserInfo must return true for the row to
        // count.
        andWait([&] { ASSERT_TRUE(env.center.clickWithUserInfo(row.userInfo)); }, row.lookups);
        EXPECT_EQ(routing.calls, row.routed);
        // A kept click is stored whole, so the stored map equals the click's user info.
        EXPECT_EQ(delegate->waitForDownloadUserInfoFromPush().has_value(), row.kept);
        if (row.kept) {
            EXPECT_EQ(*delegate->waitForDownloadUserInfoFromPush(), row.userInfo);
        }
        EXPECT_EQ(env.callsStartingWith("startSync(normal)").size(), syncsBefore + 1);
        EXPECT_EQ(env.center.completionCount(), completionsBefore + 1); // exactly once
    }

    // None of the keys: only the sync and the completion.
    const int completions = env.center.completionCount();
    // Keys that match nothing give no payload and no look-up to wait for, so draining events alone
    // runs the handling.
    ASSERT_TRUE(env.center.clickWithUserInfo({ { "other", "x" } }));
    test::drainEvents();
    EXPECT_EQ(env.center.completionCount(), completions + 1);
}

TEST_F(LinkTest, AWaitingClickIsRoutedAfterTheSyncAndTheLastClickWins)
{
    routing.rows = { "BOARD1" };
    // NOPROJECT is not stored, so this click is kept.
    andWait([&] { env.center.clickWithUserInfo({ { "prjuid", "NOPROJECT" } }); });
    // A second unresolved click replaces the first: only the card click stays kept.
    andWait([&] { env.center.clickWithUserInfo({ { "carduid", "LATECARD" } }); });
    ASSERT_TRUE(delegate->waitForDownloadUserInfoFromPush().has_value());
    EXPECT_EQ(delegate->waitForDownloadUserInfoFromPush()->value("carduid"), QVariant("LATECARD"));

    // The card arrives with the sync; 0.6 s after the sync's notice it is routed, once.
    insert("Cards", { { "uid", "LATECARD" }, { "board", "BOARD1" } });
    // Created before the notice so the deferred look-up is counted.
    QSignalSpy answered(delegate.get(), &AppDelegate::lookupFinished);
    // Timed from the notice to check the 600 ms delay set in SetUp.
    QElapsedTimer clock;
    clock.start();
    NotificationCenter::shared().post(QString(NotificationName::allDatasForPushWasDownload));
    test::drainEvents();
    // Right after the notice nothing is routed, because routing waits out the delay.
    EXPECT_TRUE(routing.calls.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return answered.size() == 1; }));
    // 550 rather than 600 allows for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_EQ(routing.calls, (QStringList { "openRow BOARD1", "showCard LATECARD" }));
    // A click that has been routed is no longer kept.
    EXPECT_FALSE(delegate->waitForDownloadUserInfoFromPush().has_value());

    // Still missing after the sync: dropped, not kept again.
    andWait([&] { env.center.clickWithUserInfo({ { "carduid", "NEVERCARD" } }); });
    routing.calls.clear();
    // After this notice the look-up runs once, finds nothing, and the click is dropped instead of
    // kept for the next sync.
    andWait([&] {
        NotificationCenter::shared().post(QString(NotificationName::allDatasForPushWasDownload));
    });
    EXPECT_TRUE(routing.calls.isEmpty());
    EXPECT_FALSE(delegate->waitForDownloadUserInfoFromPush().has_value());

    // Nothing waiting: the notice does nothing.
    routing.calls.clear();
    // No andWait: with nothing kept, no look-up starts.
    NotificationCenter::shared().post(QString(NotificationName::allDatasForPushWasDownload));
    test::drainEvents();
    EXPECT_TRUE(routing.calls.isEmpty());
}

TEST_F(LinkTest, ASecondLaunchForwardsItsLinkToTheFirst)
{
    test::TempDir runtime;
    const QString socket = runtime.filePath(QStringLiteral("velmora.socket"));
    // The channel must outlive the delegate, which is reset at the end of the test.
    InstanceChannel channel(socket);
    FakeAppEnvironment firstEnv;
    firstEnv.loginValue = QString();
    delegate.reset();
    // Replaces the fixture's delegate with one that listens on this channel; the old delegate is
    // reset first.
    delegate = std::make_unique<AppDelegate>(firstEnv, &channel);
    ASSERT_EQ(delegate->applicationDidFinishLaunching(), 0);
    test::drainEvents();

    QSignalSpy answered(delegate.get(), &AppDelegate::lookupFinished);
    // A launch's arguments become one line: the verb open followed by the link.
    const QString message
        = InstanceChannel::messageForArguments({ "velmora", "vl://planning?{TASK1}" });
    EXPECT_EQ(message, QStringLiteral("open vl://planning?{TASK1}"));
    ASSERT_TRUE(test::handOver(socket, message));
    ASSERT_TRUE(test::waitUntil([&] { return answered.size() == 1; }));
    // A forwarded link is routed like one passed to handleURL: a task is only selected.
    EXPECT_EQ(routing.calls, QStringList { "selectTask TASK1" });

    // A bare second launch reopens the closed window; an unknown verb does nothing.
    BaseMWC *root = delegate->rootWindowController();
    root->close();
    // Arguments without a link become reopen.
    EXPECT_EQ(InstanceChannel::messageForArguments({ "velmora" }), QStringLiteral("reopen"));
    // A line with a verb other than open or reopen is not taken.
    EXPECT_FALSE(test::handOver(socket, QStringLiteral("run /bin/sh"), 500))
        << "an unknown verb is not taken";
    ASSERT_TRUE(test::handOver(socket, QStringLiteral("reopen")));
    // reopen shows the closed root window again.
    ASSERT_TRUE(test::waitUntil([&] { return root->isVisible(); }));

    // A second program on the same socket does not take it over.
    InstanceChannel second(socket);
    // listen fails while the first channel holds the socket.
    EXPECT_FALSE(second.listen());

    // The delegate keeps this test's environment and channel: it goes before they do.
    delegate.reset();
}

// A later start can come while this program still opens its database, before the delegate
// listens on the channel: its requests are answered at once and kept, then told in order once
// someone listens.
TEST(InstanceChannelTest, RequestsThatComeBeforeAnyoneListensAreKeptUntilSomeoneDoes)
{
    test::TempDir runtime;
    const QString socket = runtime.filePath(QStringLiteral("velmora.socket"));
    InstanceChannel channel(socket);
    ASSERT_TRUE(channel.listen());
    // The channel's server is found as a child object so the test can count its connections.
    auto *server = channel.findChild<QLocalServer *>();
    ASSERT_NE(server, nullptr);
    int accepted = 0;
    // Counts accepted peers, so the wait below knows both hand-overs arrived.
    QObject::connect(server, &QLocalServer::newConnection, &channel, [&] { ++accepted; });

    ASSERT_TRUE(test::handOver(socket, QStringLiteral("open vl://planning?{TASK1}")));
    ASSERT_TRUE(test::handOver(socket, QStringLiteral("reopen")));
    // Both peers have been read to their end: their lines reached the channel.
    ASSERT_TRUE(test::waitUntil([&] {
        if (accepted < 2)
            return false;
        // A peer that is still connected may have unread lines; only when every peer is
        // unconnected have both requests reached the channel.
        for (const QLocalSocket *peer : server->findChildren<QLocalSocket *>())
            if (peer->state() != QLocalSocket::UnconnectedState)
                return false;
        return true;
    }));

    QStringList told;
    QObject listener;
    QObject::connect(&channel, &InstanceChannel::openRequested, &listener,
        [&](const QString &url) { told << QStringLiteral("open ") + url; });
    QObject::connect(&channel, &InstanceChannel::reopenRequested, &listener,
        [&] { told << QStringLiteral("reopen"); });
    // Kept requests are not told during connect itself, only later from the event loop.
    EXPECT_TRUE(told.isEmpty()) << "told while the listener was still connecting";
    // Waits up to 5000 here; the failure message lists whatever was told so far.
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 2; }, 5000))
        << told.join(QLatin1Char(',')).toStdString();
    // Told in arrival order: open before reopen.
    EXPECT_EQ(told, (QStringList { "open vl://planning?{TASK1}", "reopen" }));

    // Once someone listens, a request is told as it comes.
    ASSERT_TRUE(test::handOver(socket, QStringLiteral("reopen")));
    // With a listener connected, the third request is told as soon as it comes.
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 3; }));
}

} // namespace
} // namespace velmora
