/*
 * Unit tests of TasksCache over the fixture's database cover several areas: loading the tree, the
 * users and the message and file sets; sync merges whose moves wait for finishSyncCreateTree;
 * users keyed by login; new and removed tasks; re-reading one task; failed loads; and the shared
 * instance with its settings store. PostRecorder subscribes to a set of notification names and
 * keeps each post together with the thread that posted it. Tests can then check the order of
 * posts, their payload, and whether each came synchronously or from a background thread. The
 * change() helper adds a usn to each change map, and childrenOf() lists a node's children uids in
 * order.
 */
#include "TaskCacheFixture.h"

#include "Core/Notifications/NotificationName.h"
#include "Core/Records/SDRecord.h"
#include "Core/TaskCache/SDChangingList.h"

#include "support/EventLoop.h"

#include <QThread>

#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every post of the names it watches, with the posting thread.
class PostRecorder
{
public:
    struct Post
    {
        QString name;
        QVariant object;
        QVariantMap userInfo;
        // Compared with the test's own thread, this tells a synchronous post from a background
        // one.
        QThread *thread;
    };

    // There is one observer per name. Posts may arrive on any thread, so appends go under the
    // mutex. The tokens are kept so the destructor can unsubscribe before this object, which the
    // callbacks capture, is gone.
    PostRecorder(NotificationCenter &center, std::initializer_list<QLatin1StringView> names)
        : m_center(center)
    {
        for (QLatin1StringView name : names)
            m_tokens.push_back(m_center.addObserver(QString(name), [this](const Notification &n) {
                std::lock_guard lock(m_mutex);
                m_posts.push_back({ n.name, n.object, n.userInfo, QThread::currentThread() });
            }));
    }
    ~PostRecorder()
    {
        for (auto token : m_tokens)
            m_center.removeObserver(token);
    }
    std::vector<Post> posts() const
    {
        // Returns a copy taken under the lock, so callers can iterate while further posts still
        // arrive.
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    QStringList names() const
    {
        QStringList out;
        for (const Post &p : posts())
            out << p.name;
        return out;
    }

private:
    NotificationCenter &m_center;
    std::vector<NotificationCenter::Token> m_tokens;
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
};

class TasksCacheTest : public TaskCacheFixture
{
protected:
    QVariantMap change(std::initializer_list<std::pair<QString, QVariant>> entries)
    {
        // Every change carries usn 9. The given entries are inserted after it, so an entry for usn
        // would replace it.
        QVariantMap m { { QStringLiteral("usn"), 9 } };
        for (const auto &[k, v] : entries)
            m.insert(k, v);
        return m;
    }
    // This dereferences the node, so the uid must be in the cache.
    QStringList childrenOf(const char *uid) { return uidsOf(node(QString::fromLatin1(uid))->children()); }
};

} // namespace

