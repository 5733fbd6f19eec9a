/*
 * Tests FixtureAccount::seed, which writes a generated account into a freshly prepared SQLite
 * database. Each test gets its own Account, a temporary database whose queries run synchronously
 * through its DbQueue, and calls seed through seeded, which turns an error into a test failure.
 * The checks cover the counts seed reports against the rows written, the shape of the task tree,
 * every cross-table reference, and the same seed giving the same data. They also cover the lower
 * size limit, attachment and photo files in a data folder, and a full load into TasksCache.
 */
#include "Fixture/FixtureAccount.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {
namespace {

// One migrated database per account.
struct Account
{
    // dir is declared before queue, so the queue is destroyed first and the database is closed
    // before its directory is removed.
    TempDir dir;
    std::unique_ptr<DbQueue> queue;

    Account()
    {
        queue = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite"))).value();
        // ADD_FAILURE lets the constructor carry on; the checks that follow then fail on the
        // unprepared database.
        if (!DatabaseSetup::prepare(*queue).ok())
            ADD_FAILURE() << "database not prepared";
    }

    QVariant value(const QString &sql, const QVariantList &args = {})
    {
        // A failed query yields an invalid QVariant, which count turns into 0.
        return queue->sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
    }
    qint64 count(const QString &sql, const QVariantList &args = {}) { return value(sql, args).toLongLong(); }
    QStringList column(const QString &sql, const QVariantList &args = {})
    {
        QStringList out;
        // A failed query yields no rows, so the column comes back empty.
        const Rows rows = queue->sync([&](Database &db) { return db.fetchAll(sql, args).valueOr(Rows()); });
        for (const Row &row : rows)
            out << row.value(0).toString();
        return out;
    }
};

// On failure the test is marked failed and an empty Seeded is returned. The callers' checks on its
// fields then stop or fail.
FixtureAccount::Seeded seeded(Account &account, const FixtureAccount::Options &options)
{
    Result<FixtureAccount::Seeded> r = FixtureAccount::seed(*account.queue, options);
    if (!r.ok()) {
        ADD_FAILURE() << r.error().detail.toStdString();
        return {};
    }
    return r.value();
}

struct SizeCase
{
    const char *name;
    int tasks;
};

class FixtureAccountSizes : public ::testing::TestWithParam<SizeCase>
{ };

// What every screen relies on, at each size: the counts asked for, a well-formed tree, and no
// reference to a record that is not there.
TEST_P(FixtureAccountSizes, WritesAWholeConsistentAccount)
{
    Account a;
    FixtureAccount::Options options;
    // Sizes run from the smallest count seed accepts up to 3000 tasks.
    options.taskCount = GetParam().tasks;
    const FixtureAccount::Seeded s = seeded(a, options);
    ASSERT_FALSE(s.taskWithSubtasks.isEmpty());

    EXPECT_EQ(s.tasks, GetParam().tasks);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks")), GetParam().tasks);
    // Root tasks are those with no parent.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks where parentUid is null")), s.rootTasks);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from users where uid <> 'current_user'")), s.users);
    // The signed-in user is stored as exactly one row with the uid current_user and the login from
    // the options.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from users where uid = 'current_user' and login = ?"),
                  { options.login }),
        1);
    // Employees holds every colleague plus the current user.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Employees")), s.users + 1);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Cards")), s.cards);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from TaskMessages")), s.taskMessages);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from TaskFiles")), s.taskFiles);

    // The tree: every parent exists, nothing hangs deeper than three levels, the named task
    // has its four subtasks in order and the second has two of its own.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks t where parentUid is not null and "
                                     "not exists (select 1 from Tasks p where p.uid = t.parentUid)")),
        0);
    // A task whose grandparent still has a parent would sit on a fourth level, so zero rows means
    // the tree is at most three levels deep.
    EXPECT_EQ(a.count(QStringLiteral(
                  "select count(*) from Tasks t join Tasks p on p.uid = t.parentUid "
                  "join Tasks g on g.uid = p.parentUid where g.parentUid is not null")),
        0);
    // orderNew orders the subtasks exactly as seed reports them.
    EXPECT_EQ(a.column(QStringLiteral("select uid from Tasks where parentUid = ? order by orderNew"),
                  { s.taskWithSubtasks }),
        s.subtasks);
    ASSERT_EQ(s.subtasks.size(), 4);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks where parentUid = ?"), { s.subtasks[1] }), 2);

    // References: markers ("default" or a stored one), projects, tags, stages, chat owners.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks where markerUid is null or (markerUid <> "
                                     "'default' and markerUid not in (select uid from markers))")),
        0);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks where projectUid is not null and "
                                     "projectUid not in (select uid from projects)")),
        0);
    // tagUidsStr joins tag uids with "..". Each part must match exactly one stored tag.
    for (const QString &tags : a.column(QStringLiteral("select tagUidsStr from Tasks where tagUidsStr is not null")))
        for (const QString &tag : tags.split(QStringLiteral("..")))
            ASSERT_EQ(a.count(QStringLiteral("select count(*) from tags where uid = ?"), { tag }), 1) << tags.toStdString();
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from projects where parentUid = ?"), { s.project }), 1);
    EXPECT_EQ(a.column(QStringLiteral("select uid from stages where boardUid = ? order by orderNew"), { s.board }),
        s.stages);
    // Every card lies on a stored board in a stage of that board, archived, or in none.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Cards c where board not in (select uid "
                                     "from Boards) or (stage is not null and stage not in "
                                     "('SuccessStage', 'FailStage') and stage not in (select uid "
                                     "from stages s where s.boardUid = c.board))")),
        0);
    // The unsorted card lies on its board in no stage.
    EXPECT_EQ(a.value(QStringLiteral("select stage from Cards where uid = ?"), { s.unsortedCard }),
        QVariant());
    EXPECT_EQ(a.value(QStringLiteral("select stage from Cards where uid = ?"), { s.successCard })
                  .toString(),
        "SuccessStage");
    EXPECT_EQ(a.value(QStringLiteral("select parentUid from Boards where uid = ?"), { s.subBoard })
                  .toString(),
        s.board);
    EXPECT_EQ(a.value(QStringLiteral("select reads from Boards where uid = ?"), { s.readOnlyBoard })
                  .toString(),
        options.login);
    // No task message points at a missing task.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from TaskMessages where taskUid not in (select uid from Tasks)")), 0);
    EXPECT_GE(a.count(QStringLiteral("select count(*) from CardMessages where cardUid = ?"), { s.cardWithChat }), 3);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from TaskFiles where taskUid = ?"), { s.taskWithChat }), 3);
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from TaskFiles where fileUid = ? and fileName like '%.flac'"),
                  { s.voiceFile }),
        1);
    EXPECT_EQ(a.count(QStringLiteral("select seriesType from Tasks where uid = ?"), { s.recurringTask }), 2);
    EXPECT_GT(a.count(QStringLiteral("select time from Tasks where uid = ?"), { s.trackedTask }), 0);
    EXPECT_EQ(a.value(QStringLiteral("select performerEmail from Tasks where uid = ?"), { s.assignedToMe }).toString(),
        options.login);
    // Everything is new to the server.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Tasks where usn <> 0 or isTempEntity <> 0")), 0);
}

