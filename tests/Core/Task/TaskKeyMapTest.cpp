/*
 * Exercises Task::meta()'s key map, which turns server dictionaries into Tasks columns and stored
 * rows back into upload dictionaries. Each server key has its own usn counter, and the series
 * fields share one counter. apply runs updateDic inside a single queue->sync block. For INSERT it
 * starts from the uid alone; for UPDATE and UPLOAD it starts from the stored row. It can then
 * write the merged map through insertMerged or updateMerged. The tests cover a round trip through
 * addObjectsToJSON, per-field counter comparison, keys an insert requires, the series block, an
 * author change, role flags and notifications, derived day numbers and reminder moments,
 * lower-case copies, and order text.
 */
#include "Core/Database/Database.h"
#include "Core/Task/Task.h"
#include "Core/Utils/Utils.h"

#include "TaskTestSupport.h"

#include <QJsonArray>

using namespace velmora;
using namespace velmora::test;

namespace {

// This quoted uid doubles as a project uid below, so both lookups must bind it as a value.
const QString kKeyMapInjection = QStringLiteral("X' OR '1'='1");

// One row of the task's own key map: a server key, its counter key, the column and a value in
// the server's text form as it comes back in an upload.
struct KeyRow
{
    const char *serverKey;
    const char *counterKey;
    // The counter column is this name plus "Usn", except that orderInt pairs with orderIntUsn, as
    // the test below computes.
    const char *column;
    const char *serverValue;
    const char *newerValue; // a different value for the UPDATE direction
};

// The table is built once and shared by every test. In these values, lists join their items with
// "..", dates are in "dd.MM.yyyy hh:mm:ss" form, and numbers are plain text.
const std::vector<KeyRow> &keyRows()
{
    static const std::vector<KeyRow> rows = {
        { "Status", "usn_status", "status", "4", "5" },
        { "EmailPerformer", "usn_email_performer", "performerEmail", "perf@velmora.test",
            "p2@velmora.test" },
        { "Categories", "usn_categories", "tagUidsStr", "T1..T2", "T3" },
        { "UidProject", "usn_uid_project", "projectUid", "P1", "P2" },
        { "UidMarker", "usn_uid_marker", "markerUid", "default", "M2" },
        { "Readed", "usn_readed", "isReaded", "1", "0" },
        { "Focus", "usn_focus", "isFocused", "1", "0" },
        { "PerformerReaded", "usn_performerreaded", "isPerformerReaded", "0", "1" },
        { "OrderCustomer", "usn_customer_order", "customerOrder", "7", "8" },
        { "Contacts", "usn_contacts", "contactUids", "c1..c2", "c3" },
        { "CreateTime", "usn_createtime", "createTime", "01.02.2024 08:30:00",
            "02.02.2024 08:30:00" },
        { "PerformTime", "usn_performtime", "performTime", "03.02.2024 08:30:00",
            "04.02.2024 08:30:00" },
        { "CompleteTime", "usn_completetime", "completeTime", "05.02.2024 08:30:00",
            "06.02.2024 08:30:00" },
        { "InWorkTime", "usn_inworktime", "inWorkTime", "07.02.2024 08:30:00",
            "08.02.2024 08:30:00" },
        { "Time", "usn_time", "time", "600", "700" },
        { "Plan", "usn_plan", "plan", "3600", "7200" },
        { "Emails", "usn_list_members", "sharedAccess", "a@b..c@d", "e@f" },
        { "CheckList", "usn_checklist", "checkList", "1\nmilk\n\n0\nbread", "0\nmilk" },
        { "Name", "usn_name", "name", "Buy Milk", "Buy Bread" },
        { "Comment", "usn_comment", "comment", "Some Note", "Other" },
        { "UIDParent", "usn_uid_parent", "parentUid", "PARENT", "PARENT2" },
        { "Order", "usn_order", "orderInt", "3", "4" },
    };
    return rows;
}

// Converts the UTF-8 literals in the tables to QString.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// A complete server dictionary of a task by kOther for the signed-in user, counters at 3.
QJsonObject serverTask(const QString &uid)
{
    // These are the keys outside the key table, with their counters also at 3. The row-level usn
    // is 12.
    QJsonObject dic { { "UID", uid }, { "usn", "12" }, { "EmailCustomer", kOther },
        { "OrderNew", "2.5" }, { "usn_order_new", "3" }, { "TermBegin", "10.03.2024 09:00:00" },
        { "TermEnd", "10.03.2024 10:00:00" }, { "usn_term", "3" },
        { "TermBeginCustomer", "11.03.2024 09:00:00" },
        { "TermEndCustomer", "11.03.2024 10:00:00" }, { "usn_customer_term", "3" },
        { "Collapsed", "0" }, { "usn_collapsed", "3" }, { "SeriesEnd", "31.12.2024 00:00:00" },
        { "usn_series", "3" } };
    // Every key-table entry gets its value and a counter of 3, so a later counter of 4 is newer
    // and 2 is older.
    for (const KeyRow &row : keyRows()) {
        dic.insert(s(row.serverKey), s(row.serverValue));
        dic.insert(s(row.counterKey), QStringLiteral("3"));
    }
    // Every series field starts at "1" before SeriesType is set to 2, so an insert sees the whole
    // series block.
    for (const TaskSeriesColumns::Field &field : Task::seriesFields())
        dic.insert(QLatin1String(field.serverKey), QStringLiteral("1"));
    dic.insert(QStringLiteral("SeriesType"), QStringLiteral("2"));
    dic.insert(QStringLiteral("SeriesWeekFri"), QStringLiteral("1"));
    // This overrides the table's performer value, making the signed-in user the performer. That is
    // why the round trip expects kMe.
    dic.insert(QStringLiteral("EmailPerformer"), kMe);
    return dic;
}

class TaskKeyMapTest : public TaskTest
{
protected:
    std::optional<Row> storedRow(const QString &uid)
    {
        return queue->sync([&](Database &db) {
            return db.fetchOne(QStringLiteral("select * from Tasks where uid = ?"), { uid })
                .valueOr(std::nullopt);
        });
    }

