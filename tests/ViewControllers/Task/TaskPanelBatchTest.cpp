/*
 * Checks batch edits made on the task panel's multi-selection against the stored rows and the
 * in-memory nodes. Before each test, four tasks are inserted, the cache is loaded, the panel logic
 * is built and all four are opened as one selection. A batch call queues its work, and idle()
 * waits for it. Results are read per column with of or column and per node with node, and what the
 * panel reported is read from seen (toasts, errors, opened selections, sounds, hides).
 */
#include "TaskPanelFixture.h"

#include "Core/Localization/SDLoc.h"

namespace velmora::test {
namespace {

// A selection of two own tasks ("a", "b"), one a colleague gave the user ("mine", the user
// performs it) and one of a colleague the user only sees ("theirs").
class TaskPanelBatch : public TaskPanelFixture
{
protected:
    void SetUp() override
    {
        TaskPanelFixture::SetUp();
        // "a" starts focused. "b" is in work (status 4) with 10 already in time, and its
        // inWorkTime lies 90 seconds before the clock the status test sets.
        insertTask(QStringLiteral("a"), { { QStringLiteral("isFocused"), 1 } });
        insertTask(QStringLiteral("b"), { { QStringLiteral("status"), 4 },
                                            { QStringLiteral("inWorkTime"), utcAt(2024, 3, 5, 11, 58, 30) },
                                            { QStringLiteral("time"), 10 } });
        insertForeignTask(QStringLiteral("mine"));
        // "mine" keeps the foreign defaults. "theirs" overrides the performer, so the user neither
        // authors nor performs it.
        insertForeignTask(QStringLiteral("theirs"), { { QStringLiteral("performerEmail"), QStringLiteral("third@x.test") },
                                                        { QStringLiteral("performerIsCurrentUser"), 0 } });
        loadCache();
        makeLogic();
        open(all());
        EXPECT_TRUE(idle());
    }

    static QStringList all()
    {
        return { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("mine"), QStringLiteral("theirs") };
    }

    // Reads a column as text, so numbers compare as strings such as "1", and NULL reads as empty.
    QString of(const QString &uid, const char *name) { return column(uid, QString::fromLatin1(name)).toString(); }

