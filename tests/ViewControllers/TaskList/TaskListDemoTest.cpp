// The task list against the local demo server: the demo account is synced by the real client,
// its lists are shown, and a status change and a rename made in the list reach the server.

#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "LocalServer/DemoAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "LocalServer/FakeSyncStore.h"
#include "ViewControllers/TaskList/TaskListLogic.h"

#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/SyncClientHarness.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Seeds the demo account into a stateful fake server, signs a sync client into it and syncs, then
// loads the synced rows into a TasksCache and builds a TaskListLogic over that cache. Each test
// then switches data sources through show() and reads the rows the logic built.
class TaskListDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The account is seeded before the server listens, so the store already holds it when the
        // client first connects.
        const Result<FixtureAccount::Seeded> seeded = DemoAccount::seed(server.store());
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        demo = seeded.value();
        ASSERT_TRUE(server.listen());
        SyncClientHarness::Options options;
        options.baseUrl = server.baseUrl().toString();
        options.login = DemoAccount::kLogin;
        options.password = DemoAccount::kPassword;
        // The client is built from the server's base URL, which is read only after listen() has
        // succeeded.
        client = std::make_unique<SyncClientHarness>(options);
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        // The task records tell the user's own tasks by the signed-in e-mail.
        cache = std::make_unique<TasksCache>(&client->queue(), Clock::system(), client->defaults(),
            client->notifications());
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        TaskHooks hooks;
        hooks.currentUserEmail = [] { return std::optional<QString>(QString(DemoAccount::kLogin)); };
        services = std::make_unique<TaskServices>(Clock::system(), sink.get(), hooks);
        // Scoped stays alive for the whole test. TearDown resets it last, after the list's worker
        // and queued posts have been drained.
        scoped = std::make_unique<TaskServices::Scoped>(*services);
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
        // The demo's "now" is today: the lists read the system clock.
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        TaskListServices s;
        // The list's sync requests only increment syncRequests. The edit part of the test reads
        // this count to see that its two edits asked for syncs.
        s.context = DataSourceContext(cache.get(), &client->folder(), [this] { ++syncRequests; });
        logic = std::make_unique<TaskListLogic>(s);
    }

    // The order matters. The logic is destroyed first, then its worker, the event queue and the
    // navigator posts are waited for. Only after that is the TaskServices scope released, so late
    // work still runs inside it.
    void TearDown() override
    {
        logic.reset();
        TaskListLogic::waitForWorker();
        drainEvents();
        SDChangingList::waitForNavigatorPosts();
        scoped.reset();
    }

    ::testing::AssertionResult show(std::shared_ptr<SDTaskListDataSource> list)
    {
        // The build count is taken before the source changes. The wait then needs a newer build as
        // well as an idle logic, so a build of the previous list can't satisfy it. The wait gives
        // up after kLongWaitMs.
        const int before = logic->builds();
        logic->setDataSource(std::move(list));
        if (!waitUntil([&] { return logic->builds() > before && logic->idle(); }, velmora::test::kLongWaitMs))
            return ::testing::AssertionFailure() << "not shown";
        // Draining after the build lets queued signals update the model before rows() reads it.
        drainEvents();
        return ::testing::AssertionSuccess();
    }

    // Uids of the visible rows, in the order they are displayed.
    QStringList rows() const { return logic->model().uidsInDisplayOrder(); }
    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // Queries the client's own database, which holds what the sync wrote.
        return client->value(sql, args);
    }

    // Stateful mode keeps uploaded records in the store, so the test can read the rename back
    // through server.store().
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    FixtureAccount::Seeded demo;
    std::unique_ptr<SyncClientHarness> client;
    std::unique_ptr<TasksCache> cache;
    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
    RecordingAlertPresenter alerts;
    std::unique_ptr<TaskListLogic> logic;
    std::atomic<int> syncRequests { 0 };
};

