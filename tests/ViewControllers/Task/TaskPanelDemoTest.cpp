// The task panel against the local demo server: the demo account is synced by the real client,
// its tasks are shown in the panel, and a title, a term and a tag changed there reach the
// server's records with the next sync.

#include "Core/Database/DatabaseSetup.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"
#include "ViewControllers/Task/TaskMVC.h"

#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/SyncClientHarness.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Runs the real sync client and task panel against a stateful fake server seeded with the demo
// account. Edits made in the panel can then be checked on the server's stored records after the
// next sync.
class TaskPanelDemoTest : public ::testing::Test
{
protected:
    // The order matters. The store is seeded before the server listens, and the shared queue and
    // shared defaults are set before the cache is built on them. The first full sync runs before
    // the cache loads tasks from the database, and the panel is built last, over a context holding
    // the cache, the client's folder and a sync-request counter.
    void SetUp() override
    {
        const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        demo = seeded.value();
        ASSERT_TRUE(server.listen());
        SyncClientHarness::Options options;
        options.baseUrl = server.baseUrl().toString();
        options.login = DemoAccount::kLogin;
        options.password = DemoAccount::kPassword;
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        sharedQueue = std::make_unique<DatabaseSetup::ScopedSharedQueue>(&client->queue());
        SDUserDefaults::setShared(&client->defaults());
        cache = std::make_unique<TasksCache>(&client->queue(), Clock::system(), client->defaults(),
            client->notifications());
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return std::optional<QString>(QString(DemoAccount::kLogin)); };
        services = std::make_unique<TaskServices>(Clock::system(), sink.get(), hooks);
        scoped = std::make_unique<TaskServices::Scoped>(*services);
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        TaskPanelServices s;
        s.context = DataSourceContext(cache.get(), &client->folder(), [this] { ++syncRequests; });
        s.showError = [this](const QString &text) { errors << text; };
        panel = std::make_unique<TaskMVC>(s);
        panel->resize(360, 760);
    }

    // The panel is torn down first and its worker drained. Only after that are the scoped services
    // and the shared defaults pointer released, so no late work reaches them.
    void TearDown() override
    {
        panel.reset();
        TaskPanelLogic::waitForWorker();
        drainEvents();
        scoped.reset();
        SDUserDefaults::setShared(nullptr);
    }

    ::testing::AssertionResult show(const QString &uid)
    {
        // Posts an openTasks notification carrying the cached task, then waits, with the long
        // timeout, until the load counter rises and the panel is idle. A failure names the uid.
        TaskPanelLogic &l = panel->logic();
        const int before = l.loads();
        client->notifications().post(QString(NotificationName::openTasks),
            QVariant::fromValue(QVariantList { QVariant::fromValue(cache->getUnsafeTaskData(uid)) }));
        if (!waitUntil([&] { return l.loads() > before && l.idle(); }, velmora::test::kLongWaitMs))
            return ::testing::AssertionFailure() << "task " << uid.toStdString() << " not shown";
        // Lets the background work and queued events finish, so callers see the panel settled.
        TaskPanelLogic::waitForWorker();
        drainEvents();
        return ::testing::AssertionSuccess();
    }

    // The default image name of each button, marked "*" when the button shows a value. For
    // example, "*repeat_32" is a recurrence chip with a rule.
    QString kindsShown() const
    {
        QStringList kinds;
        for (const TagsItemsTaskMVCPtr &item : panel->logic().tagsItems())
            kinds << (item->boldFont ? QStringLiteral("*") : QString()) + item->defaultImage().name;
        return kinds.join(QLatin1Char(' '));
    }

    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    FixtureAccount::Seeded demo;
    std::unique_ptr<SyncClientHarness> client;
    std::unique_ptr<DatabaseSetup::ScopedSharedQueue> sharedQueue;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
    RecordingAlertPresenter alerts;
    std::unique_ptr<TaskMVC> panel;
    // Counts the sync requests that the panel's context asks for.
    std::atomic<int> syncRequests { 0 };
    QStringList errors;
};

TEST_F(TaskPanelDemoTest, ShowsTheDemoTasksAndSendsItsEdits)
{
    TaskPanelLogic &l = panel->logic();

    // The recurring task: its rule on the recurrence chip.
    ASSERT_TRUE(show(demo.recurringTask));
    ASSERT_TRUE(l.task());
    EXPECT_EQ(l.task()->uid(), demo.recurringTask);
    EXPECT_TRUE(l.task()->seriesString().has_value());
    EXPECT_TRUE(kindsShown().contains(QStringLiteral("*repeat_32"))) << kindsShown().toStdString();

    // The tracked task: in work, with its project on a chip.
    ASSERT_TRUE(show(demo.trackedTask));
    EXPECT_EQ(l.task()->status(), TASK_STATUS::IN_WORK);
    EXPECT_TRUE(kindsShown().contains(QStringLiteral("*project_32"))) << kindsShown().toStdString();

    // Assigned by a colleague: read only for the user, who may hand it to someone else.
    ASSERT_TRUE(show(demo.assignedToMe));
    // On a task assigned by a colleague the text cannot be edited, and the first button hands the
    // task back.
    EXPECT_FALSE(l.textEditable());
    EXPECT_TRUE(kindsShown().startsWith(QStringLiteral("resetPerformer"))) << kindsShown().toStdString();
    EXPECT_FALSE(l.task()->customerTitle().isEmpty());

    // A title, a term and a tag changed in the panel reach the server.
    ASSERT_TRUE(show(demo.taskWithChat));
    ASSERT_TRUE(l.textEditable());
    l.titleTyping().typed(QStringLiteral("Renamed in the panel"));
    l.titleTyping().end(TypingSession::Cause::Return);
    const QDate day = QDate::currentDate().addDays(3);
    // A term starting three days ahead at 10:00 UTC, with no end given.
    l.setTerm({ QDateTime(day, QTime(10, 0), QTimeZone::utc()), std::nullopt, true, false });
    l.setTags({ demo.tag });
    ASSERT_TRUE(waitUntil([&] { return l.idle(); }, velmora::test::kLongWaitMs));
    TaskPanelLogic::waitForWorker();
    drainEvents();
    EXPECT_TRUE(errors.isEmpty());
    // Three edits were made, so at least three sync requests must have been asked for before the
    // explicit sync pushes them.
    EXPECT_GE(syncRequests.load(), 3);
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);

    // Reads the record as the server stored it under the demo login.
    const std::optional<QJsonObject> stored
        = server.store().record(QString(DemoAccount::kLogin), QStringLiteral("tasks"), demo.taskWithChat);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("Name")).toVariant().toString(), QStringLiteral("Renamed in the panel"));
    EXPECT_EQ(stored->value(QStringLiteral("Categories")).toVariant().toString(), demo.tag);
    const QString end = stored->value(QStringLiteral("TermEnd")).toVariant().toString();
    EXPECT_FALSE(end.isEmpty());
    // The term came back from the server as the client stores it.
    EXPECT_EQ(client->value(QStringLiteral("select date(termEnd) from Tasks where uid = ?"), { demo.taskWithChat })
                  .toString(),
        day.toString(Qt::ISODate));
    // The whole flow raised no alerts.
    EXPECT_TRUE(alerts.requests.isEmpty());
}

} // namespace
} // namespace velmora::test
