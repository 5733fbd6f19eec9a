/*
 * Tests how SDTaskPropertiesData::fetch builds one task's display record from a Tasks row joined
 * with users, Employees, UserPhotos and projects, and how updateInDB writes it back. The fixture
 * opens a database in a temporary folder, migrates it, installs its own settings as the shared
 * instance with the current login, and seeds people and one project. Each test then inserts Tasks
 * rows through insertTask and reads them with read. Titles come from users; a performer falls back
 * to Employees, an author without a users row shows the bare e-mail, and missing people or
 * projects give nullopt fields.
 */
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/SDTaskPropertiesData.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

using test::FakeClock;
using test::TempDir;

// A migrated database with a few users, employees, photos and projects.
class TaskPropertiesRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        // Every insert below relies on the tables that prepare creates, so a failed migration
        // stops the test here.
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        settings = std::make_unique<SDUserDefaults>(QString(), nullptr, clock);
        settings->setLogin(QStringLiteral("me@x.test"));
        SDUserDefaults::setShared(settings.get());

        exec("insert into users (uid, login, title) values ('u-me', 'me@x.test', 'Me Myself')");
        exec("insert into users (uid, login, title) values ('u-ann', 'ann@x.test', 'Ann')");
        // The login is passed as a bound argument because it holds a quote. The title's doubled
        // quote is SQL escaping and is stored as O'Brien.
        exec("insert into users (uid, login, title) values ('u-quote', ?, 'O''Brien')",
            { QStringLiteral("o'brien@x.test") });
        exec("insert into Employees (email, name) values ('bob@x.test', 'Bob Staff')");
        // Every users row gets its photo row when it is stored; a download fills the path.
        exec("update UserPhotos set pathToFile = 'u-ann.png' where userUid = 'u-ann'");
        exec("update UserPhotos set pathToFile = 'u-me.png' where userUid = 'u-me'");
        // Adds a second photo row for u-ann, so one user has two photos and the join can match
        // either of them.
        exec("insert into UserPhotos (userUid, photoUsn, pathToFile) "
             "values ('u-ann', 1, 'u-ann-2.png')");
        // This is the project that tasks t1 and t2 point at through projectUid prj.
        exec("insert into projects (uid, name, creatorEmail) values ('prj', 'Launch', 'me@x.test')");
    }

    // The settings object is destroyed with the fixture, so the shared pointer is cleared first
    // and no later code reaches a dead object.
    void TearDown() override { SDUserDefaults::setShared(nullptr); }

    void exec(const char *sql, const QVariantList &args = {})
    {
        // queue->sync runs the lambda on the queue's database and returns its Result. A failure
        // reports the statement together with the error detail.
        const Result<void> r = queue->sync(
            [&](Database &db) { return db.execute(QString::fromUtf8(sql), args); });
        ASSERT_TRUE(r.ok()) << sql << ": " << r.error().detail.toStdString();
    }

    // Inserts a Tasks row whose name and name_lc are the uid itself, stores a missing performer or
    // project as NULL, takes createTime from the fake clock, and returns the new row id.
    qint64 insertTask(const QString &uid, const QString &author,
        const std::optional<QString> &performer, const std::optional<QString> &project = {})
    {
        const Result<void> r = queue->sync([&](Database &db) {
            return db.execute(QStringLiteral(
                                  "insert into Tasks (uid, name, name_lc, customerEmail, "
                                  "performerEmail, projectUid, createTime) values (?, ?, ?, ?, ?, ?, ?)"),
                { uid, uid, uid, author, performer ? QVariant(*performer) : QVariant(),
                    project ? QVariant(*project) : QVariant(), clock.now() });
        });
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void. If the row is missing, valueOr and toLongLong turn the lookup into 0.
        EXPECT_TRUE(r.ok());
        return queue->sync([&](Database &db) {
            return db.fetchValue(QStringLiteral("select id from Tasks where uid = ?"), { uid })
                .valueOr(QVariant())
                .toLongLong();
        });
    }

    std::optional<SDTaskPropertiesData> read(qint64 id)
    {
        return SDTaskPropertiesData::fetch(*queue, id);
    }

    TempDir dir;
    FakeClock clock;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<SDUserDefaults> settings;
};

