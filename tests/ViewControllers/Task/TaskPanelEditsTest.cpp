/*
 * Checks that each edit the task panel makes on a shown task reaches the Tasks row, the cache node
 * and the sync request counter. Most edits must write their own column, raise that column's
 * counter and set the row's usn to 0, while an untouched row keeps the usn of 1 it was inserted
 * with. Other tests cover edits that must not be stored: an empty title, refused writes, picker
 * answers for a deleted task, and failed copies. Each test inserts rows through the fixture,
 * reloads the cache and shows a task, then acts on the panel logic and waits for idle before
 * reading columns back.
 */
#include "TaskPanelFixture.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Task/SDSeriesDTO.h"

#include <functional>

namespace velmora::test {
namespace {

class TaskPanelEdits : public TaskPanelFixture
{
protected:
    // A task that fails to show is recorded as a failure, and the active panel is still returned.
    TaskPanelLogic &shown(const QString &uid)
    {
        EXPECT_TRUE(show(uid));
        return *active();
    }
};

// One picker or button action on an own task: the column it writes, its counter, and the
// usage events.
struct WriteCase
{
    const char *name;
    QVariantMap before;
    std::function<void(TaskPanelLogic &)> act;
    QString column;
    QVariant value;
    // The name of the column's own change counter, which must end above its preset of 5.
    QString counter; // raised
    QStringList events;
};

TEST_F(TaskPanelEdits, EachActionWritesItsColumnAndRaisesItsCounter)
{
    // A project row, so that picking project "prj" refers to a stored project.
    exec(QStringLiteral("insert into projects (uid, name, creatorEmail) values ('prj', 'Launch', 'me@x.test')"));
    // Only the performer and term actions record usage events. Several expectations are not plain
    // copies of the input: tags keep the order chosen ("B..A"), a marker reset stores "default"
    // rather than NULL, and a performer reset stores the current user's e-mail. A whole-day term
    // ending 8 March 10:00 is stored as the end of that day, 23:59:59.000.
    const std::vector<WriteCase> cases = {
        { "project", {}, [](TaskPanelLogic &l) { l.setProject(QStringLiteral("prj"), QStringLiteral("Launch")); },
            QStringLiteral("projectUid"), QStringLiteral("prj"), QStringLiteral("projectUidUsn"), {} },
        { "project cleared", { { QStringLiteral("projectUid"), QStringLiteral("prj") } },
            [](TaskPanelLogic &l) { l.setProject(std::nullopt, std::nullopt); },
            QStringLiteral("projectUid"), QVariant(), QStringLiteral("projectUidUsn"), {} },
        { "marker", {}, [](TaskPanelLogic &l) { l.setMarker(QStringLiteral("red")); },
            QStringLiteral("markerUid"), QStringLiteral("red"), QStringLiteral("markerUidUsn"), {} },
        { "tags in the order chosen", {},
            [](TaskPanelLogic &l) { l.setTags({ QStringLiteral("B"), QStringLiteral("A") }); },
            QStringLiteral("tagUidsStr"), QStringLiteral("B..A"), QStringLiteral("tagUidsStrUsn"), {} },
        { "focus", {}, [](TaskPanelLogic &l) { l.focusDidClicked(); }, QStringLiteral("isFocused"),
            1, QStringLiteral("isFocusedUsn"), {} },
        { "members", {},
            [](TaskPanelLogic &l) { l.setSharedAccess({ QStringLiteral("other@x.test"), QStringLiteral("third@x.test") }); },
            QStringLiteral("sharedAccess"), QStringLiteral("other@x.test..third@x.test"),
            QStringLiteral("sharedAccessUsn"), {} },
        { "performer", {},
            [](TaskPanelLogic &l) {
                l.setPerformer(TaskPanelWrites::Employee { QStringLiteral("other@x.test"),
                    QStringLiteral("Olga Other"), std::nullopt });
            },
            QStringLiteral("performerEmail"), QStringLiteral("other@x.test"),
            QStringLiteral("performerEmailUsn"), { QStringLiteral("assign_task multi multi") } },
        { "whole-day term", {},
            [](TaskPanelLogic &l) {
                l.setTerm({ utcAt(2024, 3, 7, 10), utcAt(2024, 3, 8, 10), true, false });
            },
            QStringLiteral("termEnd"), QStringLiteral("2024-03-08 23:59:59.000"),
            QStringLiteral("termUsn"), { QStringLiteral("set_date_in_properties multi multi") } },
        { "term with time", {},
            [](TaskPanelLogic &l) {
                l.setTerm({ utcAt(2024, 3, 7, 10), utcAt(2024, 3, 7, 11), true, true });
            },
            QStringLiteral("termBegin"), QStringLiteral("2024-03-07 10:00:00.000"),
            QStringLiteral("termUsn"), { QStringLiteral("set_time_in_properties multi multi") } },
        { "term removed", { { QStringLiteral("termBegin"), utcAt(2024, 3, 7) },
                              { QStringLiteral("termEnd"), utcAt(2024, 3, 7, 23, 59, 59) } },
            [](TaskPanelLogic &l) { l.setTerm({ std::nullopt, std::nullopt, false, false }); },
            QStringLiteral("termEnd"), QVariant(), QStringLiteral("termUsn"), {} },
        { "marker reset stores the built-in marker", { { QStringLiteral("markerUid"), QStringLiteral("red") } },
            [](TaskPanelLogic &l) { l.markersRemove(); }, QStringLiteral("markerUid"),
            QStringLiteral("default"), QStringLiteral("markerUidUsn"), {} },
        { "project reset", { { QStringLiteral("projectUid"), QStringLiteral("prj") } },
            [](TaskPanelLogic &l) { l.projectRemove(); }, QStringLiteral("projectUid"), QVariant(),
            QStringLiteral("projectUidUsn"), {} },
        { "performer reset: the author takes it back",
            { { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
                { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("performerIsCurrentUser"), 0 } },
            [](TaskPanelLogic &l) { l.performerRemove(); }, QStringLiteral("performerEmail"),
            QStringLiteral("me@x.test"), QStringLiteral("performerEmailUsn"), {} },
    };
    // Every case gets a new uid and a reloaded cache, so earlier cases cannot affect it.
    int n = 0;
    for (const WriteCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QString uid = QStringLiteral("w%1").arg(++n);
        QVariantMap before = row.before;
        // Presets the counter to 5, so that "raised" means strictly above 5.
        before.insert(row.counter, 5);
        insertTask(uid, before);
        loadCache();
        TaskPanelLogic &l = shown(uid);
        // Clears the events recorded while the task was shown, leaving only the action's own.
        seen.events.clear();
        row.act(l);
        ASSERT_TRUE(idle());
        const QVariant stored = column(uid, row.column);
        // An invalid expected value means the column must read back as NULL.
        if (row.value.isValid())
            EXPECT_EQ(stored.toString(), row.value.toString());
        else
            EXPECT_FALSE(stored.isValid()) << stored.toString().toStdString();
        // Raised (a term raises its one counter for each end that changed).
        EXPECT_GT(column(uid, row.counter).toInt(), 5);
        // Every action here leaves the row's usn at 0.
        EXPECT_EQ(column(uid, QStringLiteral("usn")).toInt(), 0);
        EXPECT_EQ(seen.events, row.events);
        EXPECT_TRUE(seen.errors.isEmpty());
    }
    // At least one sync request per case.
    EXPECT_GE(syncRequests.load(), int(cases.size()));
}

TEST_F(TaskPanelEdits, ThePerformerFlagsFollowTheFinalEmail)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
                                        { QStringLiteral("existPerformer"), 1 },
                                        { QStringLiteral("performerIsCurrentUser"), 0 } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    // The same colleague chosen again: the e-mail does not change, the flags stay right.
    ASSERT_TRUE(l.setPerformer(TaskPanelWrites::Employee { QStringLiteral("other@x.test"),
        QStringLiteral("Olga Other"), std::nullopt }));
    EXPECT_TRUE(l.task()->existPerformer());
    EXPECT_FALSE(l.task()->performerIsCurrentUser());
    // Nobody chosen: the author performs it again.
    ASSERT_TRUE(l.setPerformer(std::nullopt));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("performerEmail")).toString(), QStringLiteral("me@x.test"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("existPerformer")).toInt(), 0);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("performerIsCurrentUser")).toInt(), 1);
    EXPECT_FALSE(node(QStringLiteral("t"))->getExistPerformer());
}

