// The re-sort record and its all-or-nothing write, and moving a task to a whole day.

#include "DataSourcesFixture.h"

#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDTaskListCellDataForSorting.h"
#include "Core/DataSources/TaskDayMove.h"
#include "Core/DataSources/TaskListResort.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Task/Task.h"
#include "Core/Utils/DateUtils.h"

#include <limits>

namespace velmora::test {
namespace {

// The row shares one column list, held through a shared pointer to a const list.
Row makeRow(const QStringList &columns, const QVariantList &values)
{
    return Row(std::make_shared<const QStringList>(columns), values);
}

TEST(SortingRecord, ReadsWhatTheRowHas)
{
    const QStringList columns { "id", "uid", "termBegin", "customerIsCurrentUser", "createTime",
        "markerOrderInt", "orderNew", "orderNewUsn", "usn" };
    // termBegin has milliseconds and createTime has none; both are read as UTC moments.
    const Result<SDTaskListCellDataForSorting> r
        = SDTaskListCellDataForSorting::fromRow(makeRow(columns,
            { qlonglong(7), QStringLiteral("u7"), QStringLiteral("2024-03-05 09:00:00.000"),
                qlonglong(1), QStringLiteral("2024-03-01 08:00:00"), QVariant(), 2.5, qlonglong(3),
                qlonglong(9) }));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->id, 7);
    EXPECT_EQ(r->uid, QStringLiteral("u7"));
    EXPECT_EQ(r->termBegin, utc(2024, 3, 5, 9));
    EXPECT_FALSE(r->termEnd.has_value()) << "a column the row lacks is absent";
    EXPECT_FALSE(r->projectUid.has_value());
    EXPECT_FALSE(r->markerOrderInt.has_value()) << "NULL: a task without marker";
    EXPECT_TRUE(r->customerIsCurrentUser);
    EXPECT_EQ(r->createTime, utc(2024, 3, 1, 8));
    EXPECT_EQ(r->orderNew(), 2.5);

