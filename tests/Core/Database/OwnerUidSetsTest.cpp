// "vl_task_has(kind, uid)" answers exactly as "uid in (select taskUid from <table>)" does, NULLs,
// BLOBs, empty texts and numbers included, and keeps its set of uids only while nothing could
// have changed it: writes of this connection (kept or rolled back), commits of another
// connection to the same file, tables dropped and made again.

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/OwnerUidSets.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

// How a result reads in a failure: "NULL", or the integer.
std::string shown(const QVariant &v)
{
    // A NULL answer arrives as an invalid QVariant; showing it as "NULL" keeps it apart from 0 in
    // comparisons and failure messages.
    return v.isValid() ? std::to_string(v.toLongLong()) : std::string("NULL");
}

class OwnerUidSetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        queue = open();
        ASSERT_TRUE(queue);
        // Columns without NOT NULL, unlike the program's tables, so NULL members can be tried.
        exec(*queue,
            QStringLiteral("CREATE TABLE TaskMessages (taskUid TEXT);"
                           "CREATE TABLE TaskFiles (taskUid TEXT);"
                           "CREATE TABLE Other (x TEXT);"));
    }

    std::unique_ptr<DbQueue> open()
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        EXPECT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        // Returning null on failure lets SetUp's ASSERT_TRUE stop the test instead of crashing
        // later on a missing queue.
        return opened.ok() ? std::move(opened.value()) : nullptr;
    }

    static void exec(DbQueue &q, const QString &script)
    {
        // ASSERT inside a void helper ends only this helper, but the failure still marks the test
        // and prints the script.
        const Result<void> r = q.sync([&](Database &db) { return db.executeScript(script); });
        ASSERT_TRUE(r.ok()) << script.toStdString() << ": " << r.error().detail.toStdString();
    }

    // The function's answer and the "in (select ...)" answer for one probe value.
    static std::pair<QVariant, QVariant> answersOn(Database &db, const char *kind,
        const QVariant &probe)
    {
        // The kind selects the table the subquery reads: "files" reads TaskFiles, and any other
        // kind reads TaskMessages.
        const QString table = qstrcmp(kind, "files") == 0 ? QStringLiteral("TaskFiles")
                                                          : QStringLiteral("TaskMessages");
        // The probe is bound twice, once per placeholder. Both answers come from one row, so they
        // see the same table state.
        const Result<std::optional<Row>> row = db.fetchOne(
            QStringLiteral("select vl_task_has('%1', ?), ? in (select taskUid from %2)")
                .arg(QString::fromLatin1(kind), table),
            { probe, probe });
        EXPECT_TRUE(row.ok()) << (row.ok() ? std::string() : row.error().detail.toStdString());
        // On failure both values are invalid and show as "NULL"; the EXPECT above has already
        // reported the error.
        if (!row.ok() || !*row)
            return {};
        return { (*row)->value(0), (*row)->value(1) };
    }

    std::pair<QVariant, QVariant> answers(const char *kind, const QVariant &probe)
    {
        return queue->sync([&](Database &db) { return answersOn(db, kind, probe); });
    }

    // builds() counts how often the uid set was read from its table; tests compare it before and
    // after to detect a rebuild.
    int builds() { return queue->sync([](Database &db) { return db.ownerUidSets()->builds(); }); }
    int lookups()
    {
        return queue->sync([](Database &db) { return db.ownerUidSets()->lookups(); });
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

struct Probe
{
    const char *name;
    QVariant value;
};

const std::vector<Probe> &probes()
{
    // The probes try each SQLite storage class. A BLOB holding the bytes of 'a' and a differently
    // cased 'A' check that matching follows SQLite's own type and case rules, not Qt's.
    static const std::vector<Probe> list {
        { "listed text", QStringLiteral("a") },
        { "text not listed", QStringLiteral("zz") },
        { "another case", QStringLiteral("A") },
        { "empty text", QString(QLatin1String("")) },
        { "NULL", QVariant() },
        { "BLOB of a listed text", QByteArray("a") },
        { "listed BLOB", QByteArray("blob") },
        { "empty BLOB", QByteArray("") },
        { "integer", qint64(5) },
        { "real", 1.5 },
        { "beyond ASCII", QStringLiteral("Отчёт") },
    };
    return list;
}

struct Contents
{
    const char *name;
    QString script; // run on an emptied TaskMessages
};

TEST_F(OwnerUidSetsTest, AnswersAsTheSubqueryDoes)
{
    // TEXT affinity stores the integer 5 and the real 1.5 as the texts '5' and '1.5'. The probes
    // then test whether numbers match them exactly as the subquery does.
    const std::vector<Contents> contents {
        { "empty table", QString() },
        { "texts", QStringLiteral("INSERT INTO TaskMessages VALUES ('a'), ('a'), ('b');") },
        { "an empty text, numbers as text and beyond ASCII",
            QStringLiteral("INSERT INTO TaskMessages VALUES (''), ('5'), ('1.5'), ('Отчёт');") },
        { "numbers stored through the column's affinity",
            QStringLiteral("INSERT INTO TaskMessages VALUES (5), (1.5);") },
        { "a NULL member", QStringLiteral("INSERT INTO TaskMessages VALUES ('a'), (NULL);") },
        { "only a NULL member", QStringLiteral("INSERT INTO TaskMessages VALUES (NULL);") },
        { "BLOBs", QStringLiteral("INSERT INTO TaskMessages VALUES (X'626C6F62'), (X'');") },
    };
    for (const Contents &c : contents) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied table. The empty-table case runs only the DELETE.
        exec(*queue, QStringLiteral("DELETE FROM TaskMessages;") + c.script);
        for (const Probe &p : probes()) {
            SCOPED_TRACE(p.name);
            const auto [function, subquery] = answers("messages", p.value);
            EXPECT_EQ(shown(function), shown(subquery));
        }
    }
}

