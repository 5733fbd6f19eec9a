// Tasks and cards dropped on a calendar day.

#include "DataSourcesFixture.h"

#include "Core/DataSources/TaskDayDrop.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Task/Task.h"

#include <optional>

namespace velmora::test {
namespace {

// Records every toast title, posted event and navigator reload a drop causes, so each test can
// check exactly what was written and announced.
class TaskDayDropTest : public DataSourcesFixture
{
protected:
    void SetUp() override
    {
        DataSourcesFixture::SetUp();
        toastObserver = center.addObserver(QString(NotificationName::showToastNotification),
            [this](const Notification &n) {
                toasts << n.userInfo.value(QString(kShowToastTitleKey)).toString();
            });
        // Each event is stored as "event|additional|multi" or "event|additional|single" after the
        // bool flag.
        hooks.postEvent = [this](const QString &event, const QString &additional, bool multi) {
            events << event + QLatin1Char('|') + additional + (multi ? "|multi" : "|single");
        };
        hooks.reloadNavigator = [this] { ++navigatorReloads; };
        // With the "en" locale the toast reads like "Moved to 20 Mar 2024".
        hooks.localeName = QStringLiteral("en");
    }

    // The toast observer is removed before the base TearDown runs.
    void TearDown() override
    {
        center.removeObserver(toastObserver);
        DataSourcesFixture::TearDown();
    }

    // The column name is pasted into the statement text and only the uid is bound, so name must be
    // a plain column name.
    QVariant column(const QString &uid, const char *name)
    {
        return value(QStringLiteral("select ") + QString::fromLatin1(name)
                + QStringLiteral(" from Tasks where uid = ?"),
            {uid});
    }
    QString term(const QString &uid, const char *name) { return column(uid, name).toString(); }

    // Drops onto 2024-03-20 unless another day is given.
    bool drop(const QString &text, QDate day = QDate(2024, 3, 20))
    {
        return TaskDayDrop::drop(text, day, *context, hooks);
    }

    // A term write sets termUsn, so a count of 0 means no task's term was touched. No event, toast
    // or sync request may follow either.
    void expectNothingWritten()
    {
        // termUsn <> 0 is the mark a term write leaves.
        EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where termUsn <> 0")).toInt(), 0);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_EQ(syncRequests, 0);
    }