struct ListCase
{
    const char *name;
    QString list;
    QString remove;
    QString left;
};

TEST_F(TaskPanelEdits, RemovingFromAListTakesWholeEntriesOnly)
{
    const std::vector<ListCase> cases = {
        { "the middle", QStringLiteral("A..B..C"), QStringLiteral("B"), QStringLiteral("A..C") },
        { "the last", QStringLiteral("A..B..C"), QStringLiteral("C"), QStringLiteral("A..B") },
        { "the first", QStringLiteral("A..B"), QStringLiteral("A"), QStringLiteral("B") },
        { "the only one", QStringLiteral("A"), QStringLiteral("A"), QString() },
        { "a longer uid stays", QStringLiteral("AB..C"), QStringLiteral("A"), QStringLiteral("AB..C") },
        { "a uid inside another", QStringLiteral("X..AB"), QStringLiteral("AB"), QStringLiteral("X") },
        { "an e-mail inside another", QStringLiteral("joann@x.com..b"), QStringLiteral("ann@x.com"),
            QStringLiteral("joann@x.com..b") },
    };
    // Each case uses two fresh tasks, one holding the list as tags and one as members.
    int n = 0;
    for (const ListCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QString tags = QStringLiteral("tags%1").arg(++n);
        const QString members = QStringLiteral("members%1").arg(n);
        insertTask(tags, { { QStringLiteral("tagUidsStr"), row.list } });
        insertTask(members, { { QStringLiteral("sharedAccess"), row.list } });
        loadCache();
        shown(tags).tagsRemove(row.remove);
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(tags, QStringLiteral("tagUidsStr")).toString(), row.left);
        shown(members).sharedRemove(row.remove);
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(members, QStringLiteral("sharedAccess")).toString(), row.left);
    }
}

