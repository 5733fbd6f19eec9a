/*
 * Exercises the Task record: its starting values, how each setter raises its own change counter
 * and resets the shared "usn", and which setters report to the fixture's sink. It also covers the
 * store round trip, the status choices for each role, term normalisation, overdue and day-number
 * rules, the plan reminder moment and the series DTO glue. The helpers counters() and moved()
 * snapshot every counter column through encode() and diff two snapshots. Most tests run a table of
 * cases under SCOPED_TRACE and build a fresh Task in each pass, so no case sees another's state.
 */
#include "Core/Task/SETTINGS_TAP_ON_STATUS.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/Task.h"

#include "TaskTestSupport.h"

#include <functional>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every counter column of a task (and "usn") with its value.
std::map<QString, qint64> counters(const Task &t)
{
    // Reads counters generically by encoding the task into column/value pairs, then keeping every
    // column ending in "Usn" plus the record-wide "usn". The suffix test is case-sensitive, so
    // "usn" itself needs the explicit equality.
    SDRecord::ColumnValues values;
    t.encode(values);
    std::map<QString, qint64> out;
    // columns() and values() are parallel lists, read together by index.
    for (int i = 0; i < values.columns().size(); ++i) {
        const QString &c = values.columns()[i];
        if (c.endsWith(QLatin1String("Usn")) || c == QLatin1String("usn"))
            out[c] = values.values()[i].toLongLong();
    }
    return out;
}

// The counters that moved, by how much ("usn" as its new value when it changed).
std::map<QString, qint64> moved(
    const std::map<QString, qint64> &before, const std::map<QString, qint64> &after)
{
    // Walks the after snapshot and looks each column up in before with at(), which throws
    // std::out_of_range if a column exists only in after.
    std::map<QString, qint64> out;
    for (const auto &[column, value] : after)
        if (before.at(column) != value)
            out[column] = column == QLatin1String("usn") ? value : value - before.at(column);
    return out;
}

// Empty subclass that gives these tests their own suite name while they use TaskTest's members
// (clock, settings, sink, store, load).
class TaskRecordTest : public TaskTest
{
};

} // namespace

TEST_F(TaskRecordTest, ANewTaskHoldsTheInitialValues)
{
    // The customer is kMe and the name is mixed case, so the lower-case copy and the customer flag
    // below can both be checked.
    const Task t(QStringLiteral("U1"), QStringLiteral("Buy MILK"), kMe);
    EXPECT_EQ(t.status(), TASK_STATUS::NOT_BEGIN);
    EXPECT_EQ(t.customerOrder(), 1);
    EXPECT_EQ(t.seriesType(), 0);
    EXPECT_TRUE(t.seriesWeekMon());
    EXPECT_FALSE(t.seriesWeekTue() || t.seriesWeekWed() || t.seriesWeekThu() || t.seriesWeekFri()
        || t.seriesWeekSat() || t.seriesWeekSun());
    EXPECT_EQ(t.series(), TaskSeriesColumns::resetState());
    EXPECT_FALSE(
        t.time() || t.plan() || t.termBegin() || t.termEnd() || t.seriesEnd() || t.planFireDate());
    EXPECT_EQ(t.orderNew(), 0.0);
    // Every counter, including "usn", starts at 0. The column name is streamed so a failure names
    // the offending counter.
    for (const auto &[column, value] : counters(t))
        EXPECT_EQ(value, 0) << column.toStdString();
    // The creation time comes from the fixture clock, not the system clock.
    EXPECT_EQ(t.createTime(), clock.wallClockNow());
    EXPECT_EQ(t.name_lc(), QStringLiteral("buy milk"));
    EXPECT_TRUE(t.customerIsCurrentUser());
    EXPECT_FALSE(t.performerIsCurrentUser());
    EXPECT_FALSE(t.existPerformer());
    // Constructing a task must not send anything to the sink.
    EXPECT_TRUE(sink.calls.empty());

    // The customer flag follows the signed-in login: another customer gives false, and with no
    // login even kMe gives false.
    EXPECT_FALSE(Task(QStringLiteral("U2"), QStringLiteral("n"), kOther).customerIsCurrentUser());
    settings->setLogin(std::nullopt);
    EXPECT_FALSE(Task(QStringLiteral("U3"), QStringLiteral("n"), kMe).customerIsCurrentUser());
}

