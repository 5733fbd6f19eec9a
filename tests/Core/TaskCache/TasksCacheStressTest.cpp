// Loading, sync merges, local edits and lookups at once, for two seconds: no deadlock, no data
// race (run this executable from a -DVELMORA_TSAN=ON build as well), and nothing merged during
// a reload is lost.

#include "TaskCacheFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// The random indices below are taken modulo these two counts, so every uid drawn names a row that
// fill() wrote.
constexpr int kTasks = 2000;
constexpr int kUsers = 20;
// The main thread waits at most kRunFor for the workers, then sets stop. It gives them
// kHangDeadline more to finish before it counts as a deadlock.
constexpr auto kRunFor = std::chrono::seconds(2);
constexpr auto kHangDeadline = std::chrono::seconds(90);

// Builds "task-<i>". fill() and every worker use it, so an index drawn at random always maps to
// the same row and node.
QString taskUid(int i)
{
    return QStringLiteral("task-%1").arg(i);
}

class TasksCacheStressTest : public TaskCacheFixture
{
protected:
    // Writes kUsers users and kTasks tasks in one transaction. A failed insert returns false from
    // the block at once, so no later rows are written.
    void fill()
    {
        // A fixed seed gives the same tree on every run.
        std::mt19937 rng(7);
        queue->inTransaction([&](Database &db) {
            for (int u = 0; u < kUsers; ++u) {
                if (!db.execute(QStringLiteral("INSERT INTO users (uid, login, title, orderInt) "
                                               "VALUES (?, ?, ?, ?)"),
                           { QStringLiteral("u%1").arg(u), QStringLiteral("user%1@x.test").arg(u),
                               QStringLiteral("User %1").arg(u), u % 4 })
                         .ok())
                    return false;
            }
            for (int i = 0; i < kTasks; ++i) {
                QVariant parent;
                // The parent index is rng() % i, which is always below i, so the loaded data holds
                // no ring. Tasks 0 to 99 stay at the top level. For example, task 150 gets a
                // parent among task-0 to task-149.
                if (i >= 100)
                    parent = taskUid(int(rng() % unsigned(i)));
                // Each customer is one of the logins written above, so user lookups by email find
                // a user.
                const QString user = QStringLiteral("user%1@x.test").arg(rng() % kUsers);
                if (!db.execute(QStringLiteral(
                                    "INSERT INTO Tasks (uid, parentUid, name, name_lc, status, "
                                    "orderNew, customerEmail, customerIsCurrentUser, "
                                    "performerIsCurrentUser, collapsed, createTime) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)"),
                         { taskUid(i), parent, QStringLiteral("name %1").arg(i),
                             QStringLiteral("name %1").arg(i), int(rng() % 9), double(rng() % 50),
                             user, int(rng() % 2), int(rng() % 2), clock.now() })
                         .ok())
                    return false;
            }
            return true;
        });
    }
};

} // namespace