// An empty title is not stored. The panel gets titleRestored with the stored name, the row keeps
// usn 1 and no sync is asked for.
TEST_F(TaskPanelEdits, TheTitleIsStoredOnReturnAndAnEmptyOneComesBack)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Stored") } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    QStringList restored;
    QObject::connect(&l, &TaskPanelLogic::titleRestored, &l, [&](const QString &text) { restored << text; });

    const auto typeTitle = [&l](const QString &text) {
        l.titleTyping().typed(text);
        l.titleTyping().end(TypingSession::Cause::Return);
    };
    typeTitle(QString());
    ASSERT_TRUE(idle());
    EXPECT_EQ(restored, QStringList { QStringLiteral("Stored") });
    EXPECT_EQ(l.task()->name(), QStringLiteral("Stored"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("usn")).toInt(), 1);
    EXPECT_EQ(syncRequests.load(), 0);

    // A title of only spaces is refused in the same way.
    typeTitle(QStringLiteral("   "));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Stored"));

    // A real title reaches the row and the cache node, with exactly one sync request.
    typeTitle(QStringLiteral("New title"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("New title"));
    EXPECT_EQ(node(QStringLiteral("t"))->getName(), QStringLiteral("New title"));
    EXPECT_EQ(syncRequests.load(), 1);
}