    TaskDayDrop::Hooks hooks;
    NotificationCenter::Token toastObserver = 0;
    QStringList toasts;
    QStringList events;
    int navigatorReloads = 0;
};

// A missing begin or end leaves that column out of the insert. newBegin and newEnd are the stored
// texts expected after the drop.
struct TermRow
{
    const char *name;
    std::optional<QDateTime> begin;
    std::optional<QDateTime> end;
    const char *newBegin;
    const char *newEnd;
};

// Traced on 2024-03-20: a missing term becomes the whole day. A missing end takes the wall-clock
// 12:00. A begin of 22:00 with an end of 08:00 would end before it begins, so the end becomes
// 23:59:59.
TEST_F(TaskDayDropTest, KeepsTheTimesOfDayOnTheNewDay)
{
    // The wall clock reads 12:00 (UTC zone): the time a missing end takes.
    const std::vector<TermRow> rows {
        {"timed 10-11", utc(2024, 3, 5, 10), utc(2024, 3, 5, 11), "2024-03-20 10:00:00.000",
            "2024-03-20 11:00:00.000"},
        {"several days shrink to one", utc(2024, 3, 5, 10), utc(2024, 3, 8, 18),
            "2024-03-20 10:00:00.000", "2024-03-20 18:00:00.000"},
        {"no term: the whole day", std::nullopt, std::nullopt, "2024-03-20 00:00:00.000",
            "2024-03-20 23:59:59.000"},
        {"whole day stays whole", utc(2024, 3, 5), utc(2024, 3, 5, 23, 59, 59),
            "2024-03-20 00:00:00.000", "2024-03-20 23:59:59.000"},
        {"no end: the current time of day", utc(2024, 3, 5, 9, 30), std::nullopt,
            "2024-03-20 09:30:00.000", "2024-03-20 12:00:00.000"},
        {"22:00 to 08:00 never ends before it begins", utc(2024, 3, 5, 22), utc(2024, 3, 6, 8),
            "2024-03-20 22:00:00.000", "2024-03-20 23:59:59.000"},
    };
    int n = 0;
    for (const TermRow &row : rows) {
        SCOPED_TRACE(row.name);
        const QString uid = QStringLiteral("t%1").arg(++n);
        QVariantMap columns;
        if (row.begin)
            columns.insert(QStringLiteral("termBegin"), *row.begin);
        if (row.end)
            columns.insert(QStringLiteral("termEnd"), *row.end);
        insertTask(uid, columns);
        // Reloaded after each insert, so the dropped task is in the cache.
        loadCache();
        ASSERT_TRUE(drop(uid));
        EXPECT_EQ(term(uid, "termBegin"), QString::fromLatin1(row.newBegin));
        EXPECT_EQ(term(uid, "termEnd"), QString::fromLatin1(row.newEnd));
        // The day ordinal is recomputed for the new day. usn is expected to be 0 afterwards.
        EXPECT_EQ(column(uid, "ordinalDayInEra").toInt(), Task::calcOrigDay(utc(2024, 3, 20)));
        EXPECT_EQ(column(uid, "usn").toInt(), 0);
        const SDTaskListCellDataItem item = cache->getUnsafeTaskData(uid)->getCellDataItem();
        // The cached node must carry the same new begin as the stored row.
        EXPECT_EQ(item.termBegin->toString(u"yyyy-MM-dd HH:mm:ss.zzz"),
            QString::fromLatin1(row.newBegin));
    }
    // Each single-uid drop gives one toast and one sync request. The event has "multi" as both
    // additional text and flag, even for one uid.
    EXPECT_EQ(toasts.size(), int(rows.size()));
    EXPECT_EQ(toasts.value(0), QStringLiteral("Moved to 20 Mar 2024"));
    EXPECT_EQ(events.value(0), QStringLiteral("drop_task_to_calendar|multi|multi"));
    EXPECT_EQ(syncRequests, int(rows.size()));
}

TEST_F(TaskDayDropTest, ATaskMissingFromTheCacheKeepsItsStoredTimes)
{
    // No loadCache here, so the new times must come from the stored columns.
    insertTask(QStringLiteral("uncached"),
        {{QStringLiteral("termBegin"), utc(2024, 3, 5, 10)},
            {QStringLiteral("termEnd"), utc(2024, 3, 5, 11)}});
    ASSERT_TRUE(drop(QStringLiteral("uncached")));
    EXPECT_EQ(term(QStringLiteral("uncached"), "termBegin"), "2024-03-20 10:00:00.000");
    EXPECT_EQ(term(QStringLiteral("uncached"), "termEnd"), "2024-03-20 11:00:00.000");
}

TEST_F(TaskDayDropTest, SeveralUidsMoveTogetherWithOneToastAndOneEvent)
{
    for (const char *uid : {"a", "b", "c"})
        insertTask(QString::fromLatin1(uid), {{QStringLiteral("termBegin"), utc(2024, 3, 5, 8)},
                                                {QStringLiteral("termEnd"), utc(2024, 3, 5, 9)}});
    loadCache();
    // Onto a leading cell of April's grid: the day of that cell, in March.
    ASSERT_TRUE(drop(QStringLiteral("a\nb\r\nc\n"), QDate(2024, 3, 31)));
    for (const char *uid : {"a", "b", "c"})
        EXPECT_EQ(term(QString::fromLatin1(uid), "termBegin"), "2024-03-31 08:00:00.000") << uid;
    // The three tasks share a single toast, event and sync request.
    EXPECT_EQ(toasts, QStringList {QStringLiteral("Moved to 31 Mar 2024")});
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(syncRequests, 1);
}

TEST_F(TaskDayDropTest, ACardBecomesANewTaskOnThatDay)
{
    // The user writes on the card's board (listed in another case).
    exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, writes) VALUES "
                        "('b1', 'Plans', 'bob@x.test', 'ME@x.test')"));
    // The card's usn is read before the drop to show the card row is left untouched.
    exec(QStringLiteral("INSERT INTO Cards (uid, name, board) VALUES (?, ?, ?)"),
        {QStringLiteral("card1"), QStringLiteral("Call the printer"), QStringLiteral("b1")});
    const QVariant cardUsn = value(QStringLiteral("select usn from Cards where uid = 'card1'"));
    ASSERT_TRUE(drop(QStringLiteral("card1")));
    const QString uid = value(QStringLiteral("select uid from Tasks where name = ?"),
        {QStringLiteral("Call the printer")})
                            .toString();
    ASSERT_FALSE(uid.isEmpty());
    // The new task's uid is in upper case.
    EXPECT_EQ(uid, uid.toUpper());
    EXPECT_EQ(term(uid, "termBegin"), "2024-03-20 00:00:00.000");
    EXPECT_EQ(term(uid, "termEnd"), "2024-03-20 23:59:59.000");
    EXPECT_EQ(term(uid, "customerEmail"), QString::fromLatin1(kLogin));
    EXPECT_EQ(value(QStringLiteral("select count(*) from Cards")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("select usn from Cards where uid = 'card1'")), cardUsn)
        << "the card itself is unchanged";
    EXPECT_EQ(toasts.size(), 1);
}