// The name generator uses each row's name as the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(Sizes, FixtureAccountSizes,
    ::testing::Values(SizeCase { "smallest", FixtureAccount::kMinimumTasks }, SizeCase { "screens", 40 },
        SizeCase { "demo", 300 }, SizeCase { "large", 3000 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FixtureAccount, TheSameSeedGivesTheSameAccountAndAnotherSeedAnother)
{
    // Each call seeds a fresh database and returns key uids together with one text per task,
    // ordered by uid.
    const auto tasks = [](quint32 seed) {
        Account a;
        FixtureAccount::Options options;
        options.seed = seed;
        const FixtureAccount::Seeded s = seeded(a, options);
        return std::pair { s.board + s.taskWithSubtasks + s.colleague,
            a.column(QStringLiteral("select uid || name || ifnull(parentUid, '') || status || "
                                    "ifnull(termBegin, '') from Tasks order by uid")) };
    };
    EXPECT_EQ(tasks(7), tasks(7));
    // Only the tasks need to differ between seeds.
    EXPECT_NE(tasks(7).second, tasks(8).second);
}

TEST(FixtureAccount, TooFewTasksWriteNothing)
{
    Account a;
    FixtureAccount::Options options;
    options.taskCount = FixtureAccount::kMinimumTasks - 1;
    EXPECT_FALSE(FixtureAccount::seed(*a.queue, options).ok());
    // Not even the current user is written when the count is too small.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from users")), 0);
}

// With a data folder the bytes are where the program looks for them, as after a download.
TEST(FixtureAccount, WritesAttachmentsAndPhotosIntoTheDataFolder)
{
    Account a;
    TempDir data;
    const DataFolder folder(data.path());
    FixtureAccount::Options options;
    // With a folder given, the files are written to disk as well as the rows.
    options.folder = &folder;
    const FixtureAccount::Seeded s = seeded(a, options);

    EXPECT_EQ(a.count(QStringLiteral("select count(*) from Files")), qint64(s.files.size()));
    for (const FixtureAccount::Blob &file : s.files) {
        // value_or gives an empty path when there is none, so the open fails and names the file.
        QFile bytes(folder.attachmentPath(file.uid, file.fileName).value_or(QString()));
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly)) << file.fileName.toStdString();
        EXPECT_EQ(bytes.readAll(), file.data);
    }
    ASSERT_FALSE(s.photos.empty());
    // Every photo is stored with flag 0 and photoUsn 1.
    EXPECT_EQ(a.count(QStringLiteral("select count(*) from UserPhotos where flag = 0 and photoUsn = 1")),
        qint64(s.photos.size()));
    EXPECT_TRUE(QFile::exists(folder.userPhotoPath(s.colleague).value_or(QString())));
    // The voice message is a FLAC stream.
    const auto voice = std::find_if(s.files.begin(), s.files.end(),
        [&](const FixtureAccount::Blob &b) { return b.uid == s.voiceFile; });
    ASSERT_NE(voice, s.files.end());
    // "fLaC" is the opening marker of a FLAC stream.
    EXPECT_TRUE(voice->data.startsWith("fLaC"));
}