    // Each of these four columns is required: NULL in any one makes fromRow fail.
    for (const char *required : { "customerIsCurrentUser", "orderNew", "orderNewUsn", "usn" }) {
        SCOPED_TRACE(required);
        // termBegin, createTime and markerOrderInt are NULL here too and are accepted, so the only
        // cause of failure is the required column nulled below.
        QVariantList values { qlonglong(7), QStringLiteral("u7"), QVariant(), qlonglong(1),
            QVariant(), QVariant(), 2.5, qlonglong(3), qlonglong(9) };
        values[columns.indexOf(QString::fromLatin1(required))] = QVariant();
        EXPECT_FALSE(SDTaskListCellDataForSorting::fromRow(makeRow(columns, values)).ok());
    }
}

TEST(SortingRecord, OrderChangesRaiseTheCountersOnce)
{
    const QStringList columns { "id", "customerIsCurrentUser", "orderNew", "orderNewUsn", "usn" };
    auto record = SDTaskListCellDataForSorting::fromRow(
        makeRow(columns, { qlonglong(1), qlonglong(0), 1.0, qlonglong(4), qlonglong(6) }))
                      .value();
    // Setting the value it already has changes neither counter.
    record.setOrderNew(1.0);
    EXPECT_EQ(record.orderNewUsn(), 4);
    EXPECT_EQ(record.usn(), 6);
    // Each differing value raises orderNewUsn by one, from 4 to 5 to 6, and sets usn to 0, which
    // marks the row as changed locally.
    record.setOrderNew(2.0);
    record.setOrderNew(3.0);
    EXPECT_EQ(record.orderNewUsn(), 6);
    EXPECT_EQ(record.usn(), 0);
    // NaN compares unequal to every value, 3.0 included, so the counter goes from 6 to 7.
    record.setOrderNew(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(record.orderNewUsn(), 7) << "a NaN is a change";
    // At the largest qint32 the counter stays put instead of wrapping to a negative value.
    record.setOrderNewUsn(std::numeric_limits<qint32>::max());
    record.setOrderNew(5.0);
    EXPECT_EQ(record.orderNewUsn(), std::numeric_limits<qint32>::max());

    // Differs from record in every field but id, yet compares equal and hashes the same.
    auto same = SDTaskListCellDataForSorting::fromRow(
        makeRow(columns, { qlonglong(1), qlonglong(1), 9.0, qlonglong(0), qlonglong(0) }))
                    .value();
    EXPECT_TRUE(record == same);
    EXPECT_EQ(qHash(record), qHash(same));

    SDRecord::ColumnValues written;
    // Only id, uid, the order value and its two counters are written; uid is not in the row, so it
    // is written as an invalid QVariant.
    record.encode(written);
    EXPECT_EQ(written.columns(), QStringList({ "id", "uid", "orderNew", "orderNewUsn", "usn" }));
    EXPECT_FALSE(written.value(QStringLiteral("uid")).isValid());
}

// Three tasks with orderNew 1, 2, 2 sorted into the order third, first, second: the third gets
// 1, the first 2, the second keeps 2; only the third and the first change.
TEST(SortingRecord, ValuesAreHandedOutAgainInTheNewOrder)
{
    // Records differing only in id and orderNew, with customerIsCurrentUser 1 and usn 1.
    const QStringList columns { "id", "customerIsCurrentUser", "orderNew", "orderNewUsn", "usn" };
    const auto rec = [&](qlonglong id, double order) {
        return SDTaskListCellDataForSorting::fromRow(
            makeRow(columns, { id, qlonglong(1), order, qlonglong(0), qlonglong(1) }))
            .value();
    };
    std::vector<SDTaskListCellDataForSorting> rows { rec(3, 2), rec(1, 1), rec(2, 2) };
    // The old values 2, 1 and 2, sorted to 1, 2, 2, are handed out by position; indexes 0 and 1
    // change, and index 2 keeps its 2.
    EXPECT_EQ(TaskListResort::reassignOrder(rows), (std::vector<size_t> { 0, 1 }));
    EXPECT_EQ(rows[0].orderNew(), 1);
    EXPECT_EQ(rows[1].orderNew(), 2);
    EXPECT_EQ(rows[2].orderNew(), 2);
    EXPECT_EQ(rows[2].usn(), 1) << "a row that keeps its value is untouched";
}

class ResortTest : public DataSourcesFixture
{
protected:
    void SetUp() override
    {
        DataSourcesFixture::SetUp();
        // Marker list "m1": oldest first in the list's order; the re-sort by creation time
        // turns them round.
        for (int i = 1; i <= 3; ++i) {
            // t1 to t3 have orderNew 1 to 3, are created on 1 to 3 March, and start with usn 5, so
            // any write shows as usn 0.
            insertTask(QStringLiteral("t%1").arg(i),
                { { QStringLiteral("markerUid"), QStringLiteral("m1") },
                    { QStringLiteral("orderNew"), double(i) },
                    { QStringLiteral("createTime"), utc(2024, 3, i) },
                    { QStringLiteral("usn"), 5 } });
        }
        // Loads the rows so the cache nodes exist; orders() reads them, and rearrange updates
        // them.
        loadCache();
    }

    // Returns false when either side lacks a creation time, so under a stable sort such tasks keep
    // their relative place.
    static bool newestFirst(
        const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b)
    {
        return a.createTime && b.createTime && *a.createTime > *b.createTime;
    }

    // For each task: the stored orderNew, orderNewUsn and usn, each read with its own query, then
    // the cached node's orderNew, so disk and cache can be compared.
    QString orders()
    {
        QStringList out;
        for (int i = 1; i <= 3; ++i) {
            const QString uid = QStringLiteral("t%1").arg(i);
            out << QStringLiteral("%1:%2/%3/%4/%5")
                       .arg(uid)
                       .arg(value(
                           QStringLiteral("select orderNew from Tasks where uid = ?"), { uid })
                                .toDouble())
                       .arg(value(
                           QStringLiteral("select orderNewUsn from Tasks where uid = ?"), { uid })
                                .toInt())
                       .arg(value(QStringLiteral("select usn from Tasks where uid = ?"), { uid })
                                .toInt())
                       .arg(cache->getUnsafeTaskData(uid)->getOrderNew());
        }
        return out.join(QLatin1Char(' '));
    }
};

TEST_F(ResortTest, WritesChangedRowsThenNodesThenAsksForASync)
{
    SDDataSourceFromMarker list(QStringLiteral("m1"), QStringLiteral("M"), *context);
    // Newest first gives t3, t2, t1; the values 1, 2, 3 are handed out in that order, so t3 gets
    // 1, t2 keeps 2 and t1 gets 3.
    const Result<QStringList> changed = TaskListResort::rearrange(list, newestFirst, *context);
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(setText(changed.value()), setText({ "t1", "t3" }));
    // uid:orderNew/orderNewUsn/usn/node orderNew
    EXPECT_EQ(orders(), QStringLiteral("t1:3/1/0/3 t2:2/0/5/2 t3:1/1/0/1"));
    EXPECT_EQ(syncRequests, 1);

    // Already in that order: nothing written, no sync.
    const Result<QStringList> again = TaskListResort::rearrange(list, newestFirst, *context);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->isEmpty());
    EXPECT_EQ(syncRequests, 1);
}

TEST_F(ResortTest, OneFailingRowWritesNothing)
{
    // Refuses an orderNew update for t1 alone, so any earlier write in the same transaction must
    // be rolled back.
    exec(QStringLiteral("CREATE TRIGGER refuse_t1 BEFORE UPDATE OF orderNew ON Tasks "
                        "WHEN new.uid = 't1' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QString before = orders();
    SDDataSourceFromMarker list(QStringLiteral("m1"), QStringLiteral("M"), *context);
    // Rebuilds, outside rearrange, the order it will compute, to show that t3 precedes t1 among
    // the changed rows.
    std::vector<SDTaskListCellDataForSorting> rows = queue->sync(
        [&](Database &db) { return TaskListResort::fetchRows(list, false, db).value(); });
    std::stable_sort(rows.begin(), rows.end(), newestFirst);
    std::vector<SDTaskListCellDataForSorting> changed;
    for (size_t i : TaskListResort::reassignOrder(rows))
        changed.push_back(rows[i]);
    // t3 is written first inside the transaction; t1 then fails.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed.front().uid, QStringLiteral("t3"));
    EXPECT_FALSE(TaskListResort::rearrange(list, newestFirst, *context).ok());
    // orders() also reads the cache nodes, so neither the database nor the cache was changed.
    EXPECT_EQ(orders(), before);
    EXPECT_EQ(syncRequests, 0);
}

class DayMoveTest : public DataSourcesFixture
{
protected:
    void SetUp() override
    {
        DataSourcesFixture::SetUp();
        // Starts at usn 3, so a write shows as usn 0.
        insertTask(QStringLiteral("mine"), { { QStringLiteral("usn"), 3 } });
        // Bob authors it with his own term on 1 March; the fixture's defaults leave the user as
        // its performer.
        insertTask(QStringLiteral("bobs"),
            { { QStringLiteral("customerEmail"), QStringLiteral("bob@x.test") },
                { QStringLiteral("customerIsCurrentUser"), 0 },
                { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("usn"), 3 },
                { QStringLiteral("customerTermBegin"), utc(2024, 3, 1, 9) },
                { QStringLiteral("customerTermEnd"), utc(2024, 3, 1, 10) } });
        // Someone else's task shared with the user, performed by a third person.
        insertTask(QStringLiteral("shared"),
            { { QStringLiteral("customerEmail"), QStringLiteral("bob@x.test") },
                { QStringLiteral("customerIsCurrentUser"), 0 },
                { QStringLiteral("performerEmail"), QStringLiteral("carol@x.test") },
                { QStringLiteral("performerIsCurrentUser"), 0 },
                { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("usn"), 3 },
                { QStringLiteral("sharedAccess"), QString::fromLatin1(kLogin) } });
        loadCache();
        // Counts list-refresh requests; the token is kept so TearDown can remove the observer.
        observer = center.addObserver(QString(NotificationName::updateTaskListRequest),
            [this](const Notification &) { ++listRefreshes; });
    }

    // Joins the column name into the SQL text, so it is called only with the fixed names written
    // in these tests.
    QVariant column(const QString &uid, const QString &name)
    {
        return value(QStringLiteral("select ") + name + QStringLiteral(" from Tasks where uid = ?"),
            { uid });
    }

    void TearDown() override
    {
        // Removes the observer before the base tear-down, so the callback, which captures this,
        // cannot fire afterwards.
        center.removeObserver(observer);
        DataSourcesFixture::TearDown();
    }

    NotificationCenter::Token observer = 0;
    std::atomic<int> listRefreshes { 0 };
};

TEST_F(DayMoveTest, OwnTaskTakesTheWholeDayInBothTerms)
{
    const auto node = cache->getUnsafeTaskData(QStringLiteral("mine"));
    // From 15:20 on 7 March, the whole of that date is set in both the performer term and the
    // author term.
    ASSERT_TRUE(TaskDayMove::setDate(QStringLiteral("mine"), utc(2024, 3, 7, 15, 20), *context).written());
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("termBegin")).toString(),
        QStringLiteral("2024-03-07 00:00:00.000"));
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("termEnd")).toString(),
        QStringLiteral("2024-03-07 23:59:59.000"));
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("customerTermBegin")).toString(),
        QStringLiteral("2024-03-07 00:00:00.000"));
    // Both ends of each term changed: each raises its term's counter (the change rule).
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("termUsn")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("customerTermUsn")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("usn")).toInt(), 0);
    // The day number is worked out again from the new start.
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("ordinalDayInEra")).toInt(),
        Task::calcOrigDay(utc(2024, 3, 7)));
    // The node was taken before the move; the cache updates it in place, so the same pointer shows
    // the new term.
    const SDTaskListCellDataItem item = node->getCellDataItem();
    EXPECT_EQ(item.termBegin, utc(2024, 3, 7));
    EXPECT_EQ(item.customerTermEnd, utc(2024, 3, 7, 23, 59, 59));
    EXPECT_FALSE(item.isOverdue);
    // One move asks once for a list refresh and once for a sync.
    EXPECT_EQ(listRefreshes, 1);
    EXPECT_EQ(syncRequests, 1);
}