    // Runs the key map in one block; INSERT starts with the uid in the result, as the applier
    // does, and stores the result.
    Result<QVariantMap> apply(
        RESULT_TYPE type, const QJsonObject &dic, const QString &uid, bool write = true)
    {
        return queue->sync([&](Database &db) -> Result<QVariantMap> {
            QVariantMap res;
            std::optional<Row> row;
            // Only INSERT may run without a stored row. A missing row is reported as an error
            // before updateDic runs.
            if (type != RESULT_TYPE::INSERT) {
                Result<std::optional<Row>> fetched
                    = db.fetchOne(QStringLiteral("select * from Tasks where uid = ?"), { uid });
                if (!fetched.ok() || !fetched->has_value())
                    return Error::invalid(QStringLiteral("no row"));
                row = **fetched;
            } else {
                res.insert(QStringLiteral("uid"), uid);
            }
            const ServerRecord record(dic);
            // UPLOAD passes no server record, so the map is built from the stored row alone.
            Result<void> r = Task::meta().updateDic(&db,
                type == RESULT_TYPE::UPLOAD ? nullptr : &record, row ? &*row : nullptr, res, type);
            if (!r.ok())
                return r.error();
            // With write false, the stored row keeps its old counters, so repeated applies in one
            // test all compare against the same state.
            if (write && type == RESULT_TYPE::INSERT)
                if (Result<void> w = Task::meta().insertMerged(db, res); !w.ok())
                    return w.error();
            if (write && type == RESULT_TYPE::UPDATE)
                if (Result<void> w = Task::meta().updateMerged(db, uid, res); !w.ok())
                    return w.error();
            return res;
        });
    }
};

} // namespace