// The fixture is meant to be opened by the program: the task cache loads it whole, with the tree
// the generator describes and the colleagues as users.
TEST(FixtureAccount, LoadsIntoTheTaskCache)
{
    Account a;
    FixtureAccount::Options options;
    // 500 tasks is larger than the smallest size, so the tree and chats are loaded at a realistic
    // scale.
    options.taskCount = 500;
    const FixtureAccount::Seeded s = seeded(a, options);

    FakeClock clock;
    NotificationCenter center;
    SDUserDefaults settings(QString(), nullptr, clock);
    TasksCache cache(a.queue.get(), clock, settings, center);
    // The cache reads the whole database. Everything below is checked in memory, not in SQL.
    ASSERT_TRUE(cache.downloadAllTasksFromDB());

    EXPECT_EQ(cache.taskCount(), options.taskCount);
    const auto parent = cache.getUnsafeTaskData(s.taskWithSubtasks);
    ASSERT_NE(parent, nullptr);
    QStringList children;
    for (const auto &child : parent->children())
        children << child->getUid();
    // The cache keeps the subtasks in the order seed reports them.
    EXPECT_EQ(children, s.subtasks);
    EXPECT_EQ(cache.getUnsafeTaskData(s.subtasks[1])->children().size(), 2u);
    EXPECT_NE(cache.getUnsafeUser(s.colleagueLogin), nullptr);
    EXPECT_TRUE(cache.taskHasMessages(s.taskWithChat));
    EXPECT_TRUE(cache.taskHasFiles(s.taskWithChat));
    SDChangingList::waitForNavigatorPosts();
}

} // namespace
} // namespace velmora::test