// Counters of terms the server sent as not set are stored negated (the server's counter as a
// mark); a move raises them from the server's number, as the record setters do, so the move
// outranks the server's "not set".
TEST_F(DayMoveTest, TermsTheServerSentAsNotSetAreRaisedAboveTheServersCounter)
{
    // The stored negatives stand for the server's counters 4 and 2147483647.
    exec(QStringLiteral(
             "update Tasks set termUsn = -4, customerTermUsn = -2147483647 where uid = ?"),
        { QStringLiteral("mine") });
    ASSERT_TRUE(
        TaskDayMove::setDate(QStringLiteral("mine"), utc(2024, 3, 7, 15, 20), *context).written());
    // From the server's 4: each end of the term raises it once more.
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("termUsn")).toInt(), 6);
    EXPECT_EQ(column(QStringLiteral("mine"), QStringLiteral("customerTermUsn")).toInt(), 2147483647)
        << "held at the largest counter";
}

TEST_F(DayMoveTest, OtherAuthorsTaskKeepsTheAuthorsTerm)
{
    const auto node = cache->getUnsafeTaskData(QStringLiteral("bobs"));
    // The user performs Bob's task: only the performer term moves, and the author's term and its
    // counter stay as they were.
    ASSERT_TRUE(TaskDayMove::setDate(QStringLiteral("bobs"), utc(2024, 3, 2, 8), *context).written());
    EXPECT_EQ(column(QStringLiteral("bobs"), QStringLiteral("termBegin")).toString(),
        QStringLiteral("2024-03-02 00:00:00.000"));
    EXPECT_EQ(column(QStringLiteral("bobs"), QStringLiteral("customerTermBegin")).toString(),
        QStringLiteral("2024-03-01 09:00:00.000"));
    EXPECT_EQ(column(QStringLiteral("bobs"), QStringLiteral("termUsn")).toInt(), 2);
    EXPECT_EQ(column(QStringLiteral("bobs"), QStringLiteral("customerTermUsn")).toInt(), 0);
    const SDTaskListCellDataItem item = node->getCellDataItem();
    EXPECT_EQ(item.customerTermBegin, utc(2024, 3, 1, 9));
    EXPECT_TRUE(item.isOverdue) << "moved to a day before today";
}