TEST_F(TaskKeyMapTest, EveryKeyTravelsBothWays)
{
    const QJsonObject dic = serverTask(QStringLiteral("K1"));
    ASSERT_TRUE(apply(RESULT_TYPE::INSERT, dic, QStringLiteral("K1")).ok());

    // What arrived is what an upload sends back, under the same keys and counters.
    exec(QStringLiteral("update Tasks set usn = 0"));
    QJsonObject lists;
    ASSERT_TRUE(Task::meta().addObjectsToJSON(*queue, lists, QStringLiteral("tasks")).has_value());
    const QJsonArray uploaded = lists.value(QStringLiteral("tasks")).toArray();
    ASSERT_EQ(uploaded.size(), 1);
    const QJsonObject up = uploaded.first().toObject();
    for (const KeyRow &row : keyRows()) {
        SCOPED_TRACE(row.serverKey);
        // The expected performer is kMe because serverTask replaced the table's value.
        const QString expected
            = s(row.serverKey) == QLatin1String("EmailPerformer") ? kMe : s(row.serverValue);
        EXPECT_EQ(up.value(s(row.serverKey)).toString(), expected);
        EXPECT_EQ(up.value(s(row.counterKey)).toString(), QStringLiteral("3"));
    }
    // These keys live outside the key table. SeriesWeekTue is present because every series field
    // was set to "1".
    for (const char *key : { "UID", "EmailCustomer", "OrderNew", "TermBegin", "TermEnd",
             "TermBeginCustomer", "TermEndCustomer", "SeriesType", "SeriesWeekFri", "SeriesWeekTue",
             "SeriesEnd", "usn_series", "usn_term", "usn_customer_term", "usn_order_new" }) {
        SCOPED_TRACE(key);
        EXPECT_EQ(up.value(s(key)).toString(), dic.value(s(key)).toString());
    }
    // Local columns never travel.
    for (const char *key :
        { "customerIsCurrentUser", "ordinalDayInEra", "planFireDate", "name_lc", "v1f" })
        EXPECT_FALSE(up.contains(s(key))) << key;
}

TEST_F(TaskKeyMapTest, ANewerServerCounterReplacesEachFieldAndAnOlderOneResendsTheRow)
{
    ASSERT_TRUE(
        apply(RESULT_TYPE::INSERT, serverTask(QStringLiteral("K1")), QStringLiteral("K1")).ok());
    // Each field is tried alone against the stored counter of 3, because write is false on both
    // applies.
    for (const KeyRow &row : keyRows()) {
        SCOPED_TRACE(row.serverKey);
        QJsonObject newer = serverTask(QStringLiteral("K1"));
        newer.insert(s(row.serverKey), s(row.newerValue));
        newer.insert(s(row.counterKey), QStringLiteral("4"));
        Result<QVariantMap> res = apply(RESULT_TYPE::UPDATE, newer, QStringLiteral("K1"), false);
        ASSERT_TRUE(res.ok());
        // For example, the Status row yields the counter column statusUsn, and the Order row
        // yields orderIntUsn.
        const QString counterColumn = s(row.column) == QLatin1String("orderInt")
            ? QStringLiteral("orderIntUsn")
            : s(row.column) + QStringLiteral("Usn");
        EXPECT_EQ(res->value(counterColumn).toString(), QStringLiteral("4"));
        EXPECT_TRUE(res->contains(s(row.column)));
        // A newer server value is just taken, so the row is not marked for resending.
        EXPECT_FALSE(res->contains(QStringLiteral("usn")));

        QJsonObject older = newer;
        older.insert(s(row.counterKey), QStringLiteral("2"));
        res = apply(RESULT_TYPE::UPDATE, older, QStringLiteral("K1"), false);
        ASSERT_TRUE(res.ok());
        // A counter of 2 against the stored 3 leaves the local value in place and sets usn to 0,
        // which marks the row for upload.
        EXPECT_EQ(res->value(QStringLiteral("usn")).toString(), QStringLiteral("0"));
        EXPECT_FALSE(res->contains(s(row.column)));
    }
}

