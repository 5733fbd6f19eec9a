/*
 * Drives TaskPanelLogic through the fixture: it inserts Tasks rows, loads the cache, shows or
 * opens tasks by uid, then reads the logic's state, the stored columns, sync requests and what the
 * fixture recorded in `seen`. Opening a task starts a background observation of its row, so later
 * writes reach the panel asynchronously and the tests wait with waitUntil or idle().
 * WorkerAtTheQueue lets one test stop a worker at the database queue, destroy the panel, then
 * release the worker.
 */
#include "TaskPanelFixture.h"

#include "Core/Localization/SDLoc.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace velmora::test {
namespace {

class TaskPanelOpening : public TaskPanelFixture
{ };

// Holds the next worker that enters the queue just before it takes it, as a sync applying a
// document holds it, until opened; disarmed and opened when it goes, so a failed test never
// leaves the worker waiting.
class WorkerAtTheQueue
{
public:
    // The hook runs only where the predicate holds, and the predicate is true only off the
    // application's main thread. The test thread, which is the main thread, never blocks on its
    // own hold; only a worker does.
    explicit WorkerAtTheQueue(DbQueue &queue)
        : m_queue(queue)
    {
        m_queue.runBeforeBlockForTesting(
            0,
            [this] {
                // m_waiting is set and announced before the wait, so waiting() turns true while
                // the worker is still held.
                std::unique_lock lock(m_mutex);
                m_waiting = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
            },
            [] { return QThread::currentThread() != QCoreApplication::instance()->thread(); });
    }
    // The hook is cleared before open(), so no later worker can block after the release. open()
    // then frees any worker already waiting.
    ~WorkerAtTheQueue()
    {
        m_queue.runBeforeBlockForTesting(0, {});
        open();
    }