// Opening an unread task marks it read, whatever its title holds: a blank stored title is no
// reason to keep it unread.
TEST_F(TaskPanelEdits, AnUnreadTaskWithABlankTitleIsMarkedReadWhenShown)
{
    // An unread task whose stored title is blank, so marking it read cannot rely on a title.
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QString() },
                                        { QStringLiteral("isReaded"), 0 },
                                        { QStringLiteral("isPerformerReaded"), 0 } });
    loadCache();
    shown(QStringLiteral("t"));
    ASSERT_TRUE(idle());
    // Both read flags are set, the empty name is written back unchanged, and the row's usn drops
    // to 0 with one sync request.
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("isReaded")).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("isPerformerReaded")).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QString());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("usn")).toInt(), 0);
    EXPECT_TRUE(node(QStringLiteral("t"))->getIsReaded());
    EXPECT_EQ(syncRequests.load(), 1);
}

TEST_F(TaskPanelEdits, AnEditSavedWhileTheTitleIsEmptyKeepsTheStoredTitle)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Stored") } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    // The title is emptied but not ended, and another edit is saved in the meantime. That save
    // must not take the empty title with it.
    l.titleTyping().typed(QString());
    l.focusDidClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Stored"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("isFocused")).toInt(), 1);
}

struct HandBackCase
{
    const char *name;
    QVariantMap task;
    int status;
};

// While a colleague performs, ending a comment moves a ready (5) or rejected (8) task to rework
// (9) and leaves in-work (4) as it is. The author's own ready task is never sent back.
TEST_F(TaskPanelEdits, EndingACommentSendsAReadyTaskBackToRework)
{
    const QVariantMap colleague { { QStringLiteral("performerEmail"), QStringLiteral("other@x.test") },
        { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("performerIsCurrentUser"), 0 } };
    auto with = [&](int status) {
        QVariantMap row = colleague;
        row.insert(QStringLiteral("status"), status);
        return row;
    };
    const std::vector<HandBackCase> cases = {
        { "ready goes to rework", with(5), 9 },
        { "rejected goes to rework", with(8), 9 },
        { "in work stays", with(4), 4 },
        { "the author's own ready task stays", { { QStringLiteral("status"), 5 } }, 5 },
    };
    int n = 0;
    for (const HandBackCase &row : cases) {
        SCOPED_TRACE(row.name);
        const QString uid = QStringLiteral("c%1").arg(++n);
        insertTask(uid, row.task);
        loadCache();
        TaskPanelLogic &l = shown(uid);
        // Focus loss, not only Return, ends the comment and stores it.
        l.commentTyping().typed(QStringLiteral("Please look again"));
        l.commentTyping().end(TypingSession::Cause::FocusLost);
        ASSERT_TRUE(idle());
        EXPECT_EQ(column(uid, QStringLiteral("comment")).toString(), QStringLiteral("Please look again"));
        EXPECT_EQ(column(uid, QStringLiteral("status")).toInt(), row.status);
        EXPECT_EQ(node(uid)->getStatus(), row.status);
    }
}

// A write the database refuses leaves nothing on screen that is not stored: the panel and the
// list show the stored task again and the user is told why.
TEST_F(TaskPanelEdits, AFailedWriteShowsWhatIsStoredAndSaysWhy)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Stored") } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    // Makes every update of Tasks fail, so the title write is refused.
    exec(QStringLiteral("create trigger refuse_tasks before update on Tasks "
                        "begin select raise(abort, 'disk trouble'); end"));
    l.titleTyping().typed(QStringLiteral("Typed"));
    l.titleTyping().end(TypingSession::Cause::Return);
    ASSERT_TRUE(idle());
    // The user sees STR_EDIT_NOT_SAVED, and no sync is asked for. The panel's task, its title
    // field, the row and the cache node all show "Stored" again.
    EXPECT_EQ(seen.errors, QStringList { SDLoc::STR_EDIT_NOT_SAVED() });
    EXPECT_EQ(syncRequests.load(), 0);
    EXPECT_EQ(l.task()->name(), QStringLiteral("Stored"));
    EXPECT_EQ(l.titleText(), QStringLiteral("Stored"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Stored"));
    EXPECT_EQ(node(QStringLiteral("t"))->getName(), QStringLiteral("Stored"));

    // Once the database takes writes again, an edit stores just itself.
    exec(QStringLiteral("drop trigger refuse_tasks"));
    // After the trigger is dropped, the focus edit stores only isFocused. The refused title is not
    // written along with it.
    l.focusDidClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("isFocused")).toInt(), 1);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("name")).toString(), QStringLiteral("Stored"));
    EXPECT_EQ(syncRequests.load(), 1);
}