TEST_F(OwnerUidSetsTest, EachKindReadsItsOwnTableAndAnUnknownKindFails)
{
    exec(*queue, QStringLiteral("INSERT INTO TaskFiles VALUES ('f');"
                                "INSERT INTO TaskMessages VALUES ('m');"));
    // Each kind reads only its own table: 'f' is found for files but not for messages, and 'm' the
    // other way round.
    EXPECT_EQ(shown(answers("files", QStringLiteral("f")).first), "1");
    EXPECT_EQ(shown(answers("files", QStringLiteral("m")).first), "0");
    EXPECT_EQ(shown(answers("messages", QStringLiteral("m")).first), "1");
    EXPECT_EQ(shown(answers("messages", QStringLiteral("f")).first), "0");
    const Result<QVariant> unknown = queue->sync([](Database &db) {
        return db.fetchValue(QStringLiteral("select vl_task_has('Other', 'x')"));
    });
    // An unrecognised kind makes the statement fail instead of answering 0.
    EXPECT_FALSE(unknown.ok());
}

// Each step, then the list's marks (the function beside the subquery) and whether the set was
// read again.
struct Step
{
    const char *name;
    std::function<void(OwnerUidSetsTest &, DbQueue &)> act;
    const char *markedUids; // of "a b c", those with a message, as the subquery finds them
    bool rebuilt;
};