TEST_F(TaskKeyMapTest, AnInsertNeedsStatusAuthorAndEverySeriesKey)
{
    struct Case
    {
        const char *name;
        const char *removedKey;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        { "no status", "Status", false },
        { "no author", "EmailCustomer", false },
        { "no series weekday", "SeriesWeekSun", false },
        { "no marker", "UidMarker", false },
        { "no performer", "EmailPerformer", true },
        { "no tags", "Categories", true },
        { "no plan", "Plan", true },
        { "no series end", "SeriesEnd", true },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The uids run I1 to I8 in case order, so the loads below depend on this order: I5 lacks
        // the performer, I6 the tags, I7 the plan and I8 the series end.
        const QString uid = QStringLiteral("I%1").arg(++n);
        QJsonObject dic = serverTask(uid);
        dic.remove(s(c.removedKey));
        // Status, author, each series weekday and the marker are required. The other keys only
        // leave their columns empty.
        EXPECT_EQ(apply(RESULT_TYPE::INSERT, dic, uid).ok(), c.succeeds);
    }
    const Task noPerformer = load(QStringLiteral("I5"));
    EXPECT_FALSE(noPerformer.performerEmail().has_value());
    EXPECT_FALSE(load(QStringLiteral("I6")).tagUidsStr().has_value());
    EXPECT_FALSE(load(QStringLiteral("I7")).plan().has_value());
    EXPECT_FALSE(load(QStringLiteral("I8")).seriesEnd().has_value());
    // Without SeriesEnd the rest of the series is still stored, keeping type 2.
    EXPECT_EQ(load(QStringLiteral("I8")).seriesType(), 2);
}

TEST_F(TaskKeyMapTest, TheSeriesMovesAsOneBlock)
{
    ASSERT_TRUE(
        apply(RESULT_TYPE::INSERT, serverTask(QStringLiteral("K1")), QStringLiteral("K1")).ok());
    QJsonObject dic = serverTask(QStringLiteral("K1"));
    dic.insert(QStringLiteral("SeriesType"), QStringLiteral("3"));
    dic.insert(QStringLiteral("SeriesMonthDay"), QStringLiteral("31"));
    dic.remove(QStringLiteral("SeriesEnd"));
    // usn_series 4 beats the stored 3, so every series column enters the merged map, even the ones
    // that did not change.
    dic.insert(QStringLiteral("usn_series"), QStringLiteral("4"));
    Result<QVariantMap> res = apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("K1"));
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->value(QStringLiteral("seriesUsn")).toString(), QStringLiteral("4"));
    for (const TaskSeriesColumns::Field &field : Task::seriesFields())
        EXPECT_TRUE(res->contains(QLatin1String(field.column))) << field.column;
    Task stored = load(QStringLiteral("K1"));
    EXPECT_EQ(stored.seriesType(), 3);
    EXPECT_EQ(stored.seriesMonthDay(), 31);
    // SeriesEnd is missing from the dictionary, so the stored end is cleared instead of kept.
    EXPECT_FALSE(stored.seriesEnd().has_value()) << "all series values move together";

    // The update above was written, so the stored series counter is 4 and a 3 now counts as older.
    dic.insert(QStringLiteral("usn_series"), QStringLiteral("3"));
    res = apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("K1"), false);
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res->value(QStringLiteral("usn")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(res->contains(QStringLiteral("seriesType")));

    // Without a series counter the block is neither taken nor resent.
    dic.remove(QStringLiteral("usn_series"));
    res = apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("K1"), false);
    ASSERT_TRUE(res.ok());
    EXPECT_FALSE(
        res->contains(QStringLiteral("seriesType")) || res->contains(QStringLiteral("usn")));
}

TEST_F(TaskKeyMapTest, AChangedAuthorDeletesOnlyThatTaskAndAsksForAFullSync)
{
    for (const QString &uid : { kKeyMapInjection, QStringLiteral("OTHER") })
        ASSERT_TRUE(apply(RESULT_TYPE::INSERT, serverTask(uid), uid).ok());
    QJsonObject same = serverTask(kKeyMapInjection);
    // An unchanged author causes no sync request.
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, same, kKeyMapInjection, false).ok());
    EXPECT_TRUE(hooks.syncRequests.empty());

    QJsonObject changed = serverTask(kKeyMapInjection);
    // A different author removes only this task's row and asks for a full sync (true). OTHER
    // stays.
    changed.insert(QStringLiteral("EmailCustomer"), QStringLiteral("third@velmora.test"));
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, changed, kKeyMapInjection, false).ok());
    EXPECT_EQ(count(QStringLiteral("Tasks")), 1);
    EXPECT_EQ(count(QStringLiteral("Tasks"), QStringLiteral("uid = 'OTHER'")), 1);
    EXPECT_EQ(hooks.syncRequests, std::vector<bool> { true });
}