// A picker's answer names the task it was opened for: it changes that task, whatever the panel
// shows by then, and an answer for a task deleted meanwhile is dropped with a message.
TEST_F(TaskPanelEdits, APickersAnswerGoesToItsOwnTask)
{
    insertTask(QStringLiteral("first"));
    insertTask(QStringLiteral("second"));
    insertTask(QStringLiteral("gone"));
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("second"));
    // The answer names "first" while "second" is shown. Only "first" gets the project, and the
    // shown task keeps none.
    l.setProject(QStringLiteral("first"), QStringLiteral("prj"), QStringLiteral("Launch"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("first"), QStringLiteral("projectUid")).toString(), QStringLiteral("prj"));
    EXPECT_FALSE(column(QStringLiteral("second"), QStringLiteral("projectUid")).isValid());
    EXPECT_FALSE(l.task()->projectUid().has_value()) << "the task on screen keeps its own";
    EXPECT_TRUE(seen.errors.isEmpty());

    // The picker's task is deleted before its answer arrives. The answer is dropped with
    // STR_EDIT_RECORD_GONE, and the shown task keeps the stored "default" marker.
    exec(QStringLiteral("delete from Tasks where uid = 'gone'"));
    l.setMarker(QStringLiteral("gone"), QStringLiteral("red"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.errors, QStringList { SDLoc::STR_EDIT_RECORD_GONE() });
    EXPECT_EQ(column(QStringLiteral("second"), QStringLiteral("markerUid")).toString(), QStringLiteral("default"));
}

TEST_F(TaskPanelEdits, ARowDeliveredWhileAWriteIsOnItsWayWaitsForIt)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    // Several edits in a row: the rows committed in between never take an edit back.
    l.setMarker(QStringLiteral("m1"));
    l.focusDidClicked();
    l.setTags({ QStringLiteral("T") });
    EXPECT_EQ(l.task()->markerUid(), QStringLiteral("m1"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(l.task()->markerUid(), QStringLiteral("m1"));
    EXPECT_TRUE(l.task()->isFocused());
    EXPECT_EQ(l.task()->tagUidsStr(), QStringLiteral("T"));
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("tagUidsStr")).toString(), QStringLiteral("T"));
}

TEST_F(TaskPanelEdits, TheRecurrenceIsStoredAndTheNodeMarkedRepeating)
{
    // Gives the task a term before the series is set.
    insertTask(QStringLiteral("t"), { { QStringLiteral("termBegin"), utcAt(2024, 3, 7) },
                                        { QStringLiteral("termEnd"), utcAt(2024, 3, 7, 23, 59, 59) } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    SDSeriesDTO weekly;
    // Once a week on Fridays, stored as seriesType 2 with seriesWeekFri set, and the cache node is
    // marked as repeating.
    weekly.setWeekCount(1, VLTaskSeriesWeek::Fri);
    l.setSeries(weekly);
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("seriesType")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("seriesWeekFri")).toInt(), 1);
    EXPECT_TRUE(node(QStringLiteral("t"))->getCellDataItem().isRepeatTask);

    // Removing the recurrence stores seriesType 0.
    l.repeatRemove();
    ASSERT_TRUE(idle());
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("seriesType")).toInt(), 0);
}