// Early in the morning east of UTC the UTC day of the moment is the day before the local one;
// the task list's "to tomorrow" passes the wall-clock now plus a day, which lands on the local
// tomorrow.
TEST_F(DayMoveTest, EarlyMorningEastOfUtc)
{
    // Tokyo is UTC+9 and has no daylight saving.
    clock.setTimeZone(QTimeZone("Asia/Tokyo"));
    clock.setNow(utc(2024, 3, 5, 22, 30)); // 07:30 on 6 March in Tokyo
    const auto node = cache->getUnsafeTaskData(QStringLiteral("mine"));
    // The move uses the date digits of the moment passed, 5 March, not the local date in Tokyo, 6
    // March.
    ASSERT_TRUE(TaskDayMove::setDate(QStringLiteral("mine"), clock.now(), *context).written());
    EXPECT_EQ(node->getCellDataItem().termBegin, utc(2024, 3, 5));
    // localDate gives the local date, 6 March, labelled UTC; adding one day gives 7 March.
    ASSERT_TRUE(TaskDayMove::setDate(QStringLiteral("mine"),
        DateUtils::localDate(clock).addSecs(DateUtils::oneDayTI), *context).written());
    EXPECT_EQ(node->getCellDataItem().termBegin, utc(2024, 3, 7));
}

