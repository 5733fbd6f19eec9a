/*
 * Gives each task list test its own world: SetUp builds the database, data folder, settings,
 * cache, task services and attachment downloads, each after the ones it needs, and installs the
 * shared ones the program reads. TearDown takes the screen down, waits for background work and
 * uninstalls those shared parts before the members are destroyed. makeServices hands out a fresh
 * set of task list callbacks that write what the screen asks for into seen, and a test may replace
 * single callbacks on that copy. show and idle drive the list: they set a data source, wait for a
 * new build, then wait for the list to stay idle through drained events, and return an assertion
 * result for the caller to check.
 */
#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDTaskFileDownloads.h"
#include "Core/Sync/TaskAttachmentsFetch.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "ViewControllers/TaskList/TaskListLogic.h"
#include "ViewControllers/TaskList/TaskListMVC.h"
#include "ViewControllers/TaskList/TaskListServices.h"

#include "LocalServer/FakeSyncServer.h"
#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/RecordingAlertPresenter.h"
#include "support/StoredTaskRow.h"
#include "support/TempDir.h"

#include <QDir>
#include <QGuiApplication>
#include <QClipboard>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::test {

// Built in UTC, so test times do not move with the machine's time zone.
inline QDateTime utcAt(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// A migrated database of its own (also installed as the program's), memory-only settings signed
// in as "me@x.test", a task cache that the task records' setters reach, and the task list's
// services recording what the screen asks of the program. Alerts are answered by a recorder.
// Attachments are fetched as the program fetches them (the real fetch hook), from the fake sync
// server, whose replies a test may hold back.
class TaskListFixture : public ::testing::Test
{
protected:
    static constexpr const char *kMe = "me@x.test";
    static constexpr const char *kOther = "other@x.test";

    // Counters and lists filled by the callbacks from makeServices; a test that reuses the fixture
    // resets the counter it checks, as the starter-data cases do.
    struct Recorded
    {
        QStringList events; // "name additional multi"
        int pauses = 0;
        int releases = 0;
        int playDone = 0;
        int playStart = 0;
        // One entry per openTasks call, holding the rows passed in that call.
        std::vector<std::vector<SDTaskListCellDataPtr>> opened;
        int hides = 0;
        QStringList toasts;
        int navigatorUpdates = 0;
        int screenChanges = 0;
        int navigatorClears = 0;
        int fetches = 0;
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The database file lives in the test's own temporary directory.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        // Installed as the program's queue until this member is destroyed, which happens before
        // queue itself because it is declared later.
        sharedQueue = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        // The data folder's directory has to exist before DataFolder is built on it.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("VIDO"))));
        folder = std::make_unique<DataFolder>(dir.filePath(QStringLiteral("VIDO")));
        DataFolder::setShared(dir.filePath(QStringLiteral("VIDO")));
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QString::fromLatin1(kMe));
        // The settings the list reads are fixed here, so results do not depend on their defaults.
        settings->setValue(false, SETTINGS_KEY::hideCompletedTasks);
        settings->setValue(false, SETTINGS_KEY::addingTasksToBottom);
        // Made shared for the program's code; TearDown clears it before settings is destroyed.
        SDUserDefaults::setShared(settings.get());
        // The cache needs the queue, clock, settings and notice center, all of which are built or
        // declared before it.
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        TaskHooks hooks;
        // Sync starts requested by task code are only counted, in recordSyncs.
        hooks.startSync = [this](bool) { ++recordSyncs; };
        taskServices = std::make_unique<TaskServices>(clock, sink.get(), hooks);
        // Installs taskServices while this member lives; TearDown resets it before the members go.
        scopedServices = std::make_unique<TaskServices::Scoped>(*taskServices);
        // The server has to listen before its address is read for the downloads.
        ASSERT_TRUE(server.listen());
        SDTaskFileDownloads::Environment env;
        env.transfer.baseUrl = server.baseUrl().toString();
        env.transfer.dataFolder = *folder;
        env.transfer.dbQueue = queue.get();
        env.transfer.defaults = settings.get();
        env.network = &network;
        // A fixed session uid, so downloads always have one.
        env.sessionUid = [] { return std::optional<QString>(QStringLiteral("S1")); };
        // Download errors are dropped instead of shown.
        env.showErrorMessage = [](const QString &) {};
        downloads = std::make_unique<SDTaskFileDownloads>(env);
        // The clipboard is shared between tests, so leftovers such as copied tasks are cleared.
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The screen and logic go first, so nothing reaches the cache or database while the rest
        // is taken down.
        screenDown();
        // The logic's worker, then queued events, then navigator posts are waited for in turn, so
        // none of them runs after what it uses is gone.
        TaskListLogic::waitForWorker();
        drainEvents();
        SDChangingList::waitForNavigatorPosts();
        // The unread block outlives the test and is cleared for the next one.
        TaskListLogic::blockUnreadUpdateTaskList() = false;
        // Downloads still on their way end with their registry, before the database goes.
        server.releaseHeld();
        downloads.reset();
        drainEvents();
        // Uninstalls the task services and the shared settings before their members are destroyed.
        scopedServices.reset();
        SDUserDefaults::setShared(nullptr);
    }

    virtual void screenDown()
    {
        // The widget goes before the standalone logic; subclasses take down their own parts first.
        screen.reset();
        logic.reset();
    }

    // The logic of the screen under test: the widget's when one was made.
    TaskListLogic *active() const { return screen ? &screen->logic() : logic.get(); }

    TaskListMVC &makeScreen(QSize size = QSize(640, 720))
    {
        // A new screen replaces any earlier one and destroys it.
        screen = std::make_unique<TaskListMVC>(makeServices());
        screen->resize(size);
        return *screen;
    }

    TaskListServices makeServices()
    {
        // Each call builds new callbacks, all writing into this fixture's counters; a test may
        // replace one on the copy before building a logic.
        TaskListServices s;
        // The context gives data sources the cache and folder, and counts their sync requests.
        s.context = DataSourceContext(cache.get(), folder.get(), [this] { ++syncRequests; });
        // true counts a pause, false a release.
        s.pauseSync = [this](bool paused) { paused ? ++seen.pauses : ++seen.releases; };
        s.postEvent = [this](const QString &event, const QString &additional, bool multi) {
            // For example, event "x" with additional "y" and multi false is stored as "x y
            // single".
            seen.events << QStringLiteral("%1 %2 %3").arg(event, additional, multi ? "multi" : "single");
        };
        s.playDone = [this] { ++seen.playDone; };
        s.playStart = [this] { ++seen.playStart; };
        s.openTasks = [this](const std::vector<SDTaskListCellDataPtr> &tasks) {
            seen.opened.push_back(tasks);
        };
        s.hideRightView = [this] { ++seen.hides; };
        s.showToast = [this](const QString &title) { seen.toasts << title; };
        s.updateNavigator = [this] { ++seen.navigatorUpdates; };
        s.screensChanged = [this] { ++seen.screenChanges; };
        s.clearNavigatorSelection = [this] { ++seen.navigatorClears; };
        // Each fetch builds a fresh TaskAttachmentsFetch over the fixture's queue, folder and
        // downloads, so the files come from the fake server.
        s.fetchAttachments = [this](const QStringList &taskUids,
                                 std::function<void(const QStringList &)> done) {
            ++seen.fetches;
            TaskAttachmentsFetch(*queue, *folder, *downloads).fetchMissing(taskUids, std::move(done));
        };
        return s;
    }

    TaskListLogic &makeLogic()
    {
        // Replaces any earlier standalone logic.
        logic = std::make_unique<TaskListLogic>(makeServices());
        return *logic;
    }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // Runs on the queue and waits for the result. On failure the test fails with the SQL and
        // the error detail, but an ASSERT in a helper only leaves the helper, so the calling test
        // runs on.
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed query gives an invalid QVariant.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    double orderOf(const QString &uid)
    {
        // A missing task reads as 0, from the invalid QVariant.
        return value(QStringLiteral("select orderNew from Tasks where uid = ?"), { uid }).toDouble();
    }

    QVariant column(const QString &uid, const QString &name)
    {
        // The column name is spliced into the SQL, so it must be a real column name; only the uid
        // is bound.
        return value(QStringLiteral("select %1 from Tasks where uid = ?").arg(name), { uid });
    }

    // One stored task: an own task (the user authors and performs it), read, top-level, with
    // `columns` over those defaults.
    void insertTask(const QString &uid, const QVariantMap &columns = {})
    {
        const auto [sql, values] = insertStatement(QStringLiteral("Tasks"),
            ownTaskRow(uid, QString::fromLatin1(kMe), clock.now(), columns));
        exec(sql, values);
    }

    // A task someone else wrote and gave the user.
    void insertForeignTask(const QString &uid, const QVariantMap &columns = {})
    {
        // customerEmail and customerIsCurrentUser are inserted after the caller's columns, so they
        // override any the caller gave.
        QVariantMap row = columns;
        row.insert(QStringLiteral("customerEmail"), QString::fromLatin1(kOther));
        row.insert(QStringLiteral("customerIsCurrentUser"), 0);
        insertTask(uid, row);
    }

    void loadCache() { ASSERT_TRUE(cache->downloadAllTasksFromDB()); }

    // Every task of the account (the search list with no text).
    std::shared_ptr<SDTaskListDataSource> allTasks()
    {
        return std::make_shared<SDDataSourceAllTasks>(QString(), makeServices().context);
    }

    ::testing::AssertionResult idle()
    {
        // Fails at once when there is no logic or screen, instead of waiting.
        if (!active())
            return ::testing::AssertionFailure() << "no screen";
        // Two rounds, because drained events can start new work; the second round confirms the
        // list is still idle after it.
        for (int round = 0; round < 2; ++round) {
            if (!waitUntil([this] { return active()->idle(); }))
                return ::testing::AssertionFailure() << "the list never went idle";
            drainEvents();
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult show(std::shared_ptr<SDTaskListDataSource> list)
    {
        // With no screen or logic, a default logic is made first.
        if (!active())
            makeLogic();
        TaskListLogic *l = active();
        // Waiting for a build past this count stops an idle state left over from an earlier list
        // from passing as the new one.
        const int before = l->builds();
        l->setDataSource(std::move(list));
        if (!waitUntil([&] { return l->builds() > before && l->idle(); }))
            return ::testing::AssertionFailure() << "the list was never shown";
        return idle();
    }

    QStringList rows() const { return active()->model().uidsInDisplayOrder(); }

    // Members are destroyed in reverse order of declaration: downloads before the network and
    // server, sharedQueue before queue, and the temporary directory last, after everything that
    // uses its files.
    TempDir dir;
    // Noon on 5 March 2024 UTC, the current time of every test until one moves the clock.
    FakeClock clock { utcAt(2024, 3, 5, 12) };
    NotificationCenter center;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> sharedQueue;
    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<SDUserDefaults> settings;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> taskServices;
    std::unique_ptr<TaskServices::Scoped> scopedServices;
    RecordingAlertPresenter alerts;
    std::unique_ptr<TaskListLogic> logic;
    std::unique_ptr<TaskListMVC> screen;
    Recorded seen;
    FakeSyncServer server;
    QNetworkAccessManager network;
    std::unique_ptr<SDTaskFileDownloads> downloads;
    std::atomic<int> syncRequests { 0 };
    int recordSyncs = 0;
};

} // namespace velmora::test