TEST_F(TaskKeyMapTest, RolesReadMarksAndNotificationsOnReceipt)
{
    struct Case
    {
        const char *name;
        QString author;
        std::optional<QString> performer; // none: the key is absent
        const char *readed;
        std::optional<QString> project;
        const char *wantAuthorFlag;
        const char *wantPerformerFlag;
        const char *wantExistPerformer;
        const char *wantReaded;
        int newTaskNotices;
    };
    // The quoted uid names a quiet project and LOUD a non-quiet one. GONE is never stored.
    exec(QStringLiteral(
             "insert into projects (uid, name, creatorEmail, isQuiet) values (?, 'q', ?, 1)"),
        { kKeyMapInjection, kOther });
    exec(QStringLiteral(
             "insert into projects (uid, name, creatorEmail, isQuiet) values ('LOUD', 'l', ?, 0)"),
        { kOther });
    // In these cases existPerformer is "0" only when the user is both author and performer.
    // Someone else's task in a quiet project arrives marked read although Readed is "0".
    const std::vector<Case> cases = {
        { "new task for me, unread", kOther, kMe, "0", std::nullopt, "0", "1", "1", "0", 1 },
        { "new task for me, read", kOther, kMe, "1", std::nullopt, "0", "1", "1", "1", 0 },
        { "my own task", kMe, kMe, "0", std::nullopt, "1", "1", "0", "0", 0 },
        { "someone else's in a quiet project", kOther, QStringLiteral("x@y"), "0", kKeyMapInjection, "0",
            "0", "1", "1", 0 },
        { "someone else's in a loud project", kOther, QStringLiteral("x@y"), "0",
            QStringLiteral("LOUD"), "0", "0", "1", "0", 0 },
        { "someone else's in a project not stored", kOther, QStringLiteral("x@y"), "0",
            QStringLiteral("GONE"), "0", "0", "1", "0", 0 },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The notice list is cleared for each case, so the size check counts only this insert.
        hooks.newTaskToMe.clear();
        const QString uid = QStringLiteral("R%1").arg(++n);
        QJsonObject dic = serverTask(uid);
        dic.insert(QStringLiteral("EmailCustomer"), c.author);
        dic.insert(QStringLiteral("EmailPerformer"), c.performer.value_or(QString()));
        dic.insert(QStringLiteral("Readed"), s(c.readed));
        if (c.project)
            dic.insert(QStringLiteral("UidProject"), *c.project);
        else
            dic.remove(QStringLiteral("UidProject"));
        Result<QVariantMap> res = apply(RESULT_TYPE::INSERT, dic, uid);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(
            res->value(QStringLiteral("customerIsCurrentUser")).toString(), s(c.wantAuthorFlag));
        EXPECT_EQ(res->value(QStringLiteral("performerIsCurrentUser")).toString(),
            s(c.wantPerformerFlag));
        EXPECT_EQ(res->value(QStringLiteral("existPerformer")).toString(), s(c.wantExistPerformer));
        EXPECT_EQ(res->value(QStringLiteral("isReaded")).toString(), s(c.wantReaded));
        // Only a task from someone else, given to the user and still unread, produces a new-task
        // notice.
        ASSERT_EQ(int(hooks.newTaskToMe.size()), c.newTaskNotices);
        if (c.newTaskNotices) {
            // "Buy Milk" is the Name from the key table, paired with the task's uid.
            EXPECT_EQ(hooks.newTaskToMe.front(), std::make_pair(QStringLiteral("Buy Milk"), uid));
        }
    }

    // A task I gave someone else arrives READY and unread: its stored name is announced.
    QJsonObject mine = serverTask(QStringLiteral("READY"));
    mine.insert(QStringLiteral("EmailCustomer"), kMe);
    mine.insert(QStringLiteral("EmailPerformer"), kOther);
    ASSERT_TRUE(apply(RESULT_TYPE::INSERT, mine, QStringLiteral("READY")).ok());
    // Newer counters (4 against 3) bring status 5 and an unread mark. For a task the user gave
    // someone else, this announces it as ready once.
    mine.insert(QStringLiteral("Status"), QStringLiteral("5"));
    mine.insert(QStringLiteral("usn_status"), QStringLiteral("4"));
    mine.insert(QStringLiteral("Readed"), QStringLiteral("0"));
    mine.insert(QStringLiteral("usn_readed"), QStringLiteral("4"));
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, mine, QStringLiteral("READY")).ok());
    ASSERT_EQ(hooks.taskIsReady.size(), 1u);
    EXPECT_EQ(hooks.taskIsReady.front(),
        std::make_pair(QStringLiteral("Buy Milk"), QStringLiteral("READY")));
}

