/*
 * Tests TaskEdit, which runs RecordEdit<Task> changes against the database and the TasksCache and
 * reports an EditResult for each edit. The fixture signs in as kAuthor and installs TaskServices
 * with a TasksCacheNodeSink so task records reach the cache. reset() stores and caches the same
 * two tasks before each case. edits() builds a TaskEdit whose callback counts the syncs it asks
 * for. Tests compare the stored columns, the cached node, the outcome kind and that count;
 * SyncBetweenReadAndWrite lands a server change between a read and a write.
 */
#include "Core/Database/Database.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskServices.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

#include "support/SyncBetweenReadAndWrite.h"
#include "TaskCacheFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString kAuthor = QStringLiteral("me@x.test");
const QString kColleague = QStringLiteral("other@x.test");

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Tasks "MINE" (the user's) and "THEIRS" (someone else's, performed by the user), stored as the
// server knows them (usn 1) and cached; the task records' setters reach the cache.
class TaskEditTest : public TaskCacheFixture
{
protected:
    // The sink and observer are built before services, which takes the sink, and scoped takes
    // services; TearDown releases scoped first.
    void SetUp() override
    {
        TaskCacheFixture::SetUp();
        settings->setLogin(kAuthor);
        sink = std::make_unique<TasksCacheNodeSink>(cache.get());
        observer = std::make_unique<TaskCacheApplyObserver>(cache.get());
        TaskHooks hooks;
        // Fixes the current user to kAuthor, so MINE's customer is the user and THEIRS's customer
        // is not.
        hooks.currentUserEmail = [] { return std::optional<QString>(kAuthor); };
        services = std::make_unique<TaskServices>(clock, sink.get(), hooks);
        scoped = std::make_unique<TaskServices::Scoped>(*services);
        reset();
    }

    void TearDown() override
    {
        // Released before the base TearDown, which waits for navigator posts.
        scoped.reset();
        TaskCacheFixture::TearDown();
    }

    // Deletes every task, inserts MINE and THEIRS, marks both usn 1 and read, and reloads the
    // cache from the database so nodes match rows. It also puts the sync count back to 0.
    void reset()
    {
        exec(QStringLiteral("delete from Tasks"));
        insertTask({ .uid = text("MINE"), .orderNew = 1, .name = text("mine"), .customerEmail = kAuthor,
            .performerEmail = kAuthor });
        insertTask({ .uid = text("THEIRS"), .orderNew = 2, .customerIsCurrentUser = false,
            .performerIsCurrentUser = true, .name = text("theirs"), .customerEmail = kColleague,
            .performerEmail = kAuthor });
        exec(QStringLiteral("update Tasks set usn = 1, isReaded = 1"));
        ASSERT_TRUE(cache->downloadAllTasksFromDB());
        syncs = 0;
    }

    TaskEdit edits()
    {
        // A new TaskEdit for each call. Its callback counts the syncs the edit asks for.
        return TaskEdit(*queue, *cache, [this] { ++syncs; });
    }

    QVariant column(const QString &uid, const QString &name)
    {
        // The column name is spliced straight into the SQL, so callers pass only fixed column
        // names.
        return value(QStringLiteral("select %1 from Tasks where uid = ?").arg(name), { uid });
    }

    static RecordEdit<Task>::Check authorOnly()
    {
        // Refuses with a localized message unless canEdit() holds. The Refused case expects that
        // message to be non-empty.
        return [](const Task &t) -> std::optional<QString> {
            if (t.canEdit())
                return std::nullopt;
            return SDLoc::STR_TASKLIST_ONLY_AUTHOR_RENAMES();
        };
    }

    static RecordEdit<Task> rename(const QString &uid, const QString &name)
    {
        // Sets only the name. name is captured by value, so it outlives this call.
        return RecordEdit<Task>(uid, authorOnly(), [name](Task &t) { t.setName(name); });
    }

    std::unique_ptr<TasksCacheNodeSink> sink;
    std::unique_ptr<TaskCacheApplyObserver> observer;
    std::unique_ptr<TaskServices> services;
    std::unique_ptr<TaskServices::Scoped> scoped;
    int syncs = 0;
};

} // namespace