TEST_F(TaskPanelEdits, TheMenuCopiesTheLinkAndDeletesAfterAYes)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    l.copyTaskLinkMenuFunc();
    EXPECT_EQ(seen.clipboard, QStringList { QStringLiteral("vl://planning?{t}") });
    EXPECT_EQ(seen.toasts, QStringList { SDLoc::STR_WAS_COPY() });

    // A "no" to the question keeps the row and does not hide the panel.
    answerYes = false;
    l.removeTaskMenuFunc();
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.questions, QStringList { SDLoc::STR_REALY_DELETE_TASK() });
    EXPECT_TRUE(value(QStringLiteral("select count(*) from Tasks where uid = 't'")).toInt() == 1);
    EXPECT_EQ(seen.hides, 0);

    // A "yes" hides the panel once, deletes the Tasks row and adds a TaskRem row for the same uid.
    answerYes = true;
    l.removeTaskMenuFunc();
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.hides, 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where uid = 't'")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from TaskRem where uid = 't'")).toInt(), 1);
}

TEST_F(TaskPanelEdits, AssigningToAnotherUserMakesAStoredSubtaskAndShowsIt)
{
    insertTask(QStringLiteral("t"), { { QStringLiteral("name"), QStringLiteral("Prepare") } });
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    // Assigning to another user makes a new row whose parentUid is the shown task. Its performer
    // is the other user, its author is the current user and existPerformer is 1. The new task
    // enters the cache and is opened and selected, and the fixture's fetched list contains the
    // shown task's uid.
    l.assignCopy(QStringLiteral("other@x.test"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(seen.fetched, QStringList { QStringLiteral("t") });
    const QString copy = value(QStringLiteral("select uid from Tasks where parentUid = 't'")).toString();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(column(copy, QStringLiteral("performerEmail")).toString(), QStringLiteral("other@x.test"));
    EXPECT_EQ(column(copy, QStringLiteral("customerEmail")).toString(), QStringLiteral("me@x.test"));
    EXPECT_EQ(column(copy, QStringLiteral("existPerformer")).toInt(), 1);
    ASSERT_TRUE(node(copy));
    EXPECT_EQ(node(copy)->getParentUid(), QStringLiteral("t"));
    ASSERT_EQ(seen.opened.size(), 1u);
    ASSERT_EQ(seen.opened.front().size(), 1u);
    EXPECT_EQ(seen.opened.front().front(), node(copy));
    ASSERT_TRUE(waitUntil([&] { return seen.selected == QStringList { copy }; }, 3000));
    // The shown task itself is not changed.
    EXPECT_EQ(column(QStringLiteral("t"), QStringLiteral("usn")).toInt(), 1);
}

TEST_F(TaskPanelEdits, AFailedCopyEntersNoCacheAndSaysSo)
{
    insertTask(QStringLiteral("t"));
    loadCache();
    TaskPanelLogic &l = shown(QStringLiteral("t"));
    const int cached = cache->taskCount();
    // Makes every insert into Tasks fail, so the copy cannot be stored.
    exec(QStringLiteral("create trigger refuse_new before insert on Tasks "
                        "begin select raise(abort, 'full'); end"));
    l.assignCopy(QStringLiteral("other@x.test"));
    ASSERT_TRUE(idle());
    // The failure is reported with STR_TASKPANEL_NOT_ASSIGNED, the cache's task count stays the
    // same, and nothing is opened.
    EXPECT_EQ(seen.errors, QStringList { SDLoc::STR_TASKPANEL_NOT_ASSIGNED() });
    EXPECT_EQ(cache->taskCount(), cached);
    EXPECT_TRUE(seen.opened.empty());
}

} // namespace
} // namespace velmora::test