TEST_F(TasksCacheTest, LoadingFillsUsersSetsAndTheTreeInRowOrder)
{
    insertUser(QStringLiteral("u1"), QStringLiteral("ann@x.test"), QStringLiteral("Ann"), 3);
    // An empty title falls back to the login, which the assertion on u2's title checks below.
    insertUser(QStringLiteral("u2"), QStringLiteral("bob@x.test"), QStringLiteral(""));
    insertTask({ QStringLiteral("P") });
    // The orderNew values are 1, 3 and 2, but the expected children order is c3, c1, c2. That is
    // the order the rows were inserted, not the order of orderNew.
    for (const auto &[uid, order] : { std::pair { "c3", 1.0 }, std::pair { "c1", 3.0 }, std::pair { "c2", 2.0 } }) {
        TaskRow t { QString::fromLatin1(uid), QStringLiteral("P") };
        t.orderNew = order;
        insertTask(t);
    }
    // The parent is never loaded, so the task is placed at the top level.
    insertTask({ QStringLiteral("orphan"), QStringLiteral("not-loaded") });
    // A temporary row gets no node, and its child under-draft is placed at the top level.
    TaskRow draft { QStringLiteral("draft") };
    draft.isTempEntity = 1;
    insertTask(draft);
    insertTask({ QStringLiteral("under-draft"), QStringLiteral("draft") });
    // Two messages on c1 still put c1 into the message set only once.
    exec(QStringLiteral("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, createDate) VALUES "
                        "('m1', 'c1', 'a', ?), ('m2', 'c1', 'a', ?)"),
        { clock.now(), clock.now() });
    exec(QStringLiteral("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) "
                        "VALUES ('f1', 'c2', 'F1', 'a', 'a.txt')"));
    // The set is filled before the load, and the load adds to it rather than replacing it.
    cache->addTaskWithMessages(QStringLiteral("earlier")); // the sets only grow

    PostRecorder posts(center, { NotificationName::updateTaskListRequest,
                                   NotificationName::updateSectionsInNavigator });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    // Six nodes: P, c1, c2, c3, orphan and under-draft. The draft is not counted.
    EXPECT_EQ(cache->taskCount(), 6);
    EXPECT_EQ(node(QStringLiteral("draft")), nullptr);
    EXPECT_EQ(node(QStringLiteral("orphan"))->getParent(), nullptr);
    EXPECT_EQ(node(QStringLiteral("under-draft"))->getParent(), nullptr);
    EXPECT_EQ(childrenOf("P"), (QStringList { "c3", "c1", "c2" }));
    EXPECT_EQ(node(QStringLiteral("c1"))->getParent(), node(QStringLiteral("P")));

    EXPECT_EQ(cache->getUnsafeUser(QStringLiteral("ann@x.test"))->getOrder(), 3);
    EXPECT_EQ(cache->getUnsafeUserByUid(QStringLiteral("u2"))->getTitle(), "bob@x.test");
    EXPECT_EQ(cache->getSafeUser(std::nullopt), nullptr);
    EXPECT_EQ(cache->getUnsafeTaskData(std::nullopt), nullptr);
    EXPECT_EQ(cache->uniqueTaskMessagesTaskUids(), (QSet<QString> { "c1", "earlier" }));
    EXPECT_EQ(cache->uniqueTaskFilesTaskUids(), QSet<QString> { "c2" });
    EXPECT_TRUE(node(QStringLiteral("c1"))->getCellDataItem().existMessage(*cache));
    EXPECT_FALSE(node(QStringLiteral("c2"))->getCellDataItem().existMessage(*cache));
    EXPECT_TRUE(node(QStringLiteral("c2"))->getCellDataItem().existAttachment(*cache));

    // The load posts both notifications, and the list update comes first.
    ASSERT_TRUE(waitUntil([&] { return posts.posts().size() == 2; }));
    EXPECT_EQ(posts.names().first(), "updateTaskListRequest");

    // Only the tasks are cleared; the users and the message set survive.
    cache->removeTasksInCache();
    EXPECT_EQ(cache->taskCount(), 0);
    EXPECT_NE(cache->getUnsafeUser(QStringLiteral("ann@x.test")), nullptr);
    EXPECT_TRUE(cache->taskHasMessages(QStringLiteral("c1")));
}