TEST_F(TaskKeyMapTest, TheDayNumberFollowsTheRoleAndTheNewestTerms)
{
    // performerDay comes from TermBegin (10 March) and authorDay from TermBeginCustomer (11 March)
    // in serverTask.
    const qint32 performerDay = Task::calcOrigDay(utc(2024, 3, 10));
    const qint32 authorDay = Task::calcOrigDay(utc(2024, 3, 11));
    struct Case
    {
        const char *name;
        QString author;
        QString performer;
        bool performerTerm;
        qint32 want;
    };
    const std::vector<Case> cases = {
        { "author for another performer", kMe, kOther, true, 0 },
        { "performer with a term", kOther, kMe, true, performerDay },
        { "performer with only the author's term", kOther, kMe, false, authorDay },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QStringLiteral("D%1").arg(++n);
        QJsonObject dic = serverTask(uid);
        dic.insert(QStringLiteral("EmailCustomer"), c.author);
        dic.insert(QStringLiteral("EmailPerformer"), c.performer);
        // With the performer's term set to the absent-date texts, the day falls back to the
        // author's term.
        if (!c.performerTerm) {
            dic.insert(QStringLiteral("TermBegin"), QString(Utils::kAbsentBeginDateText));
            dic.insert(QStringLiteral("TermEnd"), QString(Utils::kAbsentEndDateText));
        }
        Result<QVariantMap> res = apply(RESULT_TYPE::INSERT, dic, uid);
        ASSERT_TRUE(res.ok());
        EXPECT_EQ(load(uid).ordinalDayInEra(), c.want);
    }

    // An update without new terms or people leaves the day alone; a newer term recomputes it
    // with the stored flags.
    exec(QStringLiteral("update Tasks set ordinalDayInEra = 7 where uid = 'D2'"));
    QJsonObject dic = serverTask(QStringLiteral("D2"));
    // Keeping kOther as author leaves the user in the performer role, so the newer term below is
    // the one that counts.
    dic.insert(QStringLiteral("EmailCustomer"), kOther);
    dic.insert(QStringLiteral("Name"), QStringLiteral("Renamed"));
    dic.insert(QStringLiteral("usn_name"), QStringLiteral("4"));
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("D2")).ok());
    EXPECT_EQ(load(QStringLiteral("D2")).ordinalDayInEra(), 7);
    // name_lc follows the newer name in lower case.
    EXPECT_EQ(load(QStringLiteral("D2")).name_lc(), QStringLiteral("renamed"));
    dic.insert(QStringLiteral("TermEnd"), QStringLiteral("20.03.2024 10:00:00"));
    dic.insert(QStringLiteral("TermBegin"), QStringLiteral("20.03.2024 09:00:00"));
    dic.insert(QStringLiteral("usn_term"), QStringLiteral("4"));
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("D2")).ok());
    // usn_term 4 is newer, so the day is recomputed from the 20 March begin.
    EXPECT_EQ(load(QStringLiteral("D2")).ordinalDayInEra(), Task::calcOrigDay(utc(2024, 3, 20)));
}

