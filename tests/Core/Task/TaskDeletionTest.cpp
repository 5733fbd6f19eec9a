/*
 * Exercises Task::removeTaskAndOtherData, which deletes the listed tasks and everything below them
 * together with their links, messages, files and cached list nodes. Each test seeds rows through
 * the shared TaskTest helpers, calls the remove wrapper with the fixture's queue and folder, and
 * then checks four things: the tables, the removal-record tables, the files on disk, and the
 * recording sink and hooks. The cases cover subtrees that exist only in the database, parent rings
 * with repeated uids, ownership and drafts, files still shown elsewhere, a rolled-back failure,
 * and uids bound as statement values.
 */
#include "Core/Task/Task.h"

#include "Core/Records/LogCapture.h"
#include "TaskTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The uid contains quotes and an OR clause. If it were spliced into statement text instead of
// bound as a value, the statement would match rows other than the named ones.
const QString kInjection = QStringLiteral("X' OR '1'='1");

class TaskDeletionTest : public TaskTest
{
protected:
    // Passing needUpdate true (the default) leads, in these tests, to one updateAll call and one
    // sync request carrying false. Passing false leads to neither.
    bool remove(const QStringList &uids, bool needUpdate = true)
    {
        return Task::removeTaskAndOtherData(*queue, *folder, uids, needUpdate);
    }
    // The message row is inserted directly with SQL, not through the model. A temp message gets
    // isTempEntity 1, which matches a draft task.
    void message(const QString &uid, const QString &taskUid, bool temp = false)
    {
        exec(QStringLiteral(
                 "insert into TaskMessages (uid, taskUid, creatorEmail, createDate, isTempEntity) "
                 "values (?, ?, ?, ?, ?)"),
            { uid, taskUid, kMe, utc(2024, 1, 1), temp ? 1 : 0 });
    }
    // The uids are sorted so that the expectations do not depend on the order in which the
    // database returns rows.
    QStringList uids(const QString &table)
    {
        QStringList out = strings(QStringLiteral("select uid from ") + table);
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(TaskDeletionTest, ASubtreeTheCacheNeverLoadedIsDeletedWithItsRoot)
{
    // ROOT is cached without children; its three levels live only in the database.
    store(task(QStringLiteral("ROOT")));
    // The tree is ROOT, two children, four grandchildren and four great-grandchildren, all owned
    // by the user.
    for (const QString &child : { QStringLiteral("C1"), QStringLiteral("C2") }) {
        store(task(child, QStringLiteral("ROOT")));
        for (int i = 1; i <= 2; ++i) {
            const QString grandchild = child + QStringLiteral("-G") + QString::number(i);
            store(task(grandchild, child));
            store(task(grandchild + QStringLiteral("-X"), grandchild));
        }
    }
    store(task(QStringLiteral("KEEP")));
    // Only ROOT and one deep node are cached, so the walk has to find the children through the
    // database rather than the cache.
    sink.cache(QStringLiteral("ROOT"));
    sink.cache(QStringLiteral("C1-G1-X")); // a stale node the cache holds apart from its parent

    ASSERT_TRUE(remove({ QStringLiteral("ROOT") }));
    EXPECT_EQ(uids(QStringLiteral("Tasks")), QStringList { QStringLiteral("KEEP") });
    // There are eleven rows: 1 root + 2 children + 4 grandchildren + 4 great-grandchildren, each
    // recorded once.
    EXPECT_EQ(count(QStringLiteral("TaskRem")), 11);
    EXPECT_TRUE(sink.cached.isEmpty()) << "every deleted task left the cache";
    // The default needUpdate gives exactly one updateAll call and one sync request with false.
    EXPECT_EQ(hooks.updateAllCalls, 1);
    EXPECT_EQ(hooks.syncRequests, std::vector<bool> { false });
}

TEST_F(TaskDeletionTest, ParentLinksInARingEndTheWalkAndTheRingGoesWhole)
{
    // R1 -> R2 -> R3 -> R1, with a child hanging off R3 and a listed uid given twice.
    store(task(QStringLiteral("R1"), QStringLiteral("R3")));
    store(task(QStringLiteral("R2"), QStringLiteral("R1")));
    store(task(QStringLiteral("R3"), QStringLiteral("R2")));
    store(task(QStringLiteral("R3-C"), QStringLiteral("R3")));
    store(task(QStringLiteral("KEEP")));

    // R2 is listed twice. The walk goes R2, then R3, then R1 and R3-C, and then reaches R2 again,
    // where it stops. The result is four removal rows with no duplicates.
    ASSERT_TRUE(remove({ QStringLiteral("R2"), QStringLiteral("R2") }, false));
    EXPECT_EQ(uids(QStringLiteral("Tasks")), QStringList { QStringLiteral("KEEP") });
    EXPECT_EQ(uids(QStringLiteral("TaskRem")), (QStringList { "R1", "R2", "R3", "R3-C" }));
}

TEST_F(TaskDeletionTest, OnlyTheUsersOwnTasksLeaveTheDatabase)
{
    store(task(QStringLiteral("A")));
    store(task(QStringLiteral("A1"), QStringLiteral("A")));
    store(task(QStringLiteral("B")));
    store(task(QStringLiteral("B1"), QStringLiteral("B")));
    // FOREIGN belongs to kOther. Its attachment and message must survive even though it is listed.
    store(task(QStringLiteral("FOREIGN"), std::nullopt, 0, kOther));
    attach(QStringLiteral("FOREIGN"), QStringLiteral("FF"), QStringLiteral("f.txt"));
    message(QStringLiteral("FM"), QStringLiteral("FOREIGN"));
    // TEMP is a draft, so it is deleted without a removal row, and its temp message TM goes
    // without a TaskMessageRem row.
    Task temp = task(QStringLiteral("TEMP"));
    temp.setIsTempEntity(true);
    store(temp);
    message(QStringLiteral("TM"), QStringLiteral("TEMP"), true);
    message(QStringLiteral("M1"), QStringLiteral("A1"));
    sink.cache(QStringLiteral("FOREIGN"));

    // B takes its child B1 with it. A1 goes, but its parent A stays. needUpdate is false here.
    ASSERT_TRUE(remove({ QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("FOREIGN"),
                           QStringLiteral("TEMP") },
        false));
    EXPECT_EQ(uids(QStringLiteral("Tasks")), (QStringList { "A", "FOREIGN" }));
    EXPECT_EQ(uids(QStringLiteral("TaskRem")), (QStringList { "A1", "B", "B1" }))
        << "no removal row for a draft";
    // FM survives with FOREIGN. M1 goes with A1 and is recorded for the server.
    EXPECT_EQ(uids(QStringLiteral("TaskMessages")), QStringList { "FM" });
    EXPECT_EQ(uids(QStringLiteral("TaskMessageRem")), QStringList { "M1" });
    // FF is the only file left, and it is still on disk.
    EXPECT_EQ(count(QStringLiteral("files")), 1);
    EXPECT_TRUE(fileOnDisk(QStringLiteral("FF"), QStringLiteral("f.txt")));
    EXPECT_TRUE(sink.cached.contains(QStringLiteral("FOREIGN")))
        << "someone else's task stays in the database, so it stays in the lists";
    // With needUpdate false, neither hook fires.
    EXPECT_EQ(hooks.updateAllCalls, 0);
    EXPECT_TRUE(hooks.syncRequests.empty());
}

// A colleague's subtask of the user's own task stays in the database; it stays in the lists as
// well, lifted to the top level as the next launch shows it, while the user's own task below
// it goes with the rest.
TEST_F(TaskDeletionTest, AColleaguesSubtaskStaysInTheListsAtTheTopLevel)
{
    store(task(QStringLiteral("MINE")));
    store(task(QStringLiteral("THEIRS"), QStringLiteral("MINE"), 0, kOther));
    store(task(QStringLiteral("MINE-BELOW"), QStringLiteral("THEIRS")));
    sink.cache(QStringLiteral("MINE"));
    // The cache mirrors the three-level chain, with THEIRS under MINE and MINE-BELOW under THEIRS.
    sink.cache(QStringLiteral("THEIRS"), QStringLiteral("MINE"));
    sink.cache(QStringLiteral("MINE-BELOW"), QStringLiteral("THEIRS"));

    ASSERT_TRUE(remove({ QStringLiteral("MINE") }, false));
    EXPECT_EQ(uids(QStringLiteral("Tasks")), QStringList { QStringLiteral("THEIRS") });
    // MINE-BELOW is the user's own task, so it leaves the cache even though its parent stays.
    EXPECT_EQ(sink.cached, QSet<QString> { QStringLiteral("THEIRS") });
    // Removing MINE's node lifts THEIRS: nothing else is asked of its node.
    EXPECT_TRUE(sink.opsFor(QStringLiteral("THEIRS")).isEmpty());
    // An empty parent means THEIRS now sits at the top level.
    EXPECT_EQ(sink.parentOf(QStringLiteral("THEIRS")), QString());
    EXPECT_TRUE(sink.children.value(QStringLiteral("MINE")).isEmpty());
}

TEST_F(TaskDeletionTest, FilesGoWithTheirTasksUnlessSomethingElseStillShowsThem)
{
    store(task(QStringLiteral("T1")));
    store(task(QStringLiteral("T2")));
    store(task(QStringLiteral("SURVIVOR")));
    // BOTH is linked only to tasks that are being removed, so it should leave the database and the
    // disk.
    attach(QStringLiteral("T1"), QStringLiteral("BOTH"), QStringLiteral("both.pdf"));
    attach(QStringLiteral("T2"), QStringLiteral("BOTH"), QStringLiteral("both.pdf"));
    // SHARED is also linked to SURVIVOR, so only T1's link to it goes.
    attach(QStringLiteral("T1"), QStringLiteral("SHARED"), QStringLiteral("shared.png"));
    attach(QStringLiteral("SURVIVOR"), QStringLiteral("SHARED"), QStringLiteral("shared.png"));
    attach(QStringLiteral("T2"), QStringLiteral("CARDFILE"), QStringLiteral("card.doc"));
    // CARDFILE is also used by a card, so its file row and disk copy stay while T2's link to it is
    // recorded as removed.
    exec(QStringLiteral("insert into CardFiles (uid, cardUid, fileUid, creatorEmail, fileName) "
                        "values ('CF', 'CARD', 'CARDFILE', ?, 'card.doc')"),
        { kMe });
    attach(QStringLiteral("T2"), QStringLiteral("DRAFT"), QStringLiteral("draft.txt"), true,
        QString(), true);
    // A file deleted earlier and not yet confirmed by the server stays pending, once.
    exec(QStringLiteral("insert into FileRem (uid) values ('BOTH')"));

    ASSERT_TRUE(remove({ QStringLiteral("T1"), QStringLiteral("T2") }));
    // DRAFT is gone from the files table, and BOTH is gone too, although it is still listed in
    // FileRem.
    EXPECT_EQ(uids(QStringLiteral("files")), (QStringList { "CARDFILE", "SHARED" }));
    // The pre-existing FileRem row for BOTH is not duplicated.
    EXPECT_EQ(uids(QStringLiteral("FileRem")), QStringList { "BOTH" });
    EXPECT_EQ(uids(QStringLiteral("TaskFiles")), QStringList { "L-SURVIVOR-SHARED" });
    // Link uids follow the attach helper's "L-task-file" form. No removal row appears for the
    // draft link.
    EXPECT_EQ(uids(QStringLiteral("TaskFileRem")),
        (QStringList { "L-T1-BOTH", "L-T1-SHARED", "L-T2-BOTH", "L-T2-CARDFILE" }));
    EXPECT_FALSE(fileOnDisk(QStringLiteral("BOTH"), QStringLiteral("both.pdf")));
    // Both fileOnDisk variants are checked for BOTH and for F below.
    EXPECT_FALSE(fileOnDisk(QStringLiteral("BOTH"), QStringLiteral("both.pdf"), true));
    EXPECT_FALSE(fileOnDisk(QStringLiteral("DRAFT"), QStringLiteral("draft.txt")));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("SHARED"), QStringLiteral("shared.png")));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("CARDFILE"), QStringLiteral("card.doc")));
}