TEST_F(TaskPropertiesRecord, JoinsNamesPhotosAndProject)
{
    const qint64 id = insertTask(QStringLiteral("t1"), QStringLiteral("me@x.test"),
        QStringLiteral("ann@x.test"), QStringLiteral("prj"));
    // t1 is authored by me, performed by ann and placed in project prj, so every joined field has
    // a source row.
    const std::optional<SDTaskPropertiesData> task = read(id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->uid(), QStringLiteral("t1"));
    EXPECT_EQ(task->customerTitle(), QStringLiteral("Me Myself"));
    EXPECT_EQ(task->customerImageFile(), QStringLiteral("u-me.png"));
    EXPECT_EQ(task->performerTitle(), QStringLiteral("Ann"));
    // Two photo rows for one user: one record, with the photo of the first row read.
    EXPECT_TRUE(task->performerImageFile() == QStringLiteral("u-ann.png")
        || task->performerImageFile() == QStringLiteral("u-ann-2.png"));
    EXPECT_EQ(task->projectName(), QStringLiteral("Launch"));
    // No message or attachment rows were stored for t1, so both flags are false.
    EXPECT_FALSE(task->existMessages());
    EXPECT_FALSE(task->existAttachments());
}

struct PeopleCase
{
    const char *name;
    QString author;
    std::optional<QString> performer;
    std::optional<QString> project;
    QString customerTitle;
    std::optional<QString> performerTitle;
    std::optional<QString> performerImage;
    std::optional<QString> projectName;
};

TEST_F(TaskPropertiesRecord, FallsBackAsThePeopleAndProjectAreKnown)
{
    const std::vector<PeopleCase> cases = {
        { "the author performs: no performer, even with a users row", QStringLiteral("ann@x.test"),
            QStringLiteral("ann@x.test"), std::nullopt, QStringLiteral("Ann"), std::nullopt,
            std::nullopt, std::nullopt },
        { "a performer known only as an employee", QStringLiteral("me@x.test"),
            QStringLiteral("bob@x.test"), std::nullopt, QStringLiteral("Me Myself"),
            QStringLiteral("Bob Staff"), std::nullopt, std::nullopt },
        { "an author without users row shows the e-mail", QStringLiteral("nobody@x.test"),
            std::nullopt, std::nullopt, QStringLiteral("nobody@x.test"), std::nullopt,
            std::nullopt, std::nullopt },
        { "a missing project row", QStringLiteral("me@x.test"), std::nullopt,
            QStringLiteral("gone"), QStringLiteral("Me Myself"), std::nullopt, std::nullopt,
            std::nullopt },
        { "an e-mail with a quote is bound, not pasted", QStringLiteral("o'brien@x.test"),
            QStringLiteral("ann@x.test"), std::nullopt, QStringLiteral("O'Brien"),
            QStringLiteral("Ann"), QStringLiteral("u-ann.png"), std::nullopt },
    };
    // Tasks are not cleared between rows, so each row gets its own uid (task-1, task-2 and so on)
    // and is read back by its own id.
    int n = 0;
    for (const PeopleCase &row : cases) {
        SCOPED_TRACE(row.name);
        const qint64 id = insertTask(QStringLiteral("task-%1").arg(++n), row.author, row.performer,
            row.project);
        const std::optional<SDTaskPropertiesData> task = read(id);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->customerTitle(), row.customerTitle);
        EXPECT_EQ(task->performerTitle(), row.performerTitle);
        // Only the presence of a performer photo is checked. Ann is the only performer here with a
        // photo, and she has two photo rows, so either path may be read.
        if (row.performerImage)
            EXPECT_TRUE(task->performerImageFile().has_value());
        else
            EXPECT_FALSE(task->performerImageFile().has_value());
        EXPECT_EQ(task->projectName(), row.projectName);
    }
}

TEST_F(TaskPropertiesRecord, AnUnknownIdIsNoRecordAndAWriteStoresTaskColumnsOnly)
{
    // No row has this id, so fetch yields nullopt rather than an empty record.
    EXPECT_FALSE(read(424242));
    const qint64 id = insertTask(QStringLiteral("t2"), QStringLiteral("me@x.test"),
        QStringLiteral("ann@x.test"), QStringLiteral("prj"));
    std::optional<SDTaskPropertiesData> task = read(id);
    ASSERT_TRUE(task);
    task->setName(QStringLiteral("Renamed"));
    // projectName comes from the projects join, not from Tasks, so updateInDB does not store it
    // and the reread still shows Launch.
    task->setProjectName(QStringLiteral("not a column"));
    ASSERT_TRUE(task->updateInDB(*queue));
    const std::optional<SDTaskPropertiesData> again = read(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(again->projectName(), QStringLiteral("Launch"));
    // After the write, the row's usn reads 0.
    EXPECT_EQ(again->usn(), 0);
}

TEST_F(TaskPropertiesRecord, TheQueryBindsTheRowId)
{
    // getSql returns the SQL text and its bound arguments separately. The id goes in as a qint64
    // argument and never into the text.
    const SDTaskPropertiesData::Query query = SDTaskPropertiesData::getSql(42);
    EXPECT_TRUE(query.sql.endsWith(QStringLiteral("where t.id = ?")));
    EXPECT_EQ(query.args, QVariantList { qint64(42) });
}

} // namespace
} // namespace velmora