TEST_F(TasksCacheTest, SyncMovesBetweenParentsLeaveAtOnceAndArriveAtTheEndOfTheRun)
{
    for (const char *uid : { "A", "B" })
        insertTask({ QString::fromLatin1(uid) });
    for (const char *uid : { "x", "y", "z" })
        insertTask({ QString::fromLatin1(uid), QStringLiteral("A") });
    insertTask({ QStringLiteral("b1"), QStringLiteral("B") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    // x moves to B, y to the top level, z reports its unchanged parent, a new task arrives
    // under B and another under a task this client does not hold.
    EXPECT_TRUE(cache->addOrUpdate(
        QStringLiteral("Tasks"), 3, QStringLiteral("x"), change({ { "parentUid", "B" } })));
    cache->addOrUpdate(QStringLiteral("Tasks"), 4, QStringLiteral("y"),
        change({ { "parentUid", SDRecord::nullValue() } }));
    // The lowercase table name is accepted. z reports A, the parent it already has, so it stays
    // under A.
    cache->addOrUpdate(QStringLiteral("tasks"), 5, QStringLiteral("z"),
        change({ { "parentUid", "A" }, { "name", "renamed" } }));
    // New tasks: the applier has written their rows; the written columns alone make no node,
    // the rows do, before the applier's block ends.
    insertTask({ .uid = QStringLiteral("new"),
        .parentUid = QStringLiteral("B"),
        .name = QStringLiteral("fresh") });
    insertTask({ .uid = QStringLiteral("stray"),
        .parentUid = QStringLiteral("unknown"),
        .name = QStringLiteral("stray") });
    // A uid with no node reports false, and the merge alone creates nothing.
    EXPECT_FALSE(cache->addOrUpdate(QStringLiteral("Tasks"), 90, QStringLiteral("new"),
        change({ { "parentUid", "B" }, { "name", "fresh" }, { "status", "0" } })));
    EXPECT_FALSE(cache->addOrUpdate(QStringLiteral("Tasks"), 91, QStringLiteral("stray"),
        change({ { "parentUid", "unknown" }, { "name", "stray" } })));
    EXPECT_EQ(node(QStringLiteral("new")), nullptr);
    cache->addOrUpdate(QStringLiteral("Tasks"), 6, QStringLiteral("b1"), change({ { "name", "b" } }));
    // Nodes are built only for uids that have rows: "new" and "stray" give 2, and "no-row" gives
    // nothing.
    EXPECT_EQ(queue->sync([&](Database &db) {
        return cache->addTasksFromRows(
            db, { QStringLiteral("new"), QStringLiteral("stray"), QStringLiteral("no-row") }, {});
    }),
        2);

    // Before the run ends, x and y have already left A, but neither x nor new has joined B yet.
    EXPECT_EQ(childrenOf("A"), QStringList { "z" });
    EXPECT_EQ(childrenOf("B"), QStringList { "b1" });
    EXPECT_EQ(node(QStringLiteral("new"))->getName(), "fresh");
    EXPECT_EQ(node(QStringLiteral("new"))->getCustomerEmail(), "me@x.test");
    // Every merged or added task is listed in arrival order, even z, whose parent did not change.
    EXPECT_EQ(uidsOf(cache->syncTasks()), (QStringList { "x", "y", "z", "b1", "new", "stray" }));

    // Pending nodes are appended after B's existing children. stray's parent is not held, so it
    // stays at the top level. The pending list is then emptied.
    cache->finishSyncCreateTree();
    EXPECT_EQ(childrenOf("A"), QStringList { "z" });
    EXPECT_EQ(childrenOf("B"), (QStringList { "b1", "x", "new" }));
    EXPECT_EQ(node(QStringLiteral("y"))->getParent(), nullptr);
    EXPECT_EQ(node(QStringLiteral("stray"))->getParent(), nullptr);
    EXPECT_EQ(node(QStringLiteral("z"))->getName(), "renamed");
    EXPECT_TRUE(cache->syncTasks().empty());

    // A change without a parent key never detaches, even from a parent the row disagrees with.
    cache->addOrUpdate(QStringLiteral("Tasks"), 3, QStringLiteral("x"), change({ { "name", "x2" } }));
    cache->finishSyncCreateTree();
    EXPECT_EQ(childrenOf("B"), (QStringList { "b1", "x", "new" }));
}

// A move under B, A's own child, would close a ring, so it is refused: A stays at the top level
// with B as its child. C was moved under A and then removed, so the end of the run must not
// reattach it.
TEST_F(TasksCacheTest, EndOfRunRefusesRingsAndNodesThatLeftTheIndex)
{
    insertTask({ QStringLiteral("A") });
    insertTask({ QStringLiteral("B"), QStringLiteral("A") });
    insertTask({ QStringLiteral("C") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    cache->addOrUpdate(QStringLiteral("Tasks"), 1, QStringLiteral("A"), change({ { "parentUid", "B" } }));
    cache->addOrUpdate(QStringLiteral("Tasks"), 3, QStringLiteral("C"), change({ { "parentUid", "A" } }));
    cache->removeTask(QStringLiteral("C")); // deleted later in the same run
    // The items are captured before finishing and passed in explicitly, so C is still among them
    // when it is no longer in the index.
    const auto items = cache->syncTasks();
    cache->finishSyncCreateTree(items);

    EXPECT_EQ(node(QStringLiteral("A"))->getParent(), nullptr);
    EXPECT_EQ(childrenOf("A"), QStringList { "B" });
    EXPECT_TRUE(cache->syncTasks().empty());
    EXPECT_FALSE(node(QStringLiteral("A"))->findAllParents().contains(QStringLiteral("A")));
}

TEST_F(TasksCacheTest, UsersAreCreatedMergedAndReKeyedWhenTheLoginChanges)
{
    // Table names are matched without regard to case, since "users" and "Users" reach the same
    // user.
    cache->addOrUpdate(QStringLiteral("users"), 1, QStringLiteral("u1"),
        change({ { "login", "old@x.test" }, { "title", "Ann" }, { "orderInt", "4" } }));
    const SDTaskDataUserPtr user = cache->getUnsafeUserByUid(QStringLiteral("u1"));
    ASSERT_TRUE(user);
    EXPECT_EQ(cache->getUnsafeUser(QStringLiteral("old@x.test")), user);
    EXPECT_EQ(user->getOrder(), 4);

    // The login changes, so the email index moves to the new key and drops the old one, and it
    // still holds a single user.
    cache->addOrUpdate(QStringLiteral("Users"), 1, QStringLiteral("u1"), change({ { "login", "new@x.test" } }));
    EXPECT_EQ(cache->getUnsafeUser(QStringLiteral("new@x.test")), user);
    EXPECT_EQ(cache->getUnsafeUser(QStringLiteral("old@x.test")), nullptr);
    EXPECT_EQ(user->getTitle(), "Ann");
    EXPECT_EQ(cache->usersDicByEmail().size(), 1);

    // A partial change keeps the fields it does not name.
    cache->addOrUpdate(QStringLiteral("users"), 1, QStringLiteral("u1"), change({ { "title", "Anna" } }));
    EXPECT_EQ(user->getTitle(), "Anna");
    EXPECT_EQ(user->getLogin(), "new@x.test");
    EXPECT_EQ(user->getOrder(), 4);

    // A table that is neither tasks nor users adds no user under the given login.
    cache->addOrUpdate(QStringLiteral("Projects"), 1, QStringLiteral("u1"), change({ { "login", "p@x" } }));
    EXPECT_EQ(cache->getUnsafeUser(QStringLiteral("p@x")), nullptr);
}

TEST_F(TasksCacheTest, MessageAndFileRecordsMarkTheTaskAndAskForItsRow)
{
    insertTask({ QStringLiteral("T") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    // This lets the load's background navigator posts finish before recording starts.
    SDChangingList::waitForNavigatorPosts();
    PostRecorder posts(center, { NotificationName::updateCellInTaskListRequest });

    for (int i = 0; i < 2; ++i)
        cache->addOrUpdate(QStringLiteral("TaskMessages"), i, QStringLiteral("m%1").arg(i),
            change({ { "taskUid", "T" } }));
    cache->addOrUpdate(QStringLiteral("TaskFiles"), 1, QStringLiteral("f"), change({ { "taskUid", "T" } }));
    // The taskUid here is an integer. It adds nothing to the file set, which stays {T}, and the
    // four records give three cell posts.
    cache->addOrUpdate(QStringLiteral("TaskFiles"), 2, QStringLiteral("g"), change({ { "taskUid", 7 } }));

    EXPECT_EQ(cache->uniqueTaskMessagesTaskUids(), QSet<QString> { "T" });
    EXPECT_EQ(cache->uniqueTaskFilesTaskUids(), QSet<QString> { "T" });
    const SDTaskListCellDataItem item = node(QStringLiteral("T"))->getCellDataItem();
    EXPECT_EQ(item.existMessages, true);
    EXPECT_EQ(item.existAttachments, true);
    ASSERT_EQ(posts.posts().size(), 3u);
    EXPECT_EQ(posts.posts()[0].object.toString(), "T");
}

TEST_F(TasksCacheTest, NewTasksJoinTheirCachedParentFirstOrLastAndReplaceAnEarlierNode)
{
    insertTask({ QStringLiteral("P") });
    insertTask({ QStringLiteral("k"), QStringLiteral("P") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    const auto newTask = [&](const char *uid, const char *parent) {
        SDRecord::ColumnValues record;
        record.put(QStringLiteral("uid"), QString::fromLatin1(uid));
        record.put(QStringLiteral("name"), QStringLiteral("new"));
        if (parent)
            record.put(QStringLiteral("parentUid"), QString::fromLatin1(parent));
        // The node is built from the record and added. Its return value is the node the cache ends
        // up holding.
        return cache->addNewTask(
            SDTaskListCellData::forNewTask(record, 100, nullptr, cache->startOfToday()));
    };
    // With addingTasksToBottom not set, a new task goes first among its siblings. With it set to
    // true, it goes last.
    newTask("top", "P");
    settings->setValue(true, SETTINGS_KEY::addingTasksToBottom);
    newTask("bottom", "P");
    EXPECT_EQ(childrenOf("P"), (QStringList { "top", "k", "bottom" }));

    // Re-adding a uid replaces the earlier node. The new one joins at the bottom, since the
    // setting is still true.
    const SDTaskListCellDataPtr again = newTask("top", "P");
    EXPECT_EQ(node(QStringLiteral("top")), again);
    EXPECT_EQ(childrenOf("P"), (QStringList { "k", "bottom", "top" }));

    // A parent that is not cached leaves the task at the top level, and no task is queued for the
    // end of a run.
    newTask("loose", "unknown");
    EXPECT_NE(node(QStringLiteral("loose")), nullptr);
    EXPECT_EQ(node(QStringLiteral("loose"))->getParent(), nullptr);
    EXPECT_TRUE(cache->syncTasks().empty());
}

TEST_F(TasksCacheTest, RemovingATaskTakesItsNodeOnlyAndAbandonedSubtasksLeaveTheirParent)
{
    insertTask({ QStringLiteral("P") });
    insertTask({ QStringLiteral("c"), QStringLiteral("P") });
    insertTask({ .uid = QStringLiteral("g"),
        .parentUid = QStringLiteral("c"),
        .name = QStringLiteral("grandchild") });
    insertTask({ QStringLiteral("d"), QStringLiteral("P") });
    insertTask({ QStringLiteral("other") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());

    // The removal names c only: g's row stays, and so does its node, at the top level, with its
    // parent uid kept as its row holds it.
    const SDTaskListCellDataPtr removed = node(QStringLiteral("c"));
    // Only c is removed. g keeps its row and node and goes to the top level, still holding "c" as
    // its parent uid. c's node loses its children.
    cache->removeTask(QStringLiteral("c"));
    EXPECT_EQ(node(QStringLiteral("c")), nullptr);
    ASSERT_NE(node(QStringLiteral("g")), nullptr);
    EXPECT_EQ(node(QStringLiteral("g"))->getParent(), nullptr);
    EXPECT_EQ(node(QStringLiteral("g"))->getParentUid(), QStringLiteral("c"));
    EXPECT_EQ(node(QStringLiteral("g"))->getName(), QStringLiteral("grandchild"));
    EXPECT_TRUE(removed->children().empty());
    EXPECT_EQ(childrenOf("P"), QStringList { "d" });
    // Removing an uncached uid changes nothing: the count stays at 4, which is P, g, d and other.
    cache->removeTask(QStringLiteral("never-cached"));
    EXPECT_EQ(cache->taskCount(), 4);

    // Deletion names the parent, and passing an empty parent deletes a top-level task. That leaves
    // P and g.
    cache->deleteTaskFromCache(QStringLiteral("d"), QStringLiteral("P"));
    EXPECT_TRUE(node(QStringLiteral("P"))->children().empty());
    EXPECT_EQ(node(QStringLiteral("d")), nullptr);
    cache->deleteTaskFromCache(QStringLiteral("other"), QString());
    EXPECT_EQ(node(QStringLiteral("other")), nullptr);
    EXPECT_EQ(cache->taskCount(), 2);
}

TEST_F(TasksCacheTest, ReReadingOneTaskTakesOnlyItsMarksAndAsksForARedraw)
{
    insertTask({ QStringLiteral("T") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    SDChangingList::waitForNavigatorPosts();
    const SDTaskListCellDataPtr t = node(QStringLiteral("T"));
    // The marks are set by hand, so the re-read's reset of existMessages to nullopt can be seen.
    t->seteExistMessages(true);
    exec(QStringLiteral("UPDATE Tasks SET comment = 'now', seriesType = 1, name = 'renamed' "
                        "WHERE uid = 'T'"));
    PostRecorder posts(center, { NotificationName::updateTaskListRequest });

    // Only the marks are taken from the row: the comment and series type. The name is left as it
    // was, and the node is posted as the notification's object.
    cache->updateOneTaskFromDB(QStringLiteral("T"));
    const SDTaskListCellDataItem item = t->getCellDataItem();
    EXPECT_TRUE(item.existComment);
    EXPECT_TRUE(item.isRepeatTask);
    EXPECT_EQ(item.existMessages, std::nullopt);
    EXPECT_EQ(item.name, "task"); // only the marks are taken
    ASSERT_EQ(posts.posts().size(), 1u);
    EXPECT_EQ(posts.posts()[0].object.value<SDTaskListCellDataPtr>(), t);

    // An unknown uid posts nothing.
    cache->updateOneTaskFromDB(QStringLiteral("missing"));
    EXPECT_EQ(posts.posts().size(), 1u);
}

TEST_F(TasksCacheTest, AFailedReadKeepsWhatTheCacheHeld)
{
    insertTask({ QStringLiteral("T") });
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    // Renaming the table makes the next load fail, and the cached node has to survive it. The
    // table is renamed back afterwards.
    exec(QStringLiteral("ALTER TABLE Tasks RENAME TO TasksAway"));
    EXPECT_FALSE(cache->downloadAllTasksFromDB());
    EXPECT_NE(node(QStringLiteral("T")), nullptr);
    exec(QStringLiteral("ALTER TABLE TasksAway RENAME TO Tasks"));
}

TEST_F(TasksCacheTest, AReplacedSharedCacheIsEmptiedAndRefusesChanges)
{
    auto own = std::make_unique<TasksCache>(queue.get(), clock, *settings, center);
    TasksCache *first = own.get();
    // The shared instance is now the test's own cache with the fixture's collaborators.
    TasksCache::setShared(std::move(own));
    ASSERT_EQ(&TasksCache::shared(), first);
    insertTask({ QStringLiteral("T") });
    ASSERT_TRUE(first->downloadAllTasksFromDB());
    ASSERT_TRUE(first->addOrUpdate(
        QStringLiteral("Tasks"), 1, QStringLiteral("T"), change({ { "name", "t" } })));
    ASSERT_EQ(first->taskCount(), 1);

    // Resetting installs a new, empty cache and also empties the old one. Afterwards the old one
    // ignores merges and queues nothing.
    TasksCache::resetShared();
    TasksCache &second = TasksCache::shared();
    EXPECT_NE(&second, first);
    EXPECT_EQ(second.taskCount(), 0);
    EXPECT_EQ(first->taskCount(), 0);
    first->addOrUpdate(QStringLiteral("Tasks"), 2, QStringLiteral("U"), change({ { "name", "u" } }));
    EXPECT_EQ(first->taskCount(), 0);
    EXPECT_TRUE(first->syncTasks().empty());

    // Leave the process-wide collaborators behind, not this test's.
    TasksCache::setShared(std::make_unique<TasksCache>(nullptr, Clock::system(), NotificationCenter::shared()));
}

// A second start-up in one process installs a new settings store and releases the first; the
// shared cache, which outlives both, must read the one installed now, never the released one.
TEST_F(TasksCacheTest, TheSharedCacheReadsTheSettingsStoreInstalledAtEachCall)
{
    // This shared cache is built without a settings store. Each call to settings() returns
    // whichever SDUserDefaults is installed at that moment, and each loop's store is uninstalled
    // before it is released.
    TasksCache::setShared(std::make_unique<TasksCache>(nullptr, Clock::system(), NotificationCenter::shared()));
    TasksCache &cache = TasksCache::shared();
    for (const bool hide : { true, false, true }) {
        auto store = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        store->setValue(hide, SETTINGS_KEY::hideCompletedTasks);
        SDUserDefaults::setShared(store.get());
        EXPECT_EQ(cache.hideCompletedTasks(), hide);
        EXPECT_EQ(&cache.settings(), store.get());
        SDUserDefaults::setShared(nullptr);
    }
    // A reference comes back even while no store is installed.
    EXPECT_NE(&cache.settings(), nullptr);
    // After a wipe the new shared cache follows the installed store too.
    TasksCache::resetShared();
    SDUserDefaults replacement(QString(), nullptr, clock);
    SDUserDefaults::setShared(&replacement);
    EXPECT_EQ(&TasksCache::shared().settings(), &replacement);
    SDUserDefaults::setShared(nullptr);
}

TEST_F(TasksCacheTest, RefreshRequestsPostTheListNowAndTheNavigatorInTheBackground)
{
    PostRecorder posts(center, { NotificationName::updateTaskListRequest,
                                   NotificationName::updateSectionsItemsInNavigator,
                                   NotificationName::updateSectionsInNavigator,
                                   NotificationName::updateCellInTaskListRequest });
    const QString hideKey = rawValue(SDNCInfoKey::hideCompletedTasks);

    // The hide flag is unset here, so the first post carries false.
    SDChangingList::updateTaskList(center, *settings); // unset: false
    setHideCompleted(true);
    // The list post is sent on this thread before updateAll returns. The navigator posts follow on
    // another thread.
    SDChangingList::updateAll(center, *settings);
    ASSERT_GE(posts.posts().size(), 2u);
    EXPECT_EQ(posts.posts()[1].name, "updateTaskListRequest"); // before updateAll returned
    // The navigator posts still carry true, so the flag's value is taken when updateAll is called,
    // not when the posts are sent.
    setHideCompleted(false); // too late for updateAll's navigator posts
    SDChangingList::waitForNavigatorPosts();

    const std::vector<PostRecorder::Post> all = posts.posts();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].userInfo.value(hideKey), false);
    EXPECT_EQ(all[2].name, "updateSectionsItemsInNavigator");
    EXPECT_EQ(all[3].name, "updateSectionsInNavigator");
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(all[i].userInfo.value(hideKey), true) << i;
    EXPECT_EQ(all[1].thread, QThread::currentThread());
    EXPECT_NE(all[2].thread, QThread::currentThread());

    // With hiding now off, the cell post comes first and then the two navigator posts. Post 5, the
    // items post, carries false.
    SDChangingList::updateTaskListCell(center, *settings);
    SDChangingList::updateNavigator(center, *settings);
    SDChangingList::waitForNavigatorPosts();
    EXPECT_EQ(posts.names().mid(4),
        (QStringList { "updateCellInTaskListRequest", "updateSectionsItemsInNavigator",
            "updateSectionsInNavigator" }));
    EXPECT_EQ(posts.posts()[5].userInfo.value(hideKey), false);
}