struct RefusedRow
{
    const char *name;
    const char *text;
};

// Each refused text leaves the first task's term unchanged and writes nothing. One bad uid refuses
// the whole drop, even after a good one.
TEST_F(TaskDayDropTest, RefusesTheWholeDropBeforeWritingAnything)
{
    insertTask(QStringLiteral("mine"), {{QStringLiteral("termBegin"), utc(2024, 3, 5, 10)}});
    insertTask(QStringLiteral("theirs"),
        {{QStringLiteral("customerEmail"), QStringLiteral("bob@x.test")},
            {QStringLiteral("customerIsCurrentUser"), 0},
            {QStringLiteral("performerEmail"), QStringLiteral("ann@x.test")},
            {QStringLiteral("performerIsCurrentUser"), 0}});
    loadCache();
    const std::vector<RefusedRow> rows {
        {"text that is no uid", "hello world"},
        {"a quote does not reach the statement", "mine' or '1'='1"},
        {"a good uid, then an unknown one", "mine\nnot-a-uid"},
        {"a task the user neither authors nor performs", "mine\ntheirs"},
    };
    // Each refused drop reloads the navigator once, which this counter tracks.
    int reloads = 0;
    for (const RefusedRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(drop(QString::fromLatin1(row.text)));
        EXPECT_EQ(navigatorReloads, ++reloads);
        expectNothingWritten();
        EXPECT_EQ(term(QStringLiteral("mine"), "termBegin"), "2024-03-05 10:00:00.000");
    }
    // Cards only from boards on which the user may move them.
    exec(QStringLiteral("INSERT INTO Boards (uid, name, EmailCreator, writes, reads) VALUES "
                        "('read', 'R', 'bob@x.test', 'ann@x.test', 'me@x.test')"));
    exec(QStringLiteral("INSERT INTO Cards (uid, name, board) VALUES ('c-read', 'x', 'read')"));
    exec(QStringLiteral("INSERT INTO Cards (uid, name, board) VALUES ('c-none', 'x', 'gone')"));
    // Task count 2 means no task was made from a refused card.
    for (const RefusedRow &row : std::vector<RefusedRow> {
             {"a card of a board the user only reads", "c-read"},
             {"a card of a board that is not stored", "c-none"},
             {"a good task with a reader's card", "mine\nc-read"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(drop(QString::fromLatin1(row.text)));
        expectNothingWritten();
        EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 2);
    }
    // While a project row is dragged its uid is never taken for a card.
    exec(QStringLiteral("INSERT INTO Cards (uid, name, board) VALUES ('p1', 'x', 'b')"));
    // While a project is dragged, "p1" is refused even though a card with that uid is stored.
    hooks.isDraggingProject = [] { return true; };
    EXPECT_FALSE(drop(QStringLiteral("p1")));
    expectNothingWritten();
}

TEST_F(TaskDayDropTest, TheUsersOwnPerformedTaskMovesEvenWhenSomeoneElseAuthoredIt)
{
    // The task's own customer is bob; the user is tied to it through performerEmail.
    insertTask(QStringLiteral("assigned"),
        {{QStringLiteral("customerEmail"), QStringLiteral("bob@x.test")},
            {QStringLiteral("customerIsCurrentUser"), 0},
            {QStringLiteral("performerEmail"), QStringLiteral("ME@x.test")}});
    loadCache();
    ASSERT_TRUE(drop(QStringLiteral("assigned")));
    // It has no term, so it moves to the start of the whole day.
    EXPECT_EQ(term(QStringLiteral("assigned"), "termBegin"), "2024-03-20 00:00:00.000");
}

TEST_F(TaskDayDropTest, TextWithoutUidsIsTakenAndChangesNothing)
{
    // Text with no uids is accepted, yet nothing is written, announced or synced.
    EXPECT_TRUE(drop(QStringLiteral("\n")));
    expectNothingWritten();
}

} // namespace
} // namespace velmora::test