TEST_F(TaskKeyMapTest, TheReminderMomentFollowsStatusPlanAndTime)
{
    // Wall-clock now: 5 March 2024 12:00 whatever the zone.
    for (const char *zone : { "UTC", "America/New_York", "Asia/Kolkata" }) {
        SCOPED_TRACE(zone);
        const QTimeZone tz(zone);
        clock.setTimeZone(tz);
        // Now is set to 12:00 in each zone, and the expected moment below is the same UTC value in
        // every round.
        clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(12, 0), tz));
        installServices();
        // Each zone gets its own task uid, so the rounds do not collide.
        const QString uid = QStringLiteral("W-")
            + QString::fromLatin1(zone).replace(QLatin1Char('/'), QLatin1Char('-'));
        QJsonObject dic = serverTask(uid);
        dic.insert(QStringLiteral("Status"), QStringLiteral("4"));
        dic.insert(QStringLiteral("InWorkTime"), QStringLiteral("05.03.2024 11:50:00"));
        dic.insert(QStringLiteral("Plan"), QStringLiteral("3600"));
        dic.insert(QStringLiteral("Time"), QStringLiteral("600"));
        ASSERT_TRUE(apply(RESULT_TYPE::INSERT, dic, uid).ok());
        // The plan is 3600 s and 600 s are used, leaving 3000 s. 11:50 plus 50 minutes gives
        // 12:40.
        EXPECT_EQ(load(uid).planFireDate(), utc(2024, 3, 5, 12, 40));

        // Only the name changes: the moment stays.
        dic.insert(QStringLiteral("Name"), QStringLiteral("x"));
        dic.insert(QStringLiteral("usn_name"), QStringLiteral("4"));
        ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, uid).ok());
        EXPECT_EQ(load(uid).planFireDate(), utc(2024, 3, 5, 12, 40));

        // The time used up: no moment.
        dic.insert(QStringLiteral("Time"), QStringLiteral("3600"));
        dic.insert(QStringLiteral("usn_time"), QStringLiteral("4"));
        ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, uid).ok());
        EXPECT_FALSE(load(uid).planFireDate().has_value());

        // A plan the server cleared gives no moment, though one is stored.
        dic.insert(QStringLiteral("Time"), QStringLiteral("0"));
        dic.insert(QStringLiteral("usn_time"), QStringLiteral("5"));
        ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, uid).ok());
        ASSERT_TRUE(load(uid).planFireDate().has_value());
        // An empty Plan with a newer counter clears the plan, and with it the moment.
        dic.insert(QStringLiteral("Plan"), QString());
        dic.insert(QStringLiteral("usn_plan"), QStringLiteral("4"));
        ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, uid).ok());
        EXPECT_FALSE(load(uid).plan().has_value());
        EXPECT_FALSE(load(uid).planFireDate().has_value());
    }
}

TEST_F(TaskKeyMapTest, ACommentClearedByTheServerClearsItsLowerCaseCopy)
{
    ASSERT_TRUE(
        apply(RESULT_TYPE::INSERT, serverTask(QStringLiteral("C1")), QStringLiteral("C1")).ok());
    // comment_lc is the lower-case copy of the Comment "Some Note".
    EXPECT_EQ(load(QStringLiteral("C1")).comment_lc(), QStringLiteral("some note"));
    QJsonObject dic = serverTask(QStringLiteral("C1"));
    // An empty Comment with a newer counter must clear the copy rather than keep the old text.
    dic.insert(QStringLiteral("Comment"), QString());
    dic.insert(QStringLiteral("usn_comment"), QStringLiteral("4"));
    ASSERT_TRUE(apply(RESULT_TYPE::UPDATE, dic, QStringLiteral("C1")).ok());
    EXPECT_FALSE(load(QStringLiteral("C1")).comment_lc().has_value());
}

TEST_F(TaskKeyMapTest, TheOrderUploadsAsItsShortestNumberText)
{
    // Here the third task() argument is the value that comes back under OrderNew.
    Task a = task(QStringLiteral("A"), std::nullopt, 2.5);
    Task b = task(QStringLiteral("B"), std::nullopt, 3.0);
    Task c = task(QStringLiteral("C"), std::nullopt, 1e-07);
    store(a);
    store(b);
    store(c);
    QJsonObject lists;
    ASSERT_TRUE(Task::meta().addObjectsToJSON(*queue, lists, QStringLiteral("tasks")).has_value());
    QMap<QString, QString> orders;
    for (const QJsonValue &v : lists.value(QStringLiteral("tasks")).toArray())
        orders.insert(v.toObject().value(QStringLiteral("UID")).toString(),
            v.toObject().value(QStringLiteral("OrderNew")).toString());
    // 2.5 stays "2.5", 3.0 loses its fraction, and 1e-07 keeps its exponent form.
    EXPECT_EQ(orders.value(QStringLiteral("A")), QStringLiteral("2.5"));
    EXPECT_EQ(orders.value(QStringLiteral("B")), QStringLiteral("3"));
    EXPECT_EQ(orders.value(QStringLiteral("C")), QStringLiteral("1e-07"));
}