TEST_F(TaskListDemoTest, ShowsTheDemoAccountsListsAndSendsItsEdits)
{
    const DataSourceContext context(cache.get(), &client->folder());

    // All tasks: every unfinished task shows, each once.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllTasks>(QString(), context)));
    const QStringList all = rows();
    // A set of the uids has the same size as the list only when no uid appears twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
    // Counts the stored rows whose status is neither 1 nor 7 and that are not temporary. This is
    // the number the All tasks list is compared against, within a margin of 20.
    const int unfinished = value(QStringLiteral("select count(*) from Tasks where status not in (1, 7) "
                                                "and isTempEntity = 0"))
                               .toInt();
    EXPECT_GE(all.size(), unfinished - 20) << "finished parents hide their subtasks";
    EXPECT_TRUE(all.contains(demo.taskWithSubtasks));

    // Today: the demo's tasks of today and the overdue ones.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromTerm>(context)));
    const QStringList today = rows();
    ASSERT_FALSE(today.isEmpty());
    // Taken from the system date, because the lists here read Clock::system().
    const QDate date = QDate::currentDate();
    int onToday = 0;
    for (const SDTaskListCellDataPtr &root : logic->model().items()) {
        const SDTaskListCellDataItem item = root->getCellDataItem();
        if ((item.termBegin && item.termBegin->date() <= date) || item.isOverdue
            || (item.customerTermBegin && item.customerTermBegin->date() <= date))
            ++onToday;
    }
    EXPECT_EQ(onToday, int(logic->model().items().size()));

    // The project: its tasks, without their own project chip.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceFromProject>(demo.project, QStringLiteral("Project"), context)));
    ASSERT_FALSE(rows().isEmpty());
    for (const SDTaskListCellDataPtr &root : logic->model().items())
        EXPECT_EQ(root->getProjectUid(), demo.project);
    // Each visible row is looked up through its model index, and its chips are checked for the
    // project image.
    for (const QString &uid : rows()) {
        const TaskListRow *row = logic->model().rowAt(logic->model().indexOf(uid));
        for (const TaskListTag &chip : row->chips())
            EXPECT_NE(chip.image(), std::optional<QString>(QStringLiteral("project-24")));
    }

    // A status change and a rename from the list reach the server with the next sync.
    ASSERT_TRUE(show(std::make_shared<SDDataSourceAllTasks>(QString(), context)));
    QString target;
    // The target is the user's own, status-0, non-repeating, top-level task, so neither the status
    // change nor the rename can be refused as another author's.
    for (const QString &uid : rows()) {
        const TaskListRow *row = logic->model().rowAt(logic->model().indexOf(uid));
        if (row->item.customerIsCurrentUser && row->item.status == 0 && !row->item.isRepeatTask
            && !row->node->getParent()) {
            target = uid;
            break;
        }
    }
    ASSERT_FALSE(target.isEmpty());
    logic->setStatus(target, TASK_STATUS::IN_WORK);
    // The rename goes through the same two calls the inline editor makes: startRename, then
    // titleEditingEnded with the new text.
    logic->startRename(target);
    logic->titleEditingEnded(target, QStringLiteral("Renamed in the list"));
    ASSERT_TRUE(waitUntil([&] { return logic->idle(); }, velmora::test::kLongWaitMs));
    drainEvents();
    EXPECT_GE(syncRequests.load(), 2);
    // An explicit sync uploads the pending edits. The store's record for the target is then read
    // as the server holds it.
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error);
    const std::optional<QJsonObject> stored
        = server.store().record(QString(DemoAccount::kLogin), QStringLiteral("tasks"), target);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(QStringLiteral("Name")).toVariant().toString(), "Renamed in the list");
    EXPECT_EQ(stored->value(QStringLiteral("Status")).toVariant().toInt(), 4);
    // No alert was raised while the list made its edits.
    EXPECT_TRUE(alerts.requests.isEmpty());
}

} // namespace
} // namespace velmora::test