TEST_F(DayMoveTest, AFailedWriteChangesNothing)
{
    // Aborts any update of termBegin, so the move's write fails.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF termBegin ON Tasks "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const auto node = cache->getUnsafeTaskData(QStringLiteral("mine"));
    // Failed: the node, the row, the refresh count and the sync count all stay as they were.
    EXPECT_EQ(TaskDayMove::setDate(QStringLiteral("mine"), utc(2024, 3, 7), *context).kind,
        EditOutcome::Kind::Failed);
    EXPECT_FALSE(node->getCellDataItem().termBegin.has_value());
    EXPECT_FALSE(column(QStringLiteral("mine"), QStringLiteral("termBegin")).isValid());
    EXPECT_EQ(listRefreshes, 0);
    EXPECT_EQ(syncRequests, 0);
}

// Only the author or the performer schedules a task, as in the task panel: a task merely shared
// with the user keeps its term, and the user is told why.
TEST_F(DayMoveTest, ATaskMerelySharedWithTheUserIsRefused)
{
    // The user neither authors nor performs this task: it is Refused with a message, and no write
    // is attempted.
    const EditOutcome moved = TaskDayMove::setDate(QStringLiteral("shared"), utc(2024, 3, 7), *context);
    EXPECT_EQ(moved.kind, EditOutcome::Kind::Refused);
    EXPECT_EQ(moved.message, SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());
    EXPECT_FALSE(column(QStringLiteral("shared"), QStringLiteral("termBegin")).isValid());
    // usn stays 3, so nothing was marked for sync.
    EXPECT_EQ(column(QStringLiteral("shared"), QStringLiteral("usn")).toInt(), 3);
    EXPECT_FALSE(cache->getUnsafeTaskData(QStringLiteral("shared"))->getCellDataItem().termBegin);
    EXPECT_EQ(listRefreshes, 0);
    EXPECT_EQ(syncRequests, 0);
}

} // namespace
} // namespace velmora::test