TEST_F(TaskDeletionTest, AFailureLeavesDatabaseAndFilesUntouched)
{
    store(task(QStringLiteral("P")));
    store(task(QStringLiteral("C"), QStringLiteral("P")));
    attach(QStringLiteral("C"), QStringLiteral("F"), QStringLiteral("f.bin"));
    message(QStringLiteral("M"), QStringLiteral("C"));
    // The trigger aborts any delete of P, so the whole removal has to fail after its children's
    // rows were touched.
    exec(QStringLiteral(
        "create trigger test_refuse_delete before delete on Tasks when old.uid = 'P' "
        "begin select raise(abort, 'refused by test'); end"));
    sink.cache(QStringLiteral("P"));
    sink.cache(QStringLiteral("C"), QStringLiteral("P"));
    LogCapture log;

    // A false result must leave the cache alone as well, so cached nodes are only removed after
    // the database work succeeds.
    EXPECT_FALSE(remove({ QStringLiteral("P") }));
    EXPECT_TRUE(sink.cached.contains(QStringLiteral("P"))) << "a failed deletion hides nothing";
    EXPECT_TRUE(sink.cached.contains(QStringLiteral("C")));
    EXPECT_EQ(count(QStringLiteral("Tasks")), 2);
    EXPECT_EQ(count(QStringLiteral("TaskFiles")), 1);
    EXPECT_EQ(count(QStringLiteral("files")), 1);
    EXPECT_EQ(count(QStringLiteral("TaskMessages")), 1);
    // No removal records are left behind, which shows that the record inserts were rolled back
    // with the deletes.
    for (const char *rem : { "TaskRem", "TaskFileRem", "FileRem", "TaskMessageRem" })
        EXPECT_EQ(count(QLatin1String(rem)), 0) << rem;
    EXPECT_TRUE(fileOnDisk(QStringLiteral("F"), QStringLiteral("f.bin")));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("F"), QStringLiteral("f.bin"), true));
    // The failure is logged exactly once at error level.
    ASSERT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_TRUE(log.messages(Log::Level::Error)
                    .front()
                    .contains(QStringLiteral("failed remove task with error = ")));
    EXPECT_EQ(hooks.updateAllCalls, 0);
    EXPECT_TRUE(hooks.syncRequests.empty());
}

TEST_F(TaskDeletionTest, UidsReachTheStatementsAsValues)
{
    store(task(kInjection));
    // CHILD hangs under the quoted uid, so the walk also has to bind that uid when it looks up
    // children.
    store(task(QStringLiteral("CHILD"), kInjection));
    store(task(QStringLiteral("OTHER")));
    ASSERT_TRUE(remove({ kInjection }));
    EXPECT_EQ(uids(QStringLiteral("Tasks")), QStringList { "OTHER" });
    // Only the named task and its child are recorded. OTHER is untouched.
    EXPECT_EQ(uids(QStringLiteral("TaskRem")), (QStringList { "CHILD", kInjection }));
    // The empty call returns true and adds no second updateAll call to the one from the previous
    // removal.
    EXPECT_TRUE(remove({}));
    EXPECT_EQ(hooks.updateAllCalls, 1) << "an empty list does nothing";
}
