// User texts in list statements: search and filter texts, logins and keys with quotes, "%", "_"
// and "\" select exactly the tasks that contain them, and the statement's own shape (the empty
// filter, the order switch, the overdue column) holds.

#include "DataSourcesFixture.h"

#include "Core/DataSources/SDDataSourceAccessTasks.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/DataSources/SDDataSourceInWork.h"
#include "Core/DataSources/SDDataSourceUnsorted.h"

#include <functional>

namespace velmora::test {
namespace {

// Each case starts from nine status-4 tasks whose names hold the characters under test. Pairs such
// as "50%"/"500" and "a_b"/"axb" differ only where a LIKE wildcard would blur them, so any
// wildcard leaking into a statement shows up as an extra uid.
class SearchAndFilterTest : public DataSourcesFixture
{
protected:
    // The base SetUp runs first, before any insertTask below.
    void SetUp() override
    {
        DataSourcesFixture::SetUp();
        // Every task gets status 4. The comment column is written only when a valid QVariant is
        // passed; the default QVariant() is invalid, so most tasks have no comment column.
        const auto named
            = [this](const char *uid, const QString &name, const QVariant &comment = QVariant()) {
                  QVariantMap columns { { QStringLiteral("name"), name },
                      { QStringLiteral("status"), 4 } };
                  if (comment.isValid())
                      columns.insert(QStringLiteral("comment"), comment);
                  insertTask(QString::fromLatin1(uid), columns);
              };
        // "Budget 500 done" is the near miss for "50%". As a LIKE pattern, "50%" would match it
        // too, so the percent cases expect only "pct".
        named("pct", QStringLiteral("Budget 50% done"));
        named("num", QStringLiteral("Budget 500 done"));
        // "_" matches any one character in LIKE, so a non-literal "a_b" would also select "axb
        // plan".
        named("under", QStringLiteral("a_b plan"));
        named("nounder", QStringLiteral("axb plan"));
        named("quote", QStringLiteral("O'Brien call"));
        named("dquote", QStringLiteral("Say \"hi\" twice"));
        named("bslash", QStringLiteral("C:\\path\\x"));
        // The search text appears only in the comment, not the name, so this case shows the
        // comment column is searched as well.
        named("comment", QStringLiteral("plain"), QStringLiteral("Holds the SECRET word"));
        named("cyrillic", QStringLiteral("Отчёт за МАРТ"));
    }
};

// One row of the shared text table. name labels the SCOPED_TRACE; expected holds the uids that
// must be selected, and an empty list means no task at all.
struct TextCase
{
    const char *name;
    QString text;
    QStringList expected;
};

const std::vector<TextCase> &textCases()
{
    // "O'BRIEN" must find "O'Brien call", so matching ignores ASCII case. The last case, shaped
    // like statement pieces, must select nothing, because it is matched as plain text rather than
    // joined into the statement.
    static const std::vector<TextCase> cases {
        { "percent is literal", QStringLiteral("50%"), { "pct" } },
        { "a lone percent", QStringLiteral("%"), { "pct" } },
        { "underscore is literal", QStringLiteral("a_b"), { "under" } },
        { "a lone underscore", QStringLiteral("_"), { "under" } },
        { "single quote", QStringLiteral("o'brien"), { "quote" } },
        { "upper case is lowered", QStringLiteral("O'BRIEN"), { "quote" } },
        { "double quotes", QStringLiteral("\"hi\""), { "dquote" } },
        { "backslash", QStringLiteral("\\path\\"), { "bslash" } },
        { "comment", QStringLiteral("secret"), { "comment" } },
        { "beyond ASCII", QStringLiteral("МАРТ"), { "cyrillic" } },
        { "statement text", QStringLiteral("') or 1=1 --"), {} },
    };
    return cases;
}

// Each text goes in through the search constructor. Both sides pass through setText before
// comparing.
TEST_F(SearchAndFilterTest, SearchTakesTheTextLiterally)
{
    for (const TextCase &c : textCases()) {
        SCOPED_TRACE(c.name);
        SDDataSourceAllTasks search(c.text, *context);
        EXPECT_EQ(setText(selected(search)), setText(c.expected));
    }
}

// The same table runs through setFilterStr on the in-work list and must give the same uids as the
// search, so the filter text is matched the same way.
TEST_F(SearchAndFilterTest, FilterReplacesTheConditionAndTakesTheTextLiterally)
{
    for (const TextCase &c : textCases()) {
        SCOPED_TRACE(c.name);
        SDDataSourceInWork list(*context);
        list.setFilterStr(c.text);
        EXPECT_EQ(setText(selected(list)), setText(c.expected));
    }
}

// Subtasks of the employee list follow the base rule: allowed exactly while no filter is set,
// even an empty one.
TEST_F(SearchAndFilterTest, EmptyFilterSelectsNothingAndStopsAdding)
{
    // With no filter set, subtasks may be added. QString() sets an empty filter, which selects no
    // task and disables adding. std::nullopt removes the filter again, and adding returns.
    SDDataSourceFromUser list(QString::fromLatin1(kLogin), QStringLiteral("Me"),
        USERS_NAVIGATION_SECTION::STAFF, *context);
    EXPECT_TRUE(list.canAddTasksChildren());
    list.setFilterStr(QString());
    EXPECT_TRUE(selected(list).isEmpty());
    EXPECT_FALSE(list.canAddTasksChildren());
    list.setFilterStr(std::nullopt);
    EXPECT_TRUE(list.canAddTasksChildren());
}

// "pct-draft" is a temp entity and "pct-done" has status 1; both contain "50%". With true as the
// second argument only the status-4 "pct" is selected. With false "pct-done" joins it, while the
// draft stays out in both calls.
TEST_F(SearchAndFilterTest, FilterKeepsTheGuards)
{
    insertTask(QStringLiteral("pct-draft"),
        { { QStringLiteral("name"), QStringLiteral("50% draft") },
            { QStringLiteral("isTempEntity"), 1 } });
    insertTask(QStringLiteral("pct-done"),
        { { QStringLiteral("name"), QStringLiteral("50% done") },
            { QStringLiteral("status"), 1 } });
    SDDataSourceInWork list(*context);
    list.setFilterStr(QStringLiteral("50%"));
    EXPECT_EQ(setText(selected(list, true)), setText({ "pct" }));
    EXPECT_EQ(setText(selected(list, false)), setText({ "pct", "pct-done" }));
}

TEST_F(SearchAndFilterTest, LoginsAndKeysWithQuotes)
{
    const QString login = QStringLiteral("o'neil_%@x.test");
    settings->setLogin(login);
    // The login is the tail of a longer sharedAccess text, so the access list finds it inside
    // other content.
    insertTask(QStringLiteral("shared"),
        { { QStringLiteral("sharedAccess"), QStringLiteral("a@x..") + login } });
    insertTask(QStringLiteral("shared-like"),
        { { QStringLiteral("sharedAccess"), QStringLiteral("o'neil_x@x.test") } });
    // The unsorted list takes this task through its customerEmail equal to the quoted login and
    // its null markerUid.
    insertTask(QStringLiteral("unsorted"),
        { { QStringLiteral("customerEmail"), login },
            { QStringLiteral("markerUid"), QVariant() } });
    insertTask(
        QStringLiteral("marked"), { { QStringLiteral("markerUid"), QStringLiteral("m'\"x") } });
    // Each list must return exactly its own task. This covers the quoted login against
    // sharedAccess, the login against customerEmail, and a marker key holding both quote kinds.
    EXPECT_EQ(setText(selected(SDDataSourceAccessTasks(*context))), setText({ "shared" }));
    EXPECT_EQ(setText(selected(SDDataSourceUnsorted(*context))), setText({ "unsorted" }));
    EXPECT_EQ(setText(selected(
                  SDDataSourceFromMarker(QStringLiteral("m'\"x"), QStringLiteral("M"), *context))),
        setText({ "marked" }));
}

TEST_F(SearchAndFilterTest, OrderSwitchMovesOnlyOtherAuthorsTasks)
{
    // All fixture tasks are removed, so only the four tasks below take part in the ordering.
    exec(QStringLiteral("DELETE FROM Tasks"));
    insertUser(QStringLiteral("u-bob"), QStringLiteral("bob@x.test"), QStringLiteral("Bob"), 1);
    // mine sets both customerIsCurrentUser and a customerEmail of the current login. Other tasks
    // name bob, inserted above as a user, as customer. Every task has the current user as
    // performer.
    const auto add = [this](const char *uid, bool mine, double order) {
        insertTask(QString::fromLatin1(uid),
            { { QStringLiteral("status"), 4 }, { QStringLiteral("orderNew"), order },
                { QStringLiteral("customerIsCurrentUser"), mine ? 1 : 0 },
                { QStringLiteral("customerEmail"),
                    mine ? QString::fromLatin1(kLogin) : QStringLiteral("bob@x.test") },
                { QStringLiteral("performerIsCurrentUser"), 1 } });
    };
    // The tasks are inserted in descending orderNew within each group, so the expected order comes
    // from sorting and not from insertion.
    add("mine-2", true, 2);
    add("mine-1", true, 1);
    add("bob-2", false, 2);
    add("bob-1", false, 1);
    SDDataSourceInWork list(*context);
    const QStringList mineFirst { "mine-1", "mine-2", "bob-1", "bob-2" };
    const QStringList othersFirst { "bob-1", "bob-2", "mine-1", "mine-2" };
    // By default the current user's tasks come first, each group ascending by orderNew: mine-1,
    // mine-2, bob-1, bob-2. After the setting, only the group order flips; the order inside each
    // group stays the same.
    EXPECT_EQ(run(list.sql(false, std::nullopt, false, false)), mineFirst);
    setSetting(SETTINGS_KEY::addingTasksToBottom, true);
    EXPECT_EQ(run(list.sql(false, std::nullopt, false, false)), othersFirst);
    // The one-argument sql call must give the same order as the explicit default arguments.
    EXPECT_EQ(run(list.sql(false)), othersFirst);
}

// The overdue column of the display rows and the cached node's overdue mark follow one rule:
// an own term ending exactly at the start of today is not overdue, an author's term is.
TEST_F(SearchAndFilterTest, OverdueColumnMatchesTheNodesTest)
{
    // Only the four rows below are listed, which keeps the size check exact.
    exec(QStringLiteral("DELETE FROM Tasks"));
    // A task authored by bob and performed by the current user, so its term columns are the
    // customerTerm ones.
    const QVariantMap performedForBob { { QStringLiteral("customerEmail"),
                                            QStringLiteral("bob@x.test") },
        { QStringLiteral("customerIsCurrentUser"), 0 },
        { QStringLiteral("performerIsCurrentUser"), 1 }, { QStringLiteral("existPerformer"), 1 },
        { QStringLiteral("performerEmail"), QString::fromLatin1(kLogin) },
        { QStringLiteral("status"), 4 } };
    struct Row
    {
        const char *uid;
        QVariantMap columns;
        bool overdue;
    };
    // base is taken by value, so each row gets its own copy of the column map with the two named
    // term columns added.
    auto withTerms = [&](QVariantMap base, const char *begin, const char *end, const QDateTime &b,
                         const QDateTime &e) {
        base.insert(QString::fromLatin1(begin), b);
        base.insert(QString::fromLatin1(end), e);
        return base;
    };
    // utc(2024, 3, 5) stands for the start of today. The rows end one second before, exactly at,
    // or one second after it.
    const QDateTime today = utc(2024, 3, 5);
    // Traced: an own term ending at today minus one second is overdue, but one ending exactly at
    // today is not. An author's term ending exactly at today is overdue, and only one ending a
    // second later is not.
    const std::vector<Row> rowsIn {
        { "own-before",
            withTerms({ { QStringLiteral("status"), 4 } }, "termBegin", "termEnd",
                today.addDays(-1), today.addSecs(-1)),
            true },
        { "own-at-start",
            withTerms({ { QStringLiteral("status"), 4 } }, "termBegin", "termEnd",
                today.addDays(-1), today),
            false },
        { "author-at-start",
            withTerms(
                performedForBob, "customerTermBegin", "customerTermEnd", today.addDays(-1), today),
            true },
        { "author-after",
            withTerms(performedForBob, "customerTermBegin", "customerTermEnd", today.addDays(-1),
                today.addSecs(1)),
            false },
    };
    for (const Row &r : rowsIn)
        insertTask(QString::fromLatin1(r.uid), r.columns);
    // The cache is loaded after all inserts, so each cached node is built from the same rows as
    // the statement.
    loadCache();
    SDDataSourceInWork list(*context);
    const Rows display = rows(list.sql(false));
    ASSERT_EQ(display.size(), rowsIn.size());
    for (const Row &r : rowsIn) {
        SCOPED_TRACE(r.uid);
        // Rows are found by uid, so the check does not depend on the list's order.
        const auto row = std::find_if(display.begin(), display.end(), [&](const velmora::Row &d) {
            return d.text(QStringLiteral("uid")) == QString::fromLatin1(r.uid);
        });
        ASSERT_NE(row, display.end());
        EXPECT_EQ(row->boolean(QStringLiteral("isOverdue")), r.overdue);
        // The cached node's mark must equal the statement's isOverdue column for the same row.
        EXPECT_EQ(cache->getUnsafeTaskData(QString::fromLatin1(r.uid))->getCellDataItem().isOverdue,
            r.overdue);
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(SearchAndFilterTest, DisplayRowsMarkChatAndFiles)
{
    // pct gets two messages while the expected mark stays 1, so existMessages is a yes/no mark and
    // not a count.
    exec(QStringLiteral(
        "INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate) VALUES "
        "('msg1', 'pct', 'bob@x.test', 'hi', '2024-03-05 10:00:00.000'), "
        "('msg2', 'pct', 'bob@x.test', 'hi', '2024-03-05 10:00:00.000')"));
    exec(QStringLiteral(
        "INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) VALUES "
        "('tf1', 'num', 'f1', 'bob@x.test', 'a.pdf')"));
    SDDataSourceInWork list(*context);
    int seen = 0;
    // Every row is visited; the final count of 9 confirms that all fixture tasks are listed and
    // none is duplicated by the joined messages.
    for (const Row &row : rows(list.sql(false))) {
        const QString uid = row.text(QStringLiteral("uid"));
        SCOPED_TRACE(uid.toStdString());
        EXPECT_EQ(row.int64(QStringLiteral("existMessages")), uid == QStringLiteral("pct") ? 1 : 0);
        EXPECT_EQ(
            row.int64(QStringLiteral("existAttachments")), uid == QStringLiteral("num") ? 1 : 0);
        ++seen;
    }
    EXPECT_EQ(seen, 9);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

// The display rows' chat and file marks after each change equal those of the same statement
// with "t.uid in (select taskUid from ...)" in their place, for every row of a full list and of
// a search.
struct MarkStep
{
    // name labels the trace, and act changes the database. Steps build on each other, since no
    // step undoes the ones before it.
    const char *name;
    std::function<void()> act;
    // The expected uids with a mark in the full list, written as setText's output:
    // space-separated, alphabetical here.
    const char *withMessages;
    const char *withFiles;
};

TEST_F(SearchAndFilterTest, DisplayMarksEqualTheSubqueryAfterEveryChange)
{
    // A second DbQueue on the same database file, so some steps write through a connection other
    // than the fixture's.
    auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<DbQueue> other = std::move(opened.value());
    // Returns a closure so each statement runs only when its step runs, not while the table is
    // built.
    const auto sql = [this](const char *text) {
        return [this, text] { exec(QString::fromLatin1(text)); };
    };
    const std::vector<MarkStep> steps {
        { "no chat, no files", [] {}, "", "" },
        { "messages",
            sql("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate) VALUES "
                "('m1', 'pct', 'bob@x.test', 'hi', '2024-03-05 10:00:00.000'), "
                "('m2', 'pct', 'bob@x.test', 'hi', '2024-03-05 10:00:00.000'), "
                "('m3', 'quote', 'bob@x.test', 'hi', '2024-03-05 10:00:00.000')"),
            "pct quote", "" },
        { "a file",
            sql("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) VALUES "
                "('tf1', 'num', 'f1', 'bob@x.test', 'a.pdf')"),
            "pct quote", "num" },
        { "one of two messages deleted", sql("DELETE FROM TaskMessages WHERE uid = 'm1'"),
            "pct quote", "num" },
        { "the last message deleted", sql("DELETE FROM TaskMessages WHERE uid = 'm3'"), "pct",
            "num" },
        { "a file of a message-less task",
            sql("INSERT INTO TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) VALUES "
                "('tf2', 'under', 'f2', 'bob@x.test', 'b.pdf')"),
            "pct", "num under" },
        { "an insert rolled back",
            [this] {
                // The transaction callback returns false, so the insert of m4 is not kept. The
                // "comment" task must gain no mark, and the expected sets stay as in the step
                // before.
                EXPECT_FALSE(queue->inTransaction([](Database &db) {
                    EXPECT_TRUE(db.execute(QStringLiteral(
                                    "INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, "
                                    "createDate) VALUES ('m4', 'comment', 'bob@x.test', 'hi', "
                                    "'2024-03-05 10:00:00.000')"))
                                    .ok());
                    // Returning false makes inTransaction report failure, which the enclosing
                    // EXPECT_FALSE checks.
                    return false;
                }));
            },
            "pct", "num under" },
        { "a message written through another connection",
            [&other] {
                const Result<void> r = other->sync([](Database &db) {
                    return db.execute(QStringLiteral(
                        "INSERT INTO TaskMessages (uid, taskUid, creatorEmail, msg, createDate) "
                        "VALUES ('m5', 'cyrillic', 'bob@x.test', 'hi', "
                        "'2024-03-05 10:00:00.000')"));
                });
                EXPECT_TRUE(r.ok());
            },
            "cyrillic pct", "num under" },
        { "a file removed through another connection",
            [&other] {
                const Result<void> r = other->sync([](Database &db) {
                    return db.execute(QStringLiteral("DELETE FROM TaskFiles WHERE uid = 'tf1'"));
                });
                EXPECT_TRUE(r.ok());
            },
            "cyrillic pct", "under" },
    };
    // Both mark calls must appear in the statement text. Each is replaced by an IN subquery over
    // the same table, giving a reference form of the same statement.
    const auto subqueryForm = [](QString text) {
        const QString messages = QStringLiteral("vl_task_has('messages', t.uid)");
        const QString files = QStringLiteral("vl_task_has('files', t.uid)");
        EXPECT_TRUE(text.contains(messages) && text.contains(files));
        text.replace(messages, QStringLiteral("(t.uid in (select taskUid from TaskMessages))"));
        text.replace(files, QStringLiteral("(t.uid in (select taskUid from TaskFiles))"));
        return text;
    };
    SDDataSourceInWork all(*context);
    // A search for "b" gives a second, smaller list, so the marks are also checked under a search
    // condition.
    SDDataSourceAllTasks search(QStringLiteral("b"), *context);
    for (const MarkStep &step : steps) {
        SCOPED_TRACE(step.name);
        // The change is applied before both lists are read.
        step.act();
        for (const SDTaskListDataSource *list :
            std::initializer_list<const SDTaskListDataSource *> { &all, &search }) {
            SCOPED_TRACE(list->className().toStdString());
            const TaskListSql display = list->sql(false);
            // The copy keeps everything but the text, so both forms run with the same remaining
            // fields.
            TaskListSql subquery = display;
            subquery.sql = subqueryForm(display.sql);
            const Rows rowsNow = rows(display);
            const Rows rowsThen = rows(subquery);
            // Rows are compared by position, so both forms must return the same rows in the same
            // order.
            ASSERT_EQ(rowsNow.size(), rowsThen.size());
            QStringList withMessages;
            QStringList withFiles;
            for (size_t i = 0; i < rowsNow.size(); ++i) {
                const QString uid = rowsNow[i].text(QStringLiteral("uid"));
                SCOPED_TRACE(uid.toStdString());
                EXPECT_EQ(uid, rowsThen[i].text(QStringLiteral("uid")));
                for (const QString &column :
                    { QStringLiteral("existMessages"), QStringLiteral("existAttachments") }) {
                    const QVariant now = rowsNow[i].value(column);
                    const QVariant then = rowsThen[i].value(column);
                    // Both the presence of each mark column and its value must agree; a null on
                    // one side and 0 on the other fails here.
                    EXPECT_EQ(now.isValid(), then.isValid()) << column.toStdString();
                    EXPECT_EQ(now.toLongLong(), then.toLongLong()) << column.toStdString();
                }
                if (rowsNow[i].int64(QStringLiteral("existMessages")) == 1)
                    withMessages << uid;
                if (rowsNow[i].int64(QStringLiteral("existAttachments")) == 1)
                    withFiles << uid;
            }
            // Only the full list is checked against the expected uid sets and the count of 9. The
            // search is checked only against its subquery form.
            if (list == &all) {
                EXPECT_EQ(rowsNow.size(), 9u);
                EXPECT_EQ(setText(withMessages), step.withMessages);
                EXPECT_EQ(setText(withFiles), step.withFiles);
            }
        }
    }
}

} // namespace
} // namespace velmora::test