TEST_F(OwnerUidSetsTest, KeepsTheSetOnlyWhileNothingCouldHaveChangedIt)
{
    // A second connection to the same file lets a step commit changes this queue did not make.
    std::unique_ptr<DbQueue> other = open();
    ASSERT_TRUE(other);
    exec(*queue, QStringLiteral("INSERT INTO TaskMessages VALUES ('a');"));
    // run turns an SQL script into a step action that executes it on the queue passed in.
    const auto run = [](const char *sql) {
        return [sql](OwnerUidSetsTest &, DbQueue &q) { exec(q, QString::fromLatin1(sql)); };
    };
    // Only the first use and changes force a rebuild; doing nothing or only reading keeps the set.
    // Even an insert that was rolled back, or a drop undone by rollback, counts as a possible
    // change and forces a rebuild.
    const std::vector<Step> steps {
        { "first list", [](OwnerUidSetsTest &, DbQueue &) {}, "a", true },
        { "nothing changed", [](OwnerUidSetsTest &, DbQueue &) {}, "a", false },
        { "a read of the table", run("SELECT count(*) FROM TaskMessages;"), "a", false },
        { "added on this connection", run("INSERT INTO TaskMessages VALUES ('b');"), "a b",
            true },
        { "nothing changed again", [](OwnerUidSetsTest &, DbQueue &) {}, "a b", false },
        { "deleted on this connection", run("DELETE FROM TaskMessages WHERE taskUid = 'a';"),
            "b", true },
        { "an insert rolled back",
            [](OwnerUidSetsTest &, DbQueue &q) {
                const bool kept = q.inTransaction([](Database &db) {
                    EXPECT_TRUE(
                        db.execute(QStringLiteral("INSERT INTO TaskMessages VALUES ('c')")).ok());
                    // Returning false makes inTransaction roll back, so 'c' never stays and the
                    // marks remain "b".
                    return false;
                });
                EXPECT_FALSE(kept);
            },
            "b", true },
        { "added through a second connection",
            [&other](OwnerUidSetsTest &, DbQueue &) {
                exec(*other, QStringLiteral("INSERT INTO TaskMessages VALUES ('c');"));
            },
            "b c", true },
        { "deleted through a second connection",
            [&other](OwnerUidSetsTest &, DbQueue &) {
                exec(*other, QStringLiteral("DELETE FROM TaskMessages WHERE taskUid = 'b';"));
            },
            "c", true },
        { "the table made again in an open transaction",
            [](OwnerUidSetsTest &, DbQueue &q) {
                const Result<void> r = q.inTransaction([](Database &db) -> Result<void> {
                    if (Result<void> made = db.executeScript(QStringLiteral(
                            "DROP TABLE TaskMessages; CREATE TABLE TaskMessages (taskUid TEXT);"));
                        !made.ok())
                        return made;
                    // Inside the transaction the table is empty: no mark.
                    const auto [function, subquery]
                        = answersOn(db, "messages", QStringLiteral("c"));
                    EXPECT_EQ(shown(function), "0");
                    EXPECT_EQ(shown(subquery), "0");
                    // Returning an error rolls the drop back, so the old table with 'c' returns,
                    // and the next check still marks "c".
                    return Error::database(QStringLiteral("rolled back on purpose"));
                });
                EXPECT_FALSE(r.ok());
            },
            "c", true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*this, *queue);
        // `before` is taken after the action, so builds made inside an action, such as the
        // in-transaction check above, are not counted for the step.
        const int before = builds();
        QStringList marked;
        for (const char *uid : { "a", "b", "c" }) {
            SCOPED_TRACE(uid);
            const auto [function, subquery] = answers("messages", QString::fromLatin1(uid));
            EXPECT_EQ(shown(function), shown(subquery));
            // The subquery's answer decides the marks, and the line above has already checked that
            // the function agrees.
            if (subquery.toLongLong() == 1)
                marked << QString::fromLatin1(uid);
        }
        EXPECT_EQ(marked.join(QLatin1Char(' ')).toStdString(), step.markedUids);
        // Three statements ran; a rebuild happens at most at the first.
        EXPECT_EQ(builds() - before, step.rebuilt ? 1 : 0);
    }
}

// One statement over four rows, one of them NULL, builds the set once and looks it up once, not
// once per row.
TEST_F(OwnerUidSetsTest, OneStatementReadsTheSetOnceAndSaysWhichTablesItReads)
{
    exec(*queue, QStringLiteral("CREATE TABLE Tasks (uid TEXT);"
                                "INSERT INTO Tasks VALUES ('a'), ('b'), ('c'), (NULL);"
                                "INSERT INTO TaskMessages VALUES ('b');"));
    const int before = builds();
    const int lookedUp = lookups();
    const Result<Rows> rows = queue->sync([](Database &db) {
        return db.fetchAll(QStringLiteral(
            "select uid, vl_task_has('messages', uid), uid in (select taskUid from TaskMessages) "
            "from Tasks"));
    });
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 4u);
    for (const Row &row : *rows) {
        SCOPED_TRACE(row.value(0).toString().toStdString());
        EXPECT_EQ(shown(row.value(1)), shown(row.value(2)));
    }
    EXPECT_EQ(builds() - before, 1);
    EXPECT_EQ(lookups() - lookedUp, 1);

    const Result<QSet<QString>> read = queue->sync([](Database &db) {
        // Only the 'files' kind is named, yet both task tables are expected among the tables read.
        // Names are reported in lower case.
        return db.tablesReadBy(QStringLiteral("select vl_task_has('files', uid) from Tasks"));
    });
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->contains(QStringLiteral("taskmessages")));
    EXPECT_TRUE(read->contains(QStringLiteral("taskfiles")));
}

} // namespace