TEST_F(TaskEditTest, EachOutcomeStoresWhatItSaysAndTheNodeFollowsOnlyAStoredEdit)
{
    using Kind = EditOutcome::Kind;
    struct Case
    {
        const char *name;
        std::function<RecordEdit<Task>()> edit;
        Kind kind;
        bool message;
        const char *storedName; // of the edited task afterwards ("MINE" unless it says)
        const char *nodeName;
        int syncs;
    };
    // Only a Written rename changes the stored name and the node and asks for one sync. The Failed
    // case writes THEIRS before failing, and THEIRS keeping its name shows that write was rolled
    // back.
    const Case cases[] = {
        { "the author renames", [] { return rename(text("MINE"), text("renamed")); }, Kind::Written,
            false, "renamed", "renamed", 1 },
        { "the same name again", [] { return rename(text("MINE"), text("mine")); }, Kind::Unchanged,
            false, "mine", "mine", 0 },
        { "someone else's task", [] { return rename(text("THEIRS"), text("renamed")); }, Kind::Refused,
            true, "mine", "mine", 0 },
        { "a task deleted meanwhile", [] { return rename(text("GONE"), text("renamed")); }, Kind::Gone,
            true, "mine", "mine", 0 },
        { "a change that fails after writing another task",
            [] {
                return RecordEdit<Task>(text("MINE"), authorOnly(),
                    [](Task &t, Database &db) -> Result<void> {
                        t.setName(text("renamed"));
                        if (Result<void> r = db.execute(
                                text("update Tasks set name = 'touched' where uid = 'THEIRS'"));
                            !r.ok())
                            return r;
                        return Error::database(text("disk full"));
                    });
            },
            Kind::Failed, true, "mine", "mine", 0 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        reset();
        const EditResult<Task> result = edits().run(row.edit());
        EXPECT_EQ(result.kind, row.kind);
        EXPECT_EQ(!result.message.isEmpty(), row.message) << result.message.toStdString();
        EXPECT_EQ(column(text("MINE"), text("name")).toString(), text(row.storedName));
        EXPECT_EQ(node(text("MINE"))->getName(), text(row.nodeName));
        EXPECT_EQ(column(text("THEIRS"), text("name")).toString(), text("theirs")) << "rolled back";
        EXPECT_EQ(syncs, row.syncs);
        // What the screen shows next is what is stored.
        EXPECT_EQ(result.stored.has_value(), row.kind != Kind::Gone && row.kind != Kind::Failed);
    }
}

// Only what the edit changed is written: the project trigger, which recomputes a task's
// "existProjectInBase" whenever "projectUid" is written, never fires for a rename.
TEST_F(TaskEditTest, OnlyTheChangedColumnsAreWritten)
{
    exec(text("update Tasks set projectUid = 'NO-SUCH-PROJECT' where uid = 'MINE'"));
    // A mark the trigger would take back at once, were "projectUid" written again.
    exec(text("update Tasks set existProjectInBase = 1 where uid = 'MINE'"));
    const EditResult<Task> result = edits().run(rename(text("MINE"), text("Renamed")));
    ASSERT_EQ(result.kind, EditOutcome::Kind::Written);
    QStringList columns = result.columns;
    columns.sort();
    // After reset had set usn 1, the rename touches only these four columns and leaves nameUsn 1
    // and usn 0; projectUid is not among them.
    EXPECT_EQ(columns, (QStringList { "name", "nameUsn", "name_lc", "usn" }));
    EXPECT_EQ(column(text("MINE"), text("existProjectInBase")).toInt(), 1);
    EXPECT_EQ(column(text("MINE"), text("nameUsn")).toInt(), 1);
    EXPECT_EQ(column(text("MINE"), text("usn")).toInt(), 0);
}

// The harness plays the race for real: a sync stores a server change to the same task between
// a read and a write. Read in one block and written whole in another, the task loses the
// server's change; as one edit it keeps both.
TEST_F(TaskEditTest, AServerChangeBetweenReadAndWriteIsKept)
{
    struct Case
    {
        const char *name;
        std::function<void()> edit;
        bool serverChangeKept;
    };
    const Case cases[] = {
        { "read, then written whole in a later block",
            [this] {
                std::optional<Task> task = Task::fetchOneWithUid(*queue, text("MINE"));
                ASSERT_TRUE(task);
                task->setName(text("typed here"));
                ASSERT_TRUE(task->updateInDB(*queue));
            },
            false },
        { "one edit", [this] { edits().run(rename(text("MINE"), text("typed here"))); }, true },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        reset();
        // Armed before the edit runs, so the server change can land between the read and the
        // following write.
        SyncBetweenReadAndWrite sync(*queue, observer.get());
        // The test's own thread reads and writes here.
        sync.arm(1, sync.taskChange(text("MINE"), { SyncBetweenReadAndWrite::taskComment(text("from the server")) }),
            SyncBetweenReadAndWrite::Blocks::Any);
        row.edit();
        // Fails the case if the server change never landed, so no case can pass without the race
        // having happened.
        ASSERT_TRUE(sync.landIfPending());
        EXPECT_EQ(column(text("MINE"), text("name")).toString(), text("typed here"));
        EXPECT_EQ(column(text("MINE"), text("comment")).toString() == text("from the server"),
            row.serverChangeKept);
    }
}

TEST_F(TaskEditTest, ABatchIsOneTransaction)
{
    using Kind = EditOutcome::Kind;
    // A refused and a missing task leave the others to be stored.
    std::vector<EditResult<Task>> results = edits().runAll({ rename(text("MINE"), text("renamed")),
        rename(text("THEIRS"), text("renamed")), rename(text("GONE"), text("renamed")) });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].kind, Kind::Written);
    EXPECT_EQ(results[1].kind, Kind::Refused);
    EXPECT_EQ(results[2].kind, Kind::Gone);
    EXPECT_EQ(column(text("MINE"), text("name")).toString(), text("renamed"));
    EXPECT_EQ(syncs, 1);

    // A database failure of one stores none, and no node shows any of them.
    reset();
    // anybody() lets the check pass on THEIRS, so the failure comes from the change itself.
    const RecordEdit<Task> failing(text("THEIRS"), RecordEdit<Task>::anybody(),
        [](Task &t, Database &) -> Result<void> {
            t.setIsFocused(true);
            return Error::database(text("disk full"));
        });
    results = edits().runAll({ rename(text("MINE"), text("renamed")), failing });
    for (const EditResult<Task> &r : results)
        EXPECT_EQ(r.kind, Kind::Failed);
    EXPECT_EQ(column(text("MINE"), text("name")).toString(), text("mine"));
    EXPECT_EQ(node(text("MINE"))->getName(), text("mine"));
    // setIsFocused ran on the Task record, but the failed batch left the cached node unfocused.
    EXPECT_FALSE(node(text("THEIRS"))->getIsFocused());
    EXPECT_EQ(syncs, 0);
}