// Each case runs one change on a task whose usn is 7, then compares which counters moved, and by
// how much, plus the operations recorded by the sink.
TEST_F(TaskRecordTest, ASetterThatSeesADifferentValueRaisesItsCounterAndTellsTheNode)
{
    struct Case
    {
        const char *name;
        std::function<void(Task &)> change;
        std::map<QString, qint64> movedCounters; // "usn" 0 when the record is marked
        // Operation names expected from sink.ops(), in order. Empty for setters that are expected
        // to report nothing.
        QStringList nodeSteps;
    };
    const QDateTime d1 = utc(2024, 3, 1, 9);
    const QDateTime d2 = utc(2024, 3, 2, 9);
    // Rules this table pins down: a setter given the current value moves nothing ("same status").
    // Marking read also raises isFocusedUsn. Term begin and end share termUsn. Series and derived
    // fields change no counter and leave usn at 7.
    const std::vector<Case> cases = {
        { "status", [](Task &t) { t.setStatus(TASK_STATUS::IN_WORK); },
            { { "statusUsn", 1 }, { "usn", 0 } }, { "setStatus" } },
        { "same status", [](Task &t) { t.setStatus(TASK_STATUS::NOT_BEGIN); }, {}, {} },
        { "performer", [](Task &t) { t.setPerformerEmail(kOther); },
            { { "performerEmailUsn", 1 }, { "usn", 0 } }, { "setPerformer" } },
        { "shared access", [](Task &t) { t.setSharedAccess(QStringLiteral("a..b")); },
            { { "sharedAccessUsn", 1 }, { "usn", 0 } }, { "setSharedAccess" } },
        { "check list", [](Task &t) { t.setCheckList(QStringLiteral("0\nx")); },
            { { "checkListUsn", 1 }, { "usn", 0 } }, { "setCheckList" } },
        { "tags", [](Task &t) { t.setTagUidsStr(QStringLiteral("A..B")); },
            { { "tagUidsStrUsn", 1 }, { "usn", 0 } }, { "setTagUidsStr" } },
        { "order", [](Task &t) { t.setOrderNew(2.5); }, { { "orderNewUsn", 1 }, { "usn", 0 } },
            { "setOrderNew" } },
        { "project", [](Task &t) { t.setProjectUid(QStringLiteral("P")); },
            { { "projectUidUsn", 1 }, { "usn", 0 } }, { "setProjectUid" } },
        { "marker", [](Task &t) { t.setMarkerUid(QStringLiteral("default")); },
            { { "markerUidUsn", 1 }, { "usn", 0 } }, { "setMarkerUid" } },
        { "read raises the focus counter too", [](Task &t) { t.setIsReaded(true); },
            { { "isReadedUsn", 1 }, { "isFocusedUsn", 1 }, { "usn", 0 } }, { "setIsReaded" } },
        { "focus", [](Task &t) { t.setIsFocused(true); }, { { "isFocusedUsn", 1 }, { "usn", 0 } },
            { "setIsFocused" } },
        { "performer read", [](Task &t) { t.setIsPerformerReaded(true); },
            { { "isPerformerReadedUsn", 1 }, { "usn", 0 } }, { "setIsPerformerReaded" } },
        { "both term ends",
            [&](Task &t) {
                // Each term setter raises the shared termUsn once, so two calls move it from 0 to
                // 2.
                t.setTermBegin(d1);
                t.setTermEnd(d2);
            },
            { { "termUsn", 2 }, { "usn", 0 } }, {} },
        { "author term", [&](Task &t) { t.setCustomerTermBegin(d1); },
            { { "customerTermUsn", 1 }, { "usn", 0 } }, {} },
        { "author order", [](Task &t) { t.setCustomerOrder(4); },
            { { "customerOrderUsn", 1 }, { "usn", 0 } }, {} },
        { "contacts", [](Task &t) { t.setContactUids(QString()); },
            { { "contactUidsUsn", 1 }, { "usn", 0 } }, {} },
        { "create time", [&](Task &t) { t.setCreateTime(d1); },
            { { "createTimeUsn", 1 }, { "usn", 0 } }, {} },
        { "perform time", [&](Task &t) { t.setPerformTime(d1); },
            { { "performTimeUsn", 1 }, { "usn", 0 } }, {} },
        { "complete time", [&](Task &t) { t.setCompleteTime(d1); },
            { { "completeTimeUsn", 1 }, { "usn", 0 } }, {} },
        { "in work time", [&](Task &t) { t.setInWorkTime(d1); },
            { { "inWorkTimeUsn", 1 }, { "usn", 0 } }, {} },
        { "time", [](Task &t) { t.setTime(60); }, { { "timeUsn", 1 }, { "usn", 0 } }, {} },
        { "plan", [](Task &t) { t.setPlan(3600); }, { { "planUsn", 1 }, { "usn", 0 } }, {} },
        { "name", [](Task &t) { t.setName(QStringLiteral("Other NAME")); },
            { { "nameUsn", 1 }, { "usn", 0 } }, { "setName" } },
        { "comment", [](Task &t) { t.setComment(QStringLiteral("Hi")); },
            { { "commentUsn", 1 }, { "usn", 0 } }, { "setExistComment" } },
        { "parent", [](Task &t) { t.setParentUid(QStringLiteral("P")); },
            { { "parentUidUsn", 1 }, { "usn", 0 } }, {} },
        { "series fields are plain",
            [&](Task &t) {
                // These setters write columns without touching any counter, which is why both
                // expectation lists are empty.
                t.setSeriesType(1);
                t.setSeriesEnd(d1);
                t.setSeriesWeekSun(true);
            },
            {}, {} },
        { "derived fields are plain",
            [](Task &t) {
                // Derived values are plain too: no counter moves and the sink records nothing.
                t.setOrdinalDayInEra(5);
                t.setV1f(true);
                t.setExistPerformer(true);
            },
            {}, {} },
        // A dated counter below 0 marks a date the server sent as not set under that counter
        // negated: an edit rises from the server's number, no edit keeps the mark.
        { "a term the server sent as not set rises above the server's counter",
            [&](Task &t) {
                // Following the rule above: -3 is read as the server's 3, the first edit gives 4
                // and the second gives 5. Because the pre-case value was 0, the reported delta of
                // 5 is also the final value.
                t.setTermUsn(-3);
                t.setTermBegin(d1);
                t.setTermEnd(d2);
            },
            { { "termUsn", 5 }, { "usn", 0 } }, {} },
        { "a date left not set keeps its mark",
            [](Task &t) {
                // Setting a date that is already unset to nullopt is not a change. The mark stays
                // at -2, reported as a delta of -2 from 0, and usn is absent because it stays 7.
                t.setPerformTimeUsn(-2);
                t.setPerformTime(std::nullopt);
            },
            { { "performTimeUsn", -2 } }, {} },
        { "same dates compare by instant",
            [&](Task &t) {
                // usn is set to 9 between the two writes. The second value is the same instant
                // shown at +01:00, so neither inWorkTimeUsn nor usn moves again.
                t.setInWorkTime(d1);
                t.setUsn(9);
                t.setInWorkTime(d1.toOffsetFromUtc(3600));
            },
            { { "inWorkTimeUsn", 1 }, { "usn", 9 } }, {} },
    };
    // Each pass builds a new task and sets usn to 7, so a reset to 0 shows up in moved().
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Task t(QStringLiteral("T1"), QStringLiteral("Name"), kMe);
        t.setUsn(7);
        // The sink is cleared and given T1 in its cached set before the change, so only this
        // case's operations are compared.
        sink.calls.clear();
        sink.cached = { QStringLiteral("T1") };
        const auto before = counters(t);
        c.change(t);
        std::map<QString, qint64> expected;
        for (const auto &[column, delta] : c.movedCounters)
            expected[column] = delta;
        // The comparison covers only the counters that moved; unchanged counters must be absent
        // from the expected map.
        EXPECT_EQ(moved(before, counters(t)), expected);
        EXPECT_EQ(sink.ops(), c.nodeSteps);
    }
}