    // Every batch ends the selection: the lists reload, a sync is asked for, "openTasks" with no
    // object clears the panel.
    void expectEnding()
    {
        EXPECT_EQ(active()->mode(), TaskPanelLogic::Mode::none);
        ASSERT_FALSE(seen.opened.empty());
        EXPECT_TRUE(seen.opened.back().empty());
        EXPECT_GE(seen.taskListUpdates, 1);
        EXPECT_GE(syncRequests.load(), 1);
    }
};

TEST_F(TaskPanelBatch, TheRowOfASelectionWithOtherAuthorsHasStatusDateAndFocus)
{
    QStringList kinds;
    for (const TagsItemsTaskMVCPtr &item : active()->tagsItems())
        kinds << item->defaultTitle();
    EXPECT_EQ(kinds, (QStringList { SDLoc::STR_STATUS(), SDLoc::STR_TASK_SELECT_DATE(), SDLoc::STR_FOCUS() }));
    for (const TagsItemsTaskMVCPtr &item : active()->tagsItems())
        EXPECT_FALSE(item->boldFont);
}

TEST_F(TaskPanelBatch, MarkerChangesOnlyTheUsersOwnTasksAndSaysWhatItLeft)
{
    // "a" and "b" are own tasks and change. "mine" and "theirs" keep "default", and the toast
    // counts the two that were left.
    active()->batchMarker(QStringLiteral("red"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(of(QStringLiteral("a"), "markerUid"), QStringLiteral("red"));
    EXPECT_EQ(of(QStringLiteral("b"), "markerUid"), QStringLiteral("red"));
    EXPECT_EQ(of(QStringLiteral("mine"), "markerUid"), QStringLiteral("default"));
    EXPECT_EQ(of(QStringLiteral("theirs"), "markerUid"), QStringLiteral("default"));
    // The marker's counter is raised to 1 while the row's usn stays 0.
    EXPECT_EQ(of(QStringLiteral("a"), "markerUidUsn"), QStringLiteral("1"));
    // Read already: the read mark and its counter stay as they were.
    EXPECT_EQ(of(QStringLiteral("a"), "isReadedUsn"), QStringLiteral("0"));
    EXPECT_EQ(of(QStringLiteral("a"), "usn"), QStringLiteral("0"));
    EXPECT_EQ(node(QStringLiteral("a"))->getMarkerUid(), QStringLiteral("red"));
    EXPECT_EQ(node(QStringLiteral("mine"))->getMarkerUid(), QStringLiteral("default"));
    QString leftTwo = SDLoc::STR_TASKPANEL_SOME_LEFT_UNCHANGED();
    // The %@ placeholder is filled with the count, and the check below ties the English text to
    // its ": 2" ending.
    leftTwo.replace(QStringLiteral("%@"), QStringLiteral("2"));
    EXPECT_EQ(seen.toasts, QStringList { leftTwo });
    EXPECT_TRUE(leftTwo.endsWith(QStringLiteral(": 2")));
    expectEnding();
}

// A batch raises the counter of each field it changes, as the record's setters do (marking an
// unread task read raises the focus counter too), and leaves a task that already holds the
// value alone: no counter raised, not sent again.
TEST_F(TaskPanelBatch, ABatchRaisesTheCountersOfWhatItChangesOnly)
{
    struct Case
    {
        const char *name;
        std::function<void(TaskPanelLogic &)> act;
        const char *column;
        QString value;
    };
    const Case cases[] = {
        { "marker", [](TaskPanelLogic &l) { l.batchMarker(QStringLiteral("red")); }, "markerUid",
            QStringLiteral("red") },
        { "project", [](TaskPanelLogic &l) { l.batchProject(QStringLiteral("p1")); }, "projectUid",
            QStringLiteral("p1") },
        { "tags", [](TaskPanelLogic &l) { l.batchTags({ QStringLiteral("T1") }); }, "tagUidsStr",
            QStringLiteral("T1") },
        { "members", [](TaskPanelLogic &l) { l.batchSharedAccess({ QStringLiteral("other@x.test") }); },
            "sharedAccess", QStringLiteral("other@x.test") },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString field = QString::fromLatin1(row.column);
        // "a" unread on both sides; "b" read and holding the value already.
        exec(QStringLiteral("update Tasks set %1 = NULL, %1Usn = 0, isReaded = 0, isReadedUsn = 0, "
                            "isFocusedUsn = 0, isPerformerReaded = 0, isPerformerReadedUsn = 0, "
                            "usn = 1 where uid = 'a'")
                 .arg(field));
        exec(QStringLiteral("update Tasks set %1 = ?, %1Usn = 0, isReaded = 1, isReadedUsn = 0, "
                            "isFocusedUsn = 0, isPerformerReaded = 1, isPerformerReadedUsn = 0, "
                            "usn = 1 where uid = 'b'")
                 .arg(field),
            { row.value });
        // Reopened for each case, so the selection is built from the rows just rewritten.
        open(all());
        ASSERT_TRUE(idle());
        row.act(*active());
        ASSERT_TRUE(idle());
        const QString counter = field + QStringLiteral("Usn");
        EXPECT_EQ(column(QStringLiteral("a"), field).toString(), row.value);
        EXPECT_EQ(column(QStringLiteral("a"), counter).toInt(), 1);
        EXPECT_EQ(of(QStringLiteral("a"), "isReaded"), QStringLiteral("1"));
        EXPECT_EQ(of(QStringLiteral("a"), "isReadedUsn"), QStringLiteral("1"));
        EXPECT_EQ(of(QStringLiteral("a"), "isFocusedUsn"), QStringLiteral("1"));
        EXPECT_EQ(of(QStringLiteral("a"), "isPerformerReaded"), QStringLiteral("1"));
        EXPECT_EQ(of(QStringLiteral("a"), "isPerformerReadedUsn"), QStringLiteral("1"));
        // "a" changed, so its usn drops from 1 to 0. "b" already held everything and keeps 1.
        EXPECT_EQ(of(QStringLiteral("a"), "usn"), QStringLiteral("0"));
        EXPECT_TRUE(node(QStringLiteral("a"))->getIsReaded());
        for (const char *name : { "isReadedUsn", "isFocusedUsn", "isPerformerReadedUsn" })
            EXPECT_EQ(of(QStringLiteral("b"), name), QStringLiteral("0")) << name;
        EXPECT_EQ(column(QStringLiteral("b"), counter).toInt(), 0);
        EXPECT_EQ(of(QStringLiteral("b"), "usn"), QStringLiteral("1")) << "nothing to send";
    }
}

// The right is judged on each task as stored when the batch runs, not as the selection showed
// it: a task a sync made the user's own is changed, one that stopped being the user's is not.
TEST_F(TaskPanelBatch, TheRightIsJudgedOnTheTasksAsStoredWhenTheBatchRuns)
{
    // Made after the selection was opened, so the selection still shows the old authors.
    exec(QStringLiteral("update Tasks set customerIsCurrentUser = 1 where uid = 'theirs'"));
    exec(QStringLiteral("update Tasks set customerIsCurrentUser = 0 where uid = 'a'"));
    active()->batchMarker(QStringLiteral("red"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(of(QStringLiteral("theirs"), "markerUid"), QStringLiteral("red"));
    EXPECT_EQ(of(QStringLiteral("b"), "markerUid"), QStringLiteral("red"));
    EXPECT_EQ(of(QStringLiteral("a"), "markerUid"), QStringLiteral("default"));
    EXPECT_EQ(of(QStringLiteral("mine"), "markerUid"), QStringLiteral("default"));
}

TEST_F(TaskPanelBatch, StatusSkipsTasksThatDoNotOfferIt)
{
    // Set 90 seconds after the inWorkTime "b" was given in SetUp.
    clock.setNow(utcAt(2024, 3, 5, 12, 0, 0));
    active()->batchStatus(TASK_STATUS::COMPLETED);
    ASSERT_TRUE(idle());
    // COMPLETED is stored as 1.
    EXPECT_EQ(of(QStringLiteral("a"), "status"), QStringLiteral("1"));
    EXPECT_EQ(of(QStringLiteral("b"), "status"), QStringLiteral("1"));
    // The performer is offered ready, not completed; an onlooker nothing.
    EXPECT_EQ(of(QStringLiteral("mine"), "status"), QStringLiteral("0"));
    EXPECT_EQ(of(QStringLiteral("theirs"), "status"), QStringLiteral("0"));
    // The period in work counts: 90 seconds onto its 10.
    EXPECT_EQ(of(QStringLiteral("b"), "time"), QStringLiteral("100"));
    EXPECT_TRUE(column(QStringLiteral("b"), QStringLiteral("inWorkTime")).isNull());
    EXPECT_FALSE(column(QStringLiteral("a"), QStringLiteral("completeTime")).isNull());
    // playDone is counted once for the whole batch, not once per task.
    EXPECT_EQ(seen.playDone, 1);
    EXPECT_EQ(node(QStringLiteral("a"))->getStatus(), 1);
    expectEnding();
}

// A batch "Completed" or "Cancelled" ends an occurrence of a repeating task as the list's own
// status action does: the finished one is kept and the task moves on to its next term.
TEST_F(TaskPanelBatch, FinishingARepeatingTaskMakesItsNextOccurrence)
{
    struct Case
    {
        const char *name;
        TASK_STATUS status;
        bool nextOccurrence;
    };
    const Case cases[] = {
        { "completed", TASK_STATUS::COMPLETED, true },
        { "cancelled", TASK_STATUS::CANCELLED, true },
        { "in work", TASK_STATUS::IN_WORK, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Removes the occurrences made by the previous case and "daily" itself, so each case
        // starts from one fresh repeating task.
        exec(QStringLiteral("delete from Tasks where uid not in ('a', 'b', 'mine', 'theirs')"));
        exec(QStringLiteral("delete from Tasks where uid = 'daily'"));
        // A daily series (seriesType 1, seriesAfterCount 1) with a one-hour term, opened together
        // with "a".
        insertTask(QStringLiteral("daily"),
            { { QStringLiteral("seriesType"), 1 }, { QStringLiteral("seriesAfterCount"), 1 },
                { QStringLiteral("termBegin"), utcAt(2024, 3, 5, 9) },
                { QStringLiteral("termEnd"), utcAt(2024, 3, 5, 10) } });
        loadCache();
        open({ QStringLiteral("daily"), QStringLiteral("a") });
        ASSERT_TRUE(idle());
        active()->batchStatus(row.status);
        ASSERT_TRUE(idle());
        // Counts the rows outside the five known uids, which is where a kept finished occurrence
        // would be.
        const int kept = value(QStringLiteral("select count(*) from Tasks where uid not in "
                                              "('a', 'b', 'mine', 'theirs', 'daily')"))
                             .toInt();
        EXPECT_EQ(kept, row.nextOccurrence ? 1 : 0);
        if (row.nextOccurrence) {
            EXPECT_EQ(of(QStringLiteral("daily"), "status"), QStringLiteral("0")) << "starts again";
            EXPECT_EQ(column(QStringLiteral("daily"), QStringLiteral("termBegin")).toDateTime().date(),
                QDate(2024, 3, 6));
            // The kept copy carries the chosen status, while "daily" itself goes back to 0 with
            // its term one day on.
            EXPECT_EQ(value(QStringLiteral("select status from Tasks where uid not in "
                                           "('a', 'b', 'mine', 'theirs', 'daily')"))
                          .toInt(),
                taskStatusRaw(row.status));
        } else {
            EXPECT_EQ(of(QStringLiteral("daily"), "status"), QString::number(taskStatusRaw(row.status)));
        }
        EXPECT_EQ(of(QStringLiteral("a"), "status"), QString::number(taskStatusRaw(row.status)));
    }
}

TEST_F(TaskPanelBatch, StatusReadyReachesTheTaskThePerformerMayFinish)
{
    active()->batchStatus(TASK_STATUS::READY);
    ASSERT_TRUE(idle());
    // READY is stored as 5. It reaches "mine", while own task "a" keeps 0.
    EXPECT_EQ(of(QStringLiteral("mine"), "status"), QStringLiteral("5"));
    EXPECT_EQ(of(QStringLiteral("a"), "status"), QStringLiteral("0"));
    EXPECT_EQ(seen.playDone, 1);
}

TEST_F(TaskPanelBatch, FocusFlipsEachTaskOnItsOwn)
{
    active()->batchFocus();
    ASSERT_TRUE(idle());
    // "a" was focused and turns off. The other three turn on, "theirs" included.
    EXPECT_EQ(of(QStringLiteral("a"), "isFocused"), QStringLiteral("0"));
    EXPECT_EQ(of(QStringLiteral("b"), "isFocused"), QStringLiteral("1"));
    EXPECT_EQ(of(QStringLiteral("theirs"), "isFocused"), QStringLiteral("1"));
    EXPECT_EQ(of(QStringLiteral("b"), "isFocusedUsn"), QStringLiteral("1"));
    EXPECT_FALSE(node(QStringLiteral("a"))->getIsFocused());
    EXPECT_TRUE(node(QStringLiteral("b"))->getIsFocused());
    expectEnding();
}

TEST_F(TaskPanelBatch, ClearedTagsAndMembersAreStoredAsEmptyLists)
{
    // Every row gets a tag and a member before the batch.
    exec(QStringLiteral("update Tasks set tagUidsStr = 'X', sharedAccess = 'third@x.test'"));
    active()->batchTags({});
    ASSERT_TRUE(idle());
    // An empty tag list is written as empty text. "mine" cannot be changed and keeps "X".
    EXPECT_EQ(column(QStringLiteral("a"), QStringLiteral("tagUidsStr")), QVariant(QString()));
    EXPECT_EQ(of(QStringLiteral("mine"), "tagUidsStr"), QStringLiteral("X"));

    open(all());
    ASSERT_TRUE(idle());
    active()->batchSharedAccess({ QStringLiteral("other@x.test"), QStringLiteral("third@x.test") });
    ASSERT_TRUE(idle());
    // Members are joined by two dots. "theirs" cannot be changed and keeps its single member.
    EXPECT_EQ(of(QStringLiteral("b"), "sharedAccess"), QStringLiteral("other@x.test..third@x.test"));
    EXPECT_EQ(of(QStringLiteral("theirs"), "sharedAccess"), QStringLiteral("third@x.test"));
}

TEST_F(TaskPanelBatch, AClearedMarkerChangesNothingButStillEnds)
{
    active()->batchMarker(std::nullopt);
    ASSERT_TRUE(idle());
    EXPECT_EQ(of(QStringLiteral("a"), "markerUid"), QStringLiteral("default"));
    EXPECT_EQ(of(QStringLiteral("a"), "usn"), QStringLiteral("1"));
    expectEnding();
}

TEST_F(TaskPanelBatch, PerformerAndTermReachTasksTheUserAuthorsOrPerforms)
{
    // With no performer, "mine" falls back to its author and existPerformer to 0. "theirs" is not
    // touched, and "a" still has the user as performer.
    active()->batchPerformer(std::nullopt);
    ASSERT_TRUE(idle());
    // No employee: each author performs their task again.
    EXPECT_EQ(of(QStringLiteral("mine"), "performerEmail"), QStringLiteral("other@x.test"));
    EXPECT_EQ(of(QStringLiteral("mine"), "existPerformer"), QStringLiteral("0"));
    EXPECT_EQ(of(QStringLiteral("mine"), "performerIsCurrentUser"), QStringLiteral("0"));
    EXPECT_EQ(of(QStringLiteral("theirs"), "performerEmail"), QStringLiteral("third@x.test"));
    EXPECT_EQ(of(QStringLiteral("a"), "performerIsCurrentUser"), QStringLiteral("1"));

    open(all());
    ASSERT_TRUE(idle());
    active()->batchTerm({ utcAt(2024, 3, 9, 9), std::nullopt, true, false });
    ASSERT_TRUE(idle());
    // An all-day term stores its end at 23:59:59.000 of that day. "theirs" gets no term, and the
    // two batches leave two toasts.
    EXPECT_EQ(of(QStringLiteral("a"), "termEnd"), QStringLiteral("2024-03-09 23:59:59.000"));
    EXPECT_TRUE(column(QStringLiteral("theirs"), QStringLiteral("termEnd")).isNull());
    EXPECT_EQ(seen.toasts.size(), 2);
}

TEST_F(TaskPanelBatch, DeleteRemovesTheUsersOwnTasksOnly)
{
    active()->batchRemove();
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.hides, 1);
    EXPECT_TRUE(seen.questions.isEmpty());
    // Uids in order give "mine,theirs": both own tasks are gone, and a TaskRem row is written for
    // each. The panel hides once and asks no question.
    EXPECT_EQ(value(QStringLiteral("select group_concat(uid) from (select uid from Tasks order by uid)")).toString(),
        QStringLiteral("mine,theirs"));
    EXPECT_EQ(value(QStringLiteral("select count(*) from TaskRem")).toInt(), 2);
    EXPECT_FALSE(node(QStringLiteral("a")));
}

TEST_F(TaskPanelBatch, AFailedBatchWritesNothingAndKeepsTheSelection)
{
    // The trigger aborts any update of "b", so the batch fails part-way. "a" still reads "default"
    // afterwards, so nothing of the failed batch is kept.
    exec(QStringLiteral("create trigger refuse_b before update on Tasks when old.uid = 'b' "
                        "begin select raise(abort, 'no'); end"));
    active()->batchMarker(QStringLiteral("red"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(of(QStringLiteral("a"), "markerUid"), QStringLiteral("default"));
    EXPECT_EQ(seen.errors, QStringList { SDLoc::STR_TASKPANEL_NOT_SAVED() });
    EXPECT_EQ(active()->mode(), TaskPanelLogic::Mode::multi);
    EXPECT_EQ(syncRequests.load(), 0);
    EXPECT_EQ(node(QStringLiteral("a"))->getMarkerUid(), QStringLiteral("default"));
}

} // namespace
} // namespace velmora::test
