/*
 * Builds a gtest fixture that gives each test a fresh migrated database in a temporary folder and
 * wires a task cache and task services over it, all driven by one fake clock and one notification
 * center. makeServices hands the panel callbacks that only append to `seen`, so tests assert on
 * what the panel asked for rather than on real program effects. A test inserts rows with exec or
 * insertTask, calls loadCache, then opens tasks by posting openTasks through `center`. idle and
 * show poll whichever panel is active and drain its worker and the event loop. TearDown destroys
 * the panel before the workers and scoped services it relies on.
 */
#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "ViewControllers/Task/TaskMVC.h"
#include "ViewControllers/Task/TaskPanelLogic.h"
#include "ViewControllers/Task/TaskPanelServices.h"

#include "support/EventLoop.h"
#include "support/FakeClock.h"
#include "support/RecordingAlertPresenter.h"
#include "support/StoredTaskRow.h"
#include "support/TempDir.h"
#include "support/RetiredWorkers.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::test {

// Builds the time in UTC so fixed instants do not depend on the machine's zone; utcAt(2024, 3, 5,
// 12) is noon UTC, the fake clock's start.
inline QDateTime utcAt(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// A chat pane that records what the panel tells it.
class FakeChatPane : public TaskChatPane
{
public:
    using TaskChatPane::TaskChatPane;
    // Each override only appends its argument, so tests read the calls in order; waitForTask
    // ignores its second argument.
    void showTask(const QString &taskUid) override { shown << taskUid; }
    void waitForTask(const QString &taskUid, const QString &) override { waited << taskUid; }
    void attachFiles(const QStringList &localPaths) override { attached << localPaths; }
    QStringList shown;
    QStringList waited;
    QList<QStringList> attached;
};

// A migrated database of its own (also the program's), memory-only settings signed in as
// "me@x.test", a task cache the records' setters reach, and the panel's services recording
// what the panel asks of the program. Alerts are answered by a recorder.
class TaskPanelFixture : public ::testing::Test
{
protected:
    // kMe matches the login set in SetUp and the users row seeded with isCurrentUser 1; kOther and
    // kThird match the other two seeded people.
    static constexpr const char *kMe = "me@x.test";
    static constexpr const char *kOther = "other@x.test";
    static constexpr const char *kThird = "third@x.test";

    // One list or counter per panel callback, filled only by the lambdas of makeServices; each
    // test starts with all of them empty or zero.
    struct Recorded
    {
        QStringList events; // "name additional multi|single"
        int playDone = 0;
        QStringList toasts;
        QStringList errors;
        QStringList questions;
        QList<bool> mainBox;
        int hides = 0;
        std::vector<std::vector<SDTaskListCellDataPtr>> opened;
        QStringList selected;
        int blockUnread = 0;
        int taskListUpdates = 0;
        int navigatorUpdates = 0;
        QStringList clipboard;
        QStringList programLinks;
        QStringList externalLinks;
        QStringList fetched;
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A fatal ASSERT here returns from SetUp only, and gtest then skips the test body.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")), queueConfig());
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        // The schema is migrated before the queue is shared or the cache reads from it; the shared
        // queue stays installed as long as sharedQueue lives.
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        sharedQueue = std::make_unique<DatabaseSetup::ScopedSharedQueue>(queue.get());
        // The folder is created first, so the DataFolder is handed a path that exists.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("VIDO"))));
        folder = std::make_unique<DataFolder>(dir.filePath(QStringLiteral("VIDO")));
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        // The login is set before the settings are shared and before the cache is built from them.
        settings->setLogin(QString::fromLatin1(kMe));
        SDUserDefaults::setShared(settings.get());
        // Construction order follows the dependencies: the cache needs queue, clock, settings and
        // center; the sink wraps the cache; TaskServices wraps the sink; Scoped makes those
        // services current.
        cache = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        taskServices = std::make_unique<TaskServices>(clock, sink.get(), TaskHooks {});
        scopedServices = std::make_unique<TaskServices::Scoped>(*taskServices);
        // Returning here skips only the seeded people; everything above is already set up.
        if (!seedPeople())
            return;
        exec(QStringLiteral("insert into users (uid, login, title, isCurrentUser) "
                            "values ('u-me', 'me@x.test', 'Me Myself', 1)"));
        exec(QStringLiteral("insert into users (uid, login, title) values ('u-other', 'other@x.test', 'Olga Other')"));
        exec(QStringLiteral("insert into users (uid, login, title) values ('u-third', 'third@x.test', 'Theo Third')"));
        exec(QStringLiteral("insert into Employees (email, name) values ('me@x.test', 'Me Myself')"));
        exec(QStringLiteral("insert into Employees (email, name) values ('other@x.test', 'Olga Other')"));
        exec(QStringLiteral("insert into Employees (email, name) values ('third@x.test', 'Theo Third')"));
    }

    // The three people of the tests (users and organisation members); a fixture that writes an
    // account of its own says no.
    virtual bool seedPeople() const { return true; }
    // How the program's database is opened (a fixture meeting another program's lock shortens
    // the wait for it).
    virtual DbQueue::Config queueConfig() const { return {}; }

    void TearDown() override
    {
        // The panel goes first so nothing new is started; retired workers and the panel's worker
        // are joined before drainEvents runs their queued callbacks, and only then are the scoped
        // services and shared settings released, since that queued work may still use them.
        screen.reset();
        logic.reset();
        joinRetiredWorkers();
        TaskPanelLogic::waitForWorker();
        drainEvents();
        scopedServices.reset();
        SDUserDefaults::setShared(nullptr);
    }

    TaskPanelServices makeServices()
    {
        TaskPanelServices s;
        // The context's third callback counts sync requests in an atomic, which tests poll with
        // load().
        s.context = DataSourceContext(cache.get(), folder.get(), [this] { ++syncRequests; });
        // postEvent("open", "task", true) records "open task multi".
        s.postEvent = [this](const QString &event, const QString &additional, bool multi) {
            seen.events << QStringLiteral("%1 %2 %3").arg(event, additional,
                multi ? QStringLiteral("multi") : QStringLiteral("single"));
        };
        s.playDone = [this] { ++seen.playDone; };
        s.showToast = [this](const QString &title) { seen.toasts << title; };
        s.showError = [this](const QString &text) { seen.errors << text; };
        // Records the question and returns answerYes, so a test sets answerYes to false beforehand
        // to take the "no" path.
        s.askYesNo = [this](const QString &question) {
            seen.questions << question;
            return answerYes;
        };
        s.setMainBoxVisible = [this](bool visible) { seen.mainBox << visible; };
        // Hiding the right view, like opening an empty list, re-posts a bare openTasks
        // notification, so the panel also receives it through the center.
        s.hideRightView = [this] {
            ++seen.hides;
            center.post(QString(NotificationName::openTasks));
        };
        s.openTasks = [this](const std::vector<SDTaskListCellDataPtr> &nodes) {
            seen.opened.push_back(nodes);
            if (nodes.empty())
                center.post(QString(NotificationName::openTasks));
        };
        s.selectTaskInList = [this](const QString &uid) { seen.selected << uid; };
        s.blockUnreadUpdate = [this] { ++seen.blockUnread; };
        s.updateTaskList = [this] { ++seen.taskListUpdates; };
        s.updateNavigator = [this] { ++seen.navigatorUpdates; };
        s.copyToClipboard = [this](const QString &text) { seen.clipboard << text; };
        s.openProgramLink = [this](const QUrl &url) {
            // Records the percent-decoded form so tests compare readable text; followProgramLink,
            // when set, still receives the original URL.
            seen.programLinks << QUrl::fromPercentEncoding(url.toEncoded());
            if (followProgramLink)
                followProgramLink(url);
        };
        s.openExternalLink = [this](const QUrl &url) { seen.externalLinks << url.toString(); };
        // Records the uid and calls done at once with an empty list, before this callback returns.
        s.fetchAttachments = [this](const QString &uid, std::function<void(const QStringList &)> done) {
            seen.fetched << uid;
            done({});
        };
        return s;
    }

    TaskPanelLogic &makeLogic()
    {
        // Replaces any earlier logic; a panel built here and a screen built by makeScreen each get
        // their own services.
        logic = std::make_unique<TaskPanelLogic>(makeServices());
        return *logic;
    }

    TaskMVC &makeScreen(QSize size = QSize(360, 760))
    {
        screen = std::make_unique<TaskMVC>(makeServices());
        screen->resize(size);
        return *screen;
    }

    // The screen's logic wins over a bare logic, so the helpers work with whichever the test made;
    // null when neither exists.
    TaskPanelLogic *active() const { return screen ? &screen->logic() : logic.get(); }

    void exec(const QString &sql, const QVariantList &args = {})
    {
        // On failure the test is marked failed with the SQL and the error detail, but the fatal
        // ASSERT returns only from exec, so the caller goes on.
        const Result<void> r = queue->sync([&](Database &db) { return db.execute(sql, args); });
        ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // Any error becomes an invalid QVariant, so a missing row and a failed query look the same
        // to the caller.
        return queue->sync(
            [&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }

    QVariant column(const QString &uid, const QString &name)
    {
        // The column name is spliced into the SQL text, while the uid is bound as a parameter.
        return value(QStringLiteral("select %1 from Tasks where uid = ?").arg(name), { uid });
    }

    // One stored task the user authors and performs, read, synced (usn 1), with `columns` over
    // those defaults.
    void insertTask(const QString &uid, const QVariantMap &columns = {})
    {
        // ownTaskRow supplies the defaults described above, dated at clock.now(), and `columns`
        // overrides them.
        const auto [sql, values] = insertStatement(QStringLiteral("Tasks"),
            ownTaskRow(uid, QString::fromLatin1(kMe), clock.now(), columns));
        exec(sql, values);
    }

    // A task someone else authored and gave the user to perform.
    void insertForeignTask(const QString &uid, const QVariantMap &columns = {})
    {
        // The foreign defaults are inserted first and the caller's columns after, so caller values
        // win; insertTask then lays the merged map over the own-task defaults.
        QVariantMap row {
            { QStringLiteral("customerEmail"), QString::fromLatin1(kOther) },
            { QStringLiteral("customerIsCurrentUser"), 0 },
            { QStringLiteral("existPerformer"), 1 },
        };
        for (auto it = columns.begin(); it != columns.end(); ++it)
            row.insert(it.key(), it.value());
        insertTask(uid, row);
    }

    // Must run after the inserts and before open or show, because the nodes are taken from the
    // cache.
    void loadCache() { ASSERT_TRUE(cache->downloadAllTasksFromDB()); }

    SDTaskListCellDataPtr node(const QString &uid) const { return cache->getUnsafeTaskData(uid); }

    // Posts "openTasks" with the nodes of these uids, as the task list does.
    void open(const QStringList &uids)
    {
        // Each uid's cache node is wrapped into a QVariantList that becomes the notification's
        // payload.
        QVariantList list;
        for (const QString &uid : uids)
            list << QVariant::fromValue(node(uid));
        center.post(QString(NotificationName::openTasks), QVariant::fromValue(list));
    }

    ::testing::AssertionResult idle()
    {
        TaskPanelLogic *l = active();
        if (!l)
            return ::testing::AssertionFailure() << "no panel";
        // Draining events can start new work that makes the panel busy again, so the wait, worker
        // join and drain repeat three times.
        for (int round = 0; round < 3; ++round) {
            if (!waitUntil([l] { return l->idle(); }))
                return ::testing::AssertionFailure() << "the panel never went idle";
            TaskPanelLogic::waitForWorker();
            drainEvents();
        }
        return ::testing::AssertionSuccess();
    }

    // Opens one task and waits until it shows.
    ::testing::AssertionResult show(const QString &uid)
    {
        TaskPanelLogic *l = active();
        if (!l)
            l = &makeLogic();
        // Counting loads before posting lets the wait see this task's load rather than an earlier
        // one; a panel-less test gets a bare logic made here.
        const int before = l->loads();
        open({ uid });
        if (!waitUntil([l, before] { return l->loads() > before; }))
            return ::testing::AssertionFailure() << "task " << uid.toStdString() << " never showed";
        return idle();
    }

    TempDir dir;
    // Every stored time derives from this fixed instant, so results repeat from run to run.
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
    std::unique_ptr<TaskPanelLogic> logic;
    std::unique_ptr<TaskMVC> screen;
    Recorded seen;
    // What a program link does beyond being recorded (the program shows the linked task).
    std::function<void(const QUrl &)> followProgramLink;
    // Counted by the context's sync-request callback.
    std::atomic<int> syncRequests { 0 };
    // The reply askYesNo gives; true unless a test changes it.
    bool answerYes = true;
};

} // namespace velmora::test