// Lower-case copies track name and comment, including non-ASCII letters.
TEST_F(TaskRecordTest, LowerCaseCopiesFollowNameAndComment)
{
    Task t(QStringLiteral("T1"), QStringLiteral("x"), kMe);
    t.setName(QStringLiteral("ÄRGER Über Straße"));
    // "Ä" and "Ü" fold to "ä" and "ü"; "ß" is already lower case and stays.
    EXPECT_EQ(t.name_lc(), QStringLiteral("ärger über straße"));
    t.setComment(QStringLiteral("Some COMMENT"));
    EXPECT_EQ(t.comment_lc(), QStringLiteral("some comment"));
    t.setComment(std::nullopt);
    // Clearing the comment clears its copy to nullopt, not to an empty string.
    EXPECT_FALSE(t.comment_lc().has_value());
}

TEST_F(TaskRecordTest, ThePerformerDecidesExistPerformerAndWhetherItIsTheUser)
{
    struct Case
    {
        const char *name;
        std::optional<QString> login;
        std::optional<QString> performer;
        bool existPerformer;
        bool performerIsCurrentUser;
    };
    const std::vector<Case> cases = {
        { "the author himself", kMe, kMe, false, true },
        { "another user", kMe, kOther, true, false },
        { "cleared", kMe, std::nullopt, false, false },
        { "cleared while nobody is signed in", std::nullopt, std::nullopt, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The login is reset to kMe on every pass because an earlier case may have cleared it. The
        // starting performer differs from every case's value, so the counter always rises by
        // exactly 1.
        settings->setLogin(kMe);
        Task t(QStringLiteral("T"), QStringLiteral("n"), kMe);
        t.setPerformerEmail(QStringLiteral("someone@else.test"));
        // The login changes only after construction, so the setter call below, not the
        // constructor, is the one that sees the case's login.
        settings->setLogin(c.login);
        const qint32 before = t.performerEmailUsn();
        t.setPerformerEmail(c.performer);
        EXPECT_EQ(t.existPerformer(), c.existPerformer);
        EXPECT_EQ(t.performerIsCurrentUser(), c.performerIsCurrentUser);
        EXPECT_EQ(t.performerEmailUsn(), before + 1);
        // Repeating the same performer must leave the counter at before + 1.
        t.setPerformerEmail(c.performer);
        EXPECT_EQ(t.performerEmailUsn(), before + 1) << "the same value changes nothing";
    }
}

TEST_F(TaskRecordTest, ARowReadAndWrittenBackKeepsEveryColumn)
{
    // Nearly every field is set to a value other than its default, so each column carries data
    // through the store.
    Task t(QStringLiteral("T1"), QStringLiteral("Full"), kMe);
    t.setStatus(TASK_STATUS::PAUSED);
    t.setPerformerEmail(kOther);
    t.setSharedAccess(QStringLiteral("a..b"));
    t.setCheckList(QStringLiteral("1\none\n\n0\ntwo"));
    t.setTagUidsStr(QStringLiteral("T..U"));
    t.setOrderNew(2.5);
    t.setTermBegin(utc(2024, 1, 2, 9));
    t.setTermEnd(utc(2024, 1, 2, 10, 0, 1));
    t.setProjectUid(QStringLiteral("P"));
    t.setMarkerUid(QStringLiteral("M"));
    t.setIsReaded(true);
    t.setIsFocused(true);
    t.setCustomerOrder(7);
    t.setCustomerTermBegin(utc(2024, 1, 3));
    t.setCustomerTermEnd(utc(2024, 1, 4));
    t.setContactUids(QString());
    t.setPerformTime(utc(2024, 1, 5));
    // 456 ms in the time checks that sub-second precision survives the row.
    t.setCompleteTime(QDateTime(QDate(2024, 1, 6), QTime(1, 2, 3, 456), QTimeZone::utc()));
    t.setInWorkTime(utc(2024, 1, 7));
    t.setTime(60);
    t.setPlan(120);
    t.setSeriesType(2);
    t.setSeriesWeekFri(true);
    t.setSeriesEnd(utc(2025, 1, 1));
    t.setSeriesUsn(4);
    t.setV1f(true);
    t.setShowUnreadInList(true);
    t.setShowFocusInList(true);
    t.setOrdinalDayInEra(738000);
    t.setNotCompletedSubtasksCount(3);
    t.setExistUnreadCompletedSubtasks(true);
    t.setPlanFireDate(utc(2024, 1, 8));
    t.setComment(QStringLiteral("Note"));
    // The task that store() returns replaces t, so the comparison uses what was actually stored.
    t = store(t);

    Task back = load(QStringLiteral("T1"));
    SDRecord::ColumnValues written;
    SDRecord::ColumnValues reread;
    t.encode(written);
    back.encode(reread);
    // Column names and their order must match, and then each value is compared by name.
    EXPECT_EQ(written.columns(), reread.columns());
    for (const QString &column : written.columns())
        EXPECT_EQ(written.value(column), reread.value(column)) << column.toStdString();
    // encode() writes exactly as many columns as Task's meta declares.
    EXPECT_EQ(written.columns().size(), qsizetype(Task::meta().columns().size()));
}

// Seven setters receive an empty text, but only six columns are expected to be null in the row.
TEST_F(TaskRecordTest, EmptyTextsOfSixColumnsAreStoredAsNull)
{
    Task t(QStringLiteral("T1"), QStringLiteral("n"), kMe);
    for (auto set :
        { &Task::setPerformerEmail, &Task::setTagUidsStr, &Task::setProjectUid, &Task::setMarkerUid,
            &Task::setSharedAccess, &Task::setCheckList, &Task::setContactUids })
        (t.*set)(QString());
    store(t);
    for (const char *column :
        { "performerEmail", "tagUidsStr", "projectUid", "markerUid", "sharedAccess", "checkList" })
        EXPECT_EQ(
            count(QStringLiteral("Tasks"), QLatin1String(column) + QStringLiteral(" is null")), 1)
            << column;
    const Task back = load(QStringLiteral("T1"));
    EXPECT_FALSE(back.performerEmail().has_value());
    // contactUids is the seventh field: it reads back as an empty QString rather than as null.
    EXPECT_EQ(back.contactUids(), QString());
}

TEST_F(TaskRecordTest, AStoredStatusWithoutACaseIsKeptAsItsNumber)
{
    store(task(QStringLiteral("T1")));
    // The raw status 42 is written directly in SQL, bypassing Task.
    exec(QStringLiteral("update Tasks set status = 42"));
    Task back = load(QStringLiteral("T1"));
    // The loaded status keeps the raw 42 even though taskStatusFromRaw has no case for it.
    EXPECT_EQ(taskStatusRaw(back.status()), 42);
    EXPECT_FALSE(taskStatusFromRaw(42).has_value());
    // Writing the task back through the database queue must succeed and leave 42 in the column.
    EXPECT_TRUE(queue->sync([&](Database &db) { return back.update(db); }).ok());
    EXPECT_EQ(value(QStringLiteral("select status from Tasks")).toInt(), 42);
}

// A plain test of free functions and item types; it needs no fixture.
TEST(TaskStatus, RawValuesTitlesIconsAndUids)
{
    // Raw values 2 and 10 have no case, while 9 maps to REFINE.
    EXPECT_FALSE(taskStatusFromRaw(2).has_value());
    EXPECT_FALSE(taskStatusFromRaw(10).has_value());
    EXPECT_EQ(taskStatusFromRaw(9), TASK_STATUS::REFINE);
    EXPECT_EQ(taskStatusTitleKey(TASK_STATUS::IN_WORK), QStringLiteral("STR_TASK_STATUS_IN_WORK"));
    const TaskStatusSelectItem ready { TASK_STATUS::READY, false };
    // The select uid is the raw number as text. The icon name gains "repeat_" when isRepeat is
    // true.
    EXPECT_EQ(ready.selectViewItemUid(), QStringLiteral("5"));
    EXPECT_EQ(ready.iconName(), QStringLiteral("status_5-32"));
    EXPECT_EQ((TaskStatusSelectItem { TASK_STATUS::READY, true }.iconName()),
        QStringLiteral("status_repeat_5-32"));
    // Tap-on-status settings convert to and from their case names as strings.
    EXPECT_EQ(settingsTapOnStatusFromRaw(QStringLiteral("SELECT_STATUS")),
        SETTINGS_TAP_ON_STATUS::SELECT_STATUS);
    EXPECT_EQ(settingsTapOnStatusRaw(SETTINGS_TAP_ON_STATUS::COMPLETE_TASK),
        QStringLiteral("COMPLETE_TASK"));
}

TEST_F(TaskRecordTest, TheStatusChoicesFollowTheRole)
{
    using S = TASK_STATUS;
    struct Case
    {
        const char *name;
        bool author;
        bool performer;
        bool repeats;
        bool hasBegin;
        S current;
        std::vector<S> offered;
        bool repeatIcon;
    };
    // The current status is never offered: at NOTE, NOTE is gone and NOT_BEGIN appears. Repeating
    // tasks lose NOTE. Performers get REJECTED and READY instead of CANCELLED, COMPLETED and NOTE.
    // The repeat icon needs both a series and a begin. Neither role gives an empty list.
    const std::vector<Case> cases = {
        { "author and performer", true, true, false, false, S::NOT_BEGIN,
            { S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED, S::NOTE }, false },
        { "author and performer at NOTE", true, true, false, false, S::NOTE,
            { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED }, false },
        { "repeating with a start", true, true, true, true, S::NOT_BEGIN,
            { S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED }, true },
        { "repeating without a start", true, true, true, false, S::NOT_BEGIN,
            { S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED }, false },
        { "performer for another author at READY", false, true, false, false, S::READY,
            { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::REJECTED }, false },
        { "performer at a status outside the list", false, true, false, false, S::COMPLETED,
            { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::REJECTED, S::READY }, false },
        { "author for another performer at REFINE", true, false, false, false, S::REFINE,
            { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED, S::NOTE }, false },
        { "author for another performer, repeating", true, false, true, false, S::REFINE,
            { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED }, false },
        { "neither", false, false, false, false, S::NOT_BEGIN, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The customer is kOther, but both role flags are then set directly, so the flags come
        // from the case.
        Task t(QStringLiteral("T"), QStringLiteral("n"), kOther);
        t.setCustomerIsCurrentUser(c.author);
        t.setPerformerIsCurrentUser(c.performer);
        t.setSeriesType(c.repeats ? 1 : 0);
        if (c.hasBegin)
            t.setTermBegin(utc(2024, 1, 1));
        // Status is set last, so the offered list is built against the case's current status.
        t.setStatus(c.current);
        std::vector<S> offered;
        for (const TaskStatusSelectItem &item : t.availableStatusesItems()) {
            offered.push_back(item.status);
            EXPECT_EQ(item.isRepeat, c.repeatIcon);
        }
        EXPECT_EQ(offered, c.offered);
        // Only the author may edit, and either role needs the task tag.
        EXPECT_EQ(t.canEdit(), c.author);
        EXPECT_EQ(t.needAddTaskTag(), c.author || c.performer);
    }
}

TEST_F(TaskRecordTest, ThePickerNormalisesTerms)
{
    struct Case
    {
        const char *name;
        std::optional<QDateTime> begin, end;
        bool dateEnabled, timeEnabled;
        std::optional<QDateTime> wantBegin, wantEnd;
    };
    const QDateTime b = utc(2024, 3, 5, 14, 30);
    const QDateTime e = utc(2024, 3, 7, 8, 15);
    // With the date off, both results are null. Without a begin, both are null too. Date only
    // widens to whole days: 14:30 on 5 March becomes 00:00, and an end on 7 March, or no end,
    // becomes 23:59:59 of that day or of the begin day. With time on, the values pass through, and
    // a missing end copies the begin.
    const std::vector<Case> cases = {
        { "date switched off", b, e, false, true, std::nullopt, std::nullopt },
        { "no begin", std::nullopt, e, true, true, std::nullopt, std::nullopt },
        { "date only, one day", b, std::nullopt, true, false, utc(2024, 3, 5),
            utc(2024, 3, 5, 23, 59, 59) },
        { "date only, to a later day", b, e, true, false, utc(2024, 3, 5),
            utc(2024, 3, 7, 23, 59, 59) },
        { "date and time", b, e, true, true, b, e },
        { "date and time without an end ends where it begins", b, std::nullopt, true, true, b, b },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // convertTerm is static and returns the begin/end pair, so no task is needed.
        const auto [begin, end] = Task::convertTerm(c.begin, c.end, c.dateEnabled, c.timeEnabled);
        EXPECT_EQ(begin, c.wantBegin);
        EXPECT_EQ(end, c.wantEnd);
    }
}

TEST_F(TaskRecordTest, SettingATermWritesTheTermsTheUserMayWrite)
{
    const QDateTime b = utc(2024, 3, 5, 9);
    const QDateTime e = utc(2024, 3, 5, 10);
    Task author(QStringLiteral("A"), QStringLiteral("n"), kMe);
    sink.cache(QStringLiteral("A"));
    // An author writes both the performer's term and the author's term. Begin and end each raise a
    // counter, so both end at 2, and the sink records two setTerm steps.
    author.setTerm(b, e, true, true);
    EXPECT_EQ(author.termBegin(), b);
    EXPECT_EQ(author.customerTermEnd(), e);
    EXPECT_EQ(author.termUsn(), 2);
    EXPECT_EQ(author.customerTermUsn(), 2);
    EXPECT_EQ(sink.opsFor(QStringLiteral("A")), (QStringList { "setTerm", "setTerm" }));

    // The same term again changes nothing, not even a differing author term.
    author.setCustomerTermEnd(utc(2024, 4, 1));
    // Only the author's term end was changed separately. Passing the same term again finds nothing
    // new, so neither counter nor that author end moves.
    const qint32 customerUsn = author.customerTermUsn();
    author.setTerm(b, e);
    EXPECT_EQ(author.termUsn(), 2);
    EXPECT_EQ(author.customerTermUsn(), customerUsn);
    EXPECT_EQ(author.customerTermEnd(), utc(2024, 4, 1));

    // A performer writes only the performer's term. The author term set here must survive, and
    // date-only mode widens the term to all of 5 March.
    Task performer(QStringLiteral("P"), QStringLiteral("n"), kOther);
    performer.setPerformerEmail(kMe);
    performer.setCustomerTermBegin(utc(2024, 1, 1));
    performer.setCustomerTermEnd(utc(2024, 1, 2));
    performer.setTerm(b, e, true, false);
    EXPECT_EQ(performer.termBegin(), utc(2024, 3, 5));
    EXPECT_EQ(performer.termEnd(), utc(2024, 3, 5, 23, 59, 59));
    EXPECT_EQ(performer.customerTermBegin(), utc(2024, 1, 1));
    // The day number is recomputed from the new term. Because the number ignores the time of day,
    // b and the widened 00:00 begin give the same value.
    EXPECT_EQ(performer.ordinalDayInEra(), Task::calcOrigDay(b));

    // With the date switched off, all four term values are cleared.
    author.setTerm(b, e, false, false);
    EXPECT_FALSE(author.termBegin() || author.termEnd() || author.customerTermBegin()
        || author.customerTermEnd());
}

TEST_F(TaskRecordTest, WholeDaysOverdueAndDayNumbersReadTheUtcCalendarUnderEveryZone)
{
    // 00:30 local time on 6 March is still 5 March in UTC in Tokyo and Kiritimati, yet the
    // expectations are the same in every zone. So a term ending at 23:59:59 UTC on 5 March counts
    // as overdue there even though that instant is still ahead.
    for (const char *zone : { "UTC", "America/Los_Angeles", "Asia/Tokyo", "Pacific/Kiritimati" }) {
        SCOPED_TRACE(zone);
        // 00:30 on the user's clock, 6 March 2024.
        const QTimeZone tz(zone);
        clock.setTimeZone(tz);
        clock.setNow(QDateTime(QDate(2024, 3, 6), QTime(0, 30), tz));
        // Called after the clock gets its zone and time, and before any task of this pass is
        // built.
        installServices();

        Task t(QStringLiteral("T"), QStringLiteral("n"), kMe);
        // A task with no term counts as a full-day task.
        EXPECT_TRUE(t.isFullDayTask()) << "no term";
        t.setTermBegin(utc(2024, 3, 5));
        t.setTermEnd(utc(2024, 3, 5, 23, 59, 59));
        EXPECT_TRUE(t.isFullDayTask());
        EXPECT_TRUE(t.isOverdue()) << "ended at 23:59:59 yesterday";
        // Ending one second into 6 March makes the term no longer whole days and no longer
        // overdue.
        t.setTermEnd(utc(2024, 3, 6, 0, 0, 1));
        EXPECT_FALSE(t.isFullDayTask());
        EXPECT_FALSE(t.isOverdue()) << "ends today";

        // Only the author's term: never overdue for its author, overdue for its performer.
        Task other(QStringLiteral("O"), QStringLiteral("n"), kMe);
        // This task has only the author's term. The role flags are flipped afterwards to compare
        // the same dates for author and performer.
        other.setCustomerTermBegin(utc(2024, 3, 4));
        other.setCustomerTermEnd(utc(2024, 3, 5, 23, 59, 59));
        EXPECT_FALSE(other.isOverdue());
        other.setCustomerIsCurrentUser(false);
        other.setPerformerIsCurrentUser(true);
        EXPECT_TRUE(other.isOverdue());
    }
    // Day numbering gives 1 January of year 1 the number 1, ignores the time of day, and gives
    // consecutive days consecutive numbers.
    EXPECT_EQ(Task::calcOrigDay(utc(1, 1, 1)), 1);
    EXPECT_EQ(Task::calcOrigDay(utc(2024, 3, 5, 23, 59, 59)), Task::calcOrigDay(utc(2024, 3, 5)));
    EXPECT_EQ(Task::calcOrigDay(utc(2024, 3, 6)) - Task::calcOrigDay(utc(2024, 3, 5)), 1);
}

TEST_F(TaskRecordTest, TheDayNumberFollowsTheTermThatMattersToTheUser)
{
    struct Case
    {
        const char *name;
        bool author, performer, performerTerm, authorTerm;
        int expectedDay; // 0 none, 1 performer's begin, 2 author's begin
    };
    // The performer's own begin wins when the user performs the task and that term exists.
    // Otherwise the author's begin is used, as long as the user is the performer or authors only
    // that term. An author of a task for someone else, or neither role, gets 0.
    const std::vector<Case> cases = {
        { "author of a task for someone else", true, false, true, true, 0 },
        { "performer with own term", false, true, true, true, 1 },
        { "author and performer", true, true, true, true, 1 },
        { "author with only the author term", true, true, false, true, 2 },
        { "performer with only the author term", false, true, false, true, 2 },
        { "neither", false, false, true, true, 0 },
    };
    const QDateTime performerBegin = utc(2024, 5, 1, 9);
    const QDateTime authorBegin = utc(2024, 6, 1, 9);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Task t(QStringLiteral("T"), QStringLiteral("n"), kMe);
        t.setCustomerIsCurrentUser(c.author);
        t.setPerformerIsCurrentUser(c.performer);
        if (c.performerTerm)
            t.setTermBegin(performerBegin);
        if (c.authorTerm)
            t.setCustomerTermBegin(authorBegin);
        // 99 is written first so that a recalculated 0 can be told apart from an untouched value.
        t.setOrdinalDayInEra(99);
        t.recalcOrigDate();
        const qint32 want = c.expectedDay == 0 ? 0
            : c.expectedDay == 1               ? Task::calcOrigDay(performerBegin)
                                               : Task::calcOrigDay(authorBegin);
        EXPECT_EQ(t.ordinalDayInEra(), want);
    }
}

TEST_F(TaskRecordTest, TheReminderMomentOfATaskInWork)
{
    const QDateTime now = utc(2024, 3, 5, 12, 0);
    struct Case
    {
        const char *name;
        TASK_STATUS status;
        std::optional<qint32> plan, time;
        qint64 inWorkAgo;
        std::optional<QDateTime> want;
    };
    const QDateTime tenMinutesAgo = now.addSecs(-600);
    // Traces: 12:00 now, in work since 11:50. Plan 3600 minus 600 spent leaves 3000 s, so the
    // reminder is at 12:40. With no time spent it is 12:50. A used-up plan gives null. Plan 600
    // from 11:00 would be 11:10, already past, so null. Paused or planless gives null.
    const std::vector<Case> cases = {
        { "plan left", TASK_STATUS::IN_WORK, 3600, 600, 600, tenMinutesAgo.addSecs(3000) },
        { "no time spent", TASK_STATUS::IN_WORK, 3600, std::nullopt, 600,
            tenMinutesAgo.addSecs(3600) },
        { "plan used up", TASK_STATUS::IN_WORK, 3600, 3600, 600, std::nullopt },
        { "moment passed", TASK_STATUS::IN_WORK, 600, 0, 3600, std::nullopt },
        { "not in work", TASK_STATUS::PAUSED, 3600, 600, 600, std::nullopt },
        { "no plan", TASK_STATUS::IN_WORK, std::nullopt, 600, 600, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Task t(QStringLiteral("T"), QStringLiteral("n"), kMe);
        t.setStatus(c.status);
        t.setPlan(c.plan);
        t.setTime(c.time);
        t.setInWorkTime(now.addSecs(-c.inWorkAgo));
        // A stale moment is stored first, so each case shows updatePlanFireDate overwriting it,
        // including clearing it to null.
        t.setPlanFireDate(utc(2000, 1, 1));
        t.updatePlanFireDate(now);
        EXPECT_EQ(t.planFireDate(), c.want);
    }
}

TEST_F(TaskRecordTest, RecurrenceGlueCountsOneChangePerRule)
{
    Task t(QStringLiteral("T"), QStringLiteral("n"), kMe);
    // The reset series state converts to a DTO of type None with Monday as its only weekday.
    SDSeriesDTO fromReset = t.seriesDTO();
    EXPECT_EQ(fromReset.type, VLTaskSeriesType::None);
    EXPECT_EQ(fromReset.daysOfWeek, VLTaskSeriesWeek::Mon);

    t.setSeriesEnd(utc(2025, 1, 1));
    t.setUsn(5);
    // Writing the task's own rule back still counts as one change: seriesUsn goes to 1 and usn is
    // reset from 5 to 0, and the series end is dropped.
    t.setSeriesDto(t.seriesDTO());
    EXPECT_FALSE(t.seriesEnd().has_value()) << "writing a rule back clears its end";
    EXPECT_EQ(t.seriesUsn(), 1);
    EXPECT_EQ(t.usn(), 0);

    // A default-constructed DTO carries no weekday. Each rule write, and each reset, raises
    // seriesUsn by one (2, then 3).
    t.setSeriesDto(SDSeriesDTO());
    EXPECT_FALSE(t.seriesWeekMon()) << "a fresh object has no weekday";
    EXPECT_EQ(t.seriesUsn(), 2);
    t.resetSeries();
    EXPECT_TRUE(t.seriesWeekMon());
    EXPECT_EQ(t.seriesUsn(), 3);
    // A rule of type None has no text form.
    EXPECT_FALSE(t.seriesString().has_value());

    SDSeriesDTO weekly;
    weekly.setWeekCount(1, VLTaskSeriesWeek::All);
    t.setSeriesDto(weekly);
    EXPECT_TRUE(t.seriesWeekSun() && t.seriesWeekSat() && t.seriesWeekMon());
    // After setting every weekday, the DTO's raw weekday value reads 127.
    EXPECT_EQ(t.seriesDTO().daysOfWeek.rawValue(), 127u);
    EXPECT_TRUE(t.seriesString().has_value());
    // Series type 5 leaves no text form and converts back as type None.
    t.setSeriesType(5);
    EXPECT_FALSE(t.seriesString().has_value());
    EXPECT_EQ(t.seriesDTO().type, VLTaskSeriesType::None);

    // The option lists have fixed sizes: four after-type entries and seven weekday names.
    EXPECT_EQ(Task::afterType().size(), 4);
    EXPECT_EQ(Task::dayOfWeekNames().size(), 7);
}