TEST_F(TasksCacheStressTest, LoadMergeEditAndLookUpConcurrentlyWithoutDeadlockOrLoss)
{
    fill();
    // The tree is loaded before any thread starts, so lookups find nodes from the first step.
    // Hiding completed tasks is turned on so the hiding paths run too.
    ASSERT_TRUE(cache->downloadAllTasksFromDB());
    setHideCompleted(true);

    std::atomic<bool> stop { false };
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    // running is read and written only under doneMutex, so the two waits below see each thread's
    // exit.
    int running = 0;
    std::atomic<int> loads { 0 }, merges { 0 }, reads { 0 }, edits { 0 };

    std::vector<std::thread> threads;
    // running is raised before the thread exists, so the wait cannot see zero before a worker has
    // begun. body is copied into the thread, and the rest is captured by reference. Those locals
    // live until the join below.
    const auto spawn = [&](auto body) {
        {
            std::lock_guard lock(doneMutex);
            ++running;
        }
        // The count drops only after body returns, and notify_all wakes whichever of the two waits
        // is pending.
        threads.emplace_back([&, body] {
            body();
            std::lock_guard lock(doneMutex);
            --running;
            doneChanged.notify_all();
        });
    };

    // The first load of the main window and the reload of a day change.
    spawn([&] {
        while (!stop) {
            cache->downloadAllTasksFromDB();
            ++loads;
        }
    });

    // The sync's applier: each record written and merged inside one database block, moves
    // included (rings too: the data may hold them), the end of a run now and then.
    spawn([&] {
        std::mt19937 rng(11);
        for (int step = 0; !stop; ++step) {
            const int i = int(rng() % kTasks);
            const QString uid = taskUid(i);
            const QString name = QStringLiteral("merged %1").arg(step);
            // One step in three moves the task. A fifth of the moves go to the top level, and the
            // rest go to any task, which may be the task itself or one of its descendants.
            const bool move = rng() % 3 == 0;
            const QVariant parent = rng() % 5 == 0 ? QVariant() : QVariant(taskUid(int(rng() % kTasks)));
            // The row update and the cache merge run inside the same queue block, so no reload can
            // read the new row without the merge also reaching the cache.
            queue->sync([&](Database &db) {
                QVariantMap changes { { QStringLiteral("usn"), step }, { QStringLiteral("name"), name } };
                Result<void> r = move
                    ? db.execute(QStringLiteral("UPDATE Tasks SET name = ?, parentUid = ? WHERE uid = ?"),
                          { name, parent, uid })
                    : db.execute(QStringLiteral("UPDATE Tasks SET name = ? WHERE uid = ?"), { name, uid });
                ASSERT_TRUE(r.ok());
                // A move to the top level is sent as SDRecord::nullValue(), the same form the
                // single-thread test uses for its move to the top level.
                if (move)
                    changes.insert(QStringLiteral("parentUid"),
                        parent.isValid() ? parent : SDRecord::nullValue());
                // A uid with no row gives an invalid QVariant here, and so id 0.
                const qint64 id = db.fetchValue(QStringLiteral("select id from Tasks where uid = ?"), { uid })
                                      .valueOr(QVariant())
                                      .toLongLong();
                cache->addOrUpdate(QStringLiteral("Tasks"), id, uid, changes);
                // Every 50th step updates user u(step % 20). The login is the one fill() wrote, so
                // only the title changes and the email key stays put.
                if (step % 50 == 0)
                    cache->addOrUpdate(QStringLiteral("users"), 0, QStringLiteral("u%1").arg(step % kUsers),
                        { { QStringLiteral("login"), QStringLiteral("user%1@x.test").arg(step % kUsers) },
                            { QStringLiteral("title"), name } });
            });
            // Every 40th step ends a sync run, which is when moved nodes are attached to their new
            // parents.
            if (step % 40 == 0)
                cache->finishSyncCreateTree();
            ++merges;
        }
    });

    // Screens and counters reading.
    for (int r = 0; r < 2; ++r) {
        // There are two readers, with seeds 100 and 101. Each one mixes single-node reads with a
        // tree built from 40 random root uids.
        spawn([&, r] {
            std::mt19937 rng(100 + r);
            while (!stop) {
                const SDTaskListCellDataPtr n = cache->getUnsafeTaskData(taskUid(int(rng() % kTasks)));
                if (n) {
                    const SDTaskListCellDataItem item = n->getCellDataItem();
                    (void)item.existMessage(*cache);
                    (void)n->childrens(*cache);
                    (void)n->findAllParents();
                    (void)n->getCustomerUser(*cache);
                    if (const SDTaskListCellDataPtr other = cache->getUnsafeTaskData(taskUid(int(rng() % kTasks))))
                        (void)n->compare(*other, *cache);
                    // flatChildren runs only on nodes that have no parent.
                    if (!n->getParent())
                        (void)n->flatChildren(true, -1);
                    (void)SDTaskListCellData::findChildrensWithCompletedAndHide({}, { n });
                }
                QStringList listed;
                for (int k = 0; k < 40; ++k)
                    listed << taskUid(int(rng() % kTasks));
                const auto top = cache->getTreeFromRootItemsUids(listed, rng() % 2 == 0);
                (void)TasksCache::checkReadedInArray(top);
                ++reads;
            }
        });
    }

    // Local edits: the task record's setters, folding and status switches through the queue,
    // re-sorting, new tasks created and abandoned.
    spawn([&] {
        std::mt19937 rng(21);
        for (int step = 0; !stop; ++step) {
            const SDTaskListCellDataPtr n = cache->getUnsafeTaskData(taskUid(int(rng() % kTasks)));
            // continue still advances step, so the switch below keeps rotating.
            if (!n)
                continue;
            n->setFocus();
            n->setIsReaded(rng() % 2 == 0);
            n->setOrderNew(double(rng() % 100));
            switch (step % 4) {
            case 0: (void)n->switchColapsed(*cache); break;
            case 1: (void)n->switchStatus(*cache); break;
            case 2: n->resortChildren(*cache); break;
            // Each step gives a unique "local-<step>" uid. The task is added under n and deleted
            // at once, so the table's row count never changes.
            case 3: {
                auto fresh = std::make_shared<SDTaskListCellData>(QStringLiteral("local-%1").arg(step), 0);
                fresh->setParentUid(n->getUid());
                cache->addNewTask(fresh);
                cache->deleteTaskFromCache(fresh->getUid(), n->getUid());
                break;
            }
            }
            ++edits;
        }
    });

    const auto started = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(doneMutex);
        // This returns early only if every worker has already exited. Otherwise it returns when
        // kRunFor has passed.
        doneChanged.wait_until(lock, started + kRunFor, [&] { return running == 0; });
    }
    stop = true;
    {
        std::unique_lock lock(doneMutex);
        // If any thread is still running after the extra deadline, joining would block forever, so
        // the run ends with a message instead.
        if (!doneChanged.wait_until(lock, started + kRunFor + kHangDeadline, [&] { return running == 0; })) {
            std::fprintf(stderr, "task cache stress: %d threads still running: deadlock\n", running);
            std::abort(); // joining would hang the run
        }
    }
    for (std::thread &t : threads)
        t.join();

    // Each kind of work ran at least once, so the final check covers real interleavings.
    EXPECT_GT(loads.load(), 0);
    EXPECT_GT(merges.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(edits.load(), 0);

    // Nothing merged is lost: every node holds the name its row holds.
    cache->finishSyncCreateTree();
    // Rows are read through the queue, after all workers have joined and the last run has ended.
    const Rows rows = queue->sync([&](Database &db) {
        return db.fetchAll(QStringLiteral("select uid, name from Tasks")).valueOr({});
    });
    // Merges only update rows and local tasks are deleted at once, so the row count stays at
    // kTasks.
    ASSERT_EQ(int(rows.size()), kTasks);
    int mismatches = 0;
    // Each merge changes the row and the node in one block, so the last writer leaves both with
    // the same name. A node found missing or renamed means a merge was lost to a reload. No node
    // may also list itself among its parents, since finishSyncCreateTree must refuse rings.
    for (const Row &row : rows) {
        const SDTaskListCellDataPtr n = node(row.text(QStringLiteral("uid")));
        if (!n || n->getName() != row.text(QStringLiteral("name")))
            ++mismatches;
        else
            EXPECT_FALSE(n->findAllParents().contains(n->getUid())) << n->getUid().toStdString();
    }
    EXPECT_EQ(mismatches, 0);
    // The counts are printed to show how much work each thread type got done.
    std::printf("loads %d, merges %d, reads %d, edits %d\n", loads.load(), merges.load(),
        reads.load(), edits.load());
}