    bool waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    DbQueue &m_queue;
    // Mutable so the const waiting() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

TEST_F(TaskPanelOpening, OneUnreadTaskIsShownObservedAndStoredOnceAsRead)
{
    insertForeignTask(QStringLiteral("t1"),
        { { QStringLiteral("isReaded"), 0 }, { QStringLiteral("isReadedUsn"), 3 } });
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t1")));
    TaskPanelLogic &l = *active();
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::single);
    ASSERT_TRUE(l.task());
    EXPECT_EQ(l.task()->uid(), QStringLiteral("t1"));
    EXPECT_EQ(l.chatTaskUid(), QStringLiteral("t1"));
    EXPECT_TRUE(l.mainBoxVisible());
    EXPECT_EQ(seen.mainBox.value(seen.mainBox.size() - 1), true);
    // Stored once, read, with the read counter raised and the task sent.
    EXPECT_EQ(column(QStringLiteral("t1"), QStringLiteral("isReaded")).toInt(), 1);
    // The read counter goes from the inserted 3 to 4 after one store. usn reads 0 and exactly one
    // sync request is made.
    EXPECT_EQ(column(QStringLiteral("t1"), QStringLiteral("isReadedUsn")).toInt(), 4);
    EXPECT_EQ(column(QStringLiteral("t1"), QStringLiteral("usn")).toInt(), 0);
    EXPECT_EQ(syncRequests.load(), 1);
    EXPECT_EQ(seen.blockUnread, 1);
    EXPECT_TRUE(node(QStringLiteral("t1"))->getIsReaded());
}

TEST_F(TaskPanelOpening, AReadTaskWritesNothing)
{
    insertTask(QStringLiteral("t1"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t1")));
    EXPECT_EQ(column(QStringLiteral("t1"), QStringLiteral("usn")).toInt(), 1);
    EXPECT_EQ(syncRequests.load(), 0);
}

TEST_F(TaskPanelOpening, FollowsItsRowAndClosesWhenTheRowGoes)
{
    insertTask(QStringLiteral("t1"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t1")));
    TaskPanelLogic &l = *active();

    // A sync writes the row: the panel shows the new values.
    exec(QStringLiteral("update Tasks set name = 'From the server' where uid = 't1'"));
    // The row change reaches the panel through the observation on another thread, so it is polled
    // rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return l.task() && l.task()->name() == QStringLiteral("From the server"); }));
    EXPECT_EQ(l.titleText(), QStringLiteral("From the server"));

    // The row is deleted: the right pane closes.
    exec(QStringLiteral("delete from Tasks where uid = 't1'"));
    ASSERT_TRUE(waitUntil([&] { return seen.hides == 1; }));
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::none);
    EXPECT_FALSE(l.task());
}

TEST_F(TaskPanelOpening, NoObjectLetsGoAtOnceAndEndsTheObservation)
{
    insertTask(QStringLiteral("t1"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t1")));
    TaskPanelLogic &l = *active();

    // A sign-out posts "openTasks" without object: synchronously, before any wipe.
    center.post(QString(NotificationName::openTasks));
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::none);
    EXPECT_FALSE(l.task());
    EXPECT_TRUE(l.cellData().empty());
    EXPECT_FALSE(l.mainBoxVisible());
    EXPECT_TRUE(l.chatTaskUid().isEmpty());

    // If the load count stays the same after the row changes, the observation has stopped.
    const int loads = l.loads();
    exec(QStringLiteral("update Tasks set name = 'Later' where uid = 't1'"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.loads(), loads);
    EXPECT_FALSE(l.task());
}

// The panel goes (its window closes at a quit or a sign-out) while its worker waits behind a
// sync to start watching the task the panel opened: the worker, let in afterwards, never
// touches the panel it outlived, and what it watches reaches nobody.
TEST_F(TaskPanelOpening, APanelClosedWhileItsWorkerWaitsToWatchItsTaskIsLeftAlone)
{
    insertTask(QStringLiteral("t1"));
    loadCache();
    makeLogic();
    // The hold goes in before open(), so the worker that starts the observation blocks at the
    // queue while the panel still exists.
    WorkerAtTheQueue sync(*queue);
    open({ QStringLiteral("t1") });
    ASSERT_TRUE(waitUntil([&] { return sync.waiting(); }));
    // The panel is destroyed while its worker is held, then the worker is let in.
    logic.reset();
    sync.open();
    // Only after the worker has finished and its posted events are drained may the row change. The
    // test passes if nothing crashes and the update lands.
    TaskPanelLogic::waitForWorker();
    drainEvents();
    exec(QStringLiteral("update Tasks set name = 'Later' where uid = 't1'"));
    drainEvents();
    EXPECT_EQ(column(QStringLiteral("t1"), QStringLiteral("name")).toString(), QStringLiteral("Later"));
}

TEST_F(TaskPanelOpening, AnEmptySelectionOrANodeWithoutRowIdShowsNothing)
{
    insertTask(QStringLiteral("t1"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("t1")));
    TaskPanelLogic &l = *active();
    center.post(QString(NotificationName::openTasks), QVariant::fromValue(QVariantList {}));
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::none);
    EXPECT_FALSE(l.mainBoxVisible());

    open({ QStringLiteral("t1") });
    ASSERT_TRUE(idle());
    // A cell with an empty uid and no row id counts as a selection with nothing showable, like the
    // empty list above.
    auto inline_ = std::make_shared<SDTaskListCellData>(QString(), std::nullopt);
    center.post(QString(NotificationName::openTasks),
        QVariant::fromValue(QVariantList { QVariant::fromValue(inline_) }));
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::none);
    EXPECT_FALSE(l.task());
}

TEST_F(TaskPanelOpening, SeveralRowsSwitchToTheSelectionAndHideTheChat)
{
    insertTask(QStringLiteral("a"));
    insertTask(QStringLiteral("b"));
    insertForeignTask(QStringLiteral("c"));
    loadCache();
    makeLogic();
    ASSERT_TRUE(show(QStringLiteral("a")));
    TaskPanelLogic &l = *active();

    open({ QStringLiteral("a"), QStringLiteral("b") });
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.mode(), TaskPanelLogic::Mode::multi);
    // The title shows the count of selected tasks. The comment is a single space, and the text
    // cannot be edited.
    EXPECT_EQ(l.titleText(), SDLoc::STR_SUMM_CHART_LABEL() + QStringLiteral(": 2"));
    EXPECT_EQ(l.commentText(), QStringLiteral(" "));
    EXPECT_FALSE(l.textEditable());
    EXPECT_TRUE(l.chatTaskUid().isEmpty());
    EXPECT_TRUE(l.checkListHidden());
    EXPECT_EQ(l.tagsItems().size(), 9u);
    ASSERT_TRUE(l.anchor());
    EXPECT_EQ(l.anchor()->uid(), QStringLiteral("a"));
    EXPECT_EQ(l.taskUids(), (QSet<QString> { QStringLiteral("a"), QStringLiteral("b") }));

    open({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    ASSERT_TRUE(idle());
    // Adding a task with another customer cuts the tag buttons from 9 to 3.
    EXPECT_TRUE(l.tasksUidsHaveOtherCustomer());
    EXPECT_EQ(l.tagsItems().size(), 3u);
    EXPECT_EQ(l.titleText(), SDLoc::STR_SUMM_CHART_LABEL() + QStringLiteral(": 3"));
}

TEST_F(TaskPanelOpening, AnotherTaskTakesTheObservationOver)
{
    insertTask(QStringLiteral("a"));
    insertTask(QStringLiteral("b"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("a")));
    ASSERT_TRUE(show(QStringLiteral("b")));
    TaskPanelLogic &l = *active();
    const int loads = l.loads();
    exec(QStringLiteral("update Tasks set name = 'A again' where uid = 'a'"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.task()->uid(), QStringLiteral("b"));
    // The load count stays the same after "a" changes, so only "b" is still observed.
    EXPECT_EQ(l.loads(), loads);
    EXPECT_EQ(l.titleText(), QStringLiteral("b"));
}

TEST_F(TaskPanelOpening, TheParentLinkOpensTheParentAndSelectsItInTheList)
{
    insertTask(QStringLiteral("parent"), { { QStringLiteral("name"), QStringLiteral("The parent") } });
    insertTask(QStringLiteral("child"), { { QStringLiteral("parentUid"), QStringLiteral("parent") } });
    insertTask(QStringLiteral("orphan"));
    loadCache();
    ASSERT_TRUE(show(QStringLiteral("child")));
    TaskPanelLogic &l = *active();
    ASSERT_TRUE(l.parentTaskId());
    EXPECT_EQ(l.parentTaskName(), QStringLiteral("The parent"));

    l.parentTaskSelected();
    ASSERT_TRUE(waitUntil([&] { return l.task() && l.task()->uid() == QStringLiteral("parent"); }));
    EXPECT_EQ(seen.selected, QStringList { QStringLiteral("parent") });
    // The parent has no parent of its own, so its parent link is empty.
    EXPECT_FALSE(l.parentTaskId());

    ASSERT_TRUE(show(QStringLiteral("orphan")));
    // With no parent this does nothing, and the orphan stays shown.
    l.parentTaskSelected();
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.task()->uid(), QStringLiteral("orphan"));
}

} // namespace
} // namespace velmora::test
