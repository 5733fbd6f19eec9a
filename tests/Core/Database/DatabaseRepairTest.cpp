#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"
#include "Core/Files/DataFolder.h"

#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/TempDir.h"
#include "support/UnsentChanges.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

using namespace velmora;
using velmora::test::DamagedDatabase;

namespace {

using Damage = DamagedDatabase::Damage;

// A pending deletion alone in its file, its uid as this program makes one.
const QString kLoneDeletion = QStringLiteral("5A0C2F6E-3B1D-4E8A-9F27-6C4D8B1E0A93");

QStringList taskUids(DbQueue &queue, const QString &table)
{
    return queue
        .sync([&](Database &db) {
            return db.fetchStrings(QStringLiteral("select uid from %1 order by uid").arg(table));
        })
        .valueOr({});
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<DbQueue> migrated(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        return nullptr;
    return std::move(*opened);
}

// Each kind of damage is found at start (at the open or by reading every tree through), the
// file is set aside byte for byte, and what can be read of the unsent changes reaches a new
// database; a sound file passes the same reading.
TEST(DatabaseRepair, DamageIsFoundSetAsideAndTheUnsentChangesAreSaved)
{
    struct Row
    {
        const char *name;
        Damage damage;
        QStringList savedTasks;
        QStringList savedDeletions;
        int unreadTables;
    };
    const Row rows[] = {
        { "cut short", Damage::CutShort, { DamagedDatabase::kFirst },
            { DamagedDatabase::kDeletion }, 1 },
        // The unsent task in the kept half is carried.
        { "cut in half", Damage::CutInHalf, { DamagedDatabase::kFirst },
            { DamagedDatabase::kDeletion }, 1 },
        // The schema's first page is lost, the rest of it is found: everything is read.
        { "zeroed header", Damage::ZeroedHeader,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            0 },
        // No page of the schema is left: the tables are found by the shape of their rows.
        { "zeroed schema", Damage::ZeroedSchema,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            0 },
        // The page between the two unsent tasks is skipped; both are found.
        { "zeroed middle", Damage::ZeroedMiddle,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        DamagedDatabase::Pages pages;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(DamagedDatabase::fill(**opened).ok());
            EXPECT_TRUE((*opened)
                            ->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); })
                            .ok())
                << "a sound file reads through";
            pages = DamagedDatabase::pagesOf(**opened);
        }
        ASSERT_TRUE(DamagedDatabase::damage(path, row.damage, pages));
        const QByteArray damagedBytes = bytesOf(path);

        std::optional<Error> found;
        {
            auto opened = DbQueue::open(path);
            if (!opened.ok())
                found = opened.error();
            else if (Result<void> read = (*opened)->sync(
                         [](Database &db) { return DatabaseRepair::readEveryTree(db); });
                     !read.ok())
                found = read.error();
        }
        ASSERT_TRUE(found) << "the damage goes unnoticed";
        EXPECT_TRUE(DatabaseRepair::isDamage(*found)) << found->detail.toStdString();

        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        ASSERT_TRUE(DatabaseRepair::setAside(path, aside).ok());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(bytesOf(aside), damagedBytes) << "the damaged file is kept as it was";

        std::unique_ptr<DbQueue> fresh = migrated(path);
        ASSERT_TRUE(fresh);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(aside, *fresh);
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(report->keptAside, aside);
        EXPECT_TRUE(report->readable);
        EXPECT_EQ(report->unreadTables, row.unreadTables);
        EXPECT_EQ(report->refusedRecords, 0);
        EXPECT_EQ(report->savedRecords, int(row.savedTasks.size() + row.savedDeletions.size()));
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("Tasks")), row.savedTasks);
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("TaskRem")), row.savedDeletions);
        // Saved as not yet sent, so the next upload carries them.
        EXPECT_EQ(fresh
                      ->sync([](Database &db) {
                          return db.fetchValue(
                              QStringLiteral("select count(*) from Tasks where usn <> 0"));
                      })
                      .valueOr(-1)
                      .toInt(),
            0);
        EXPECT_EQ(bytesOf(aside), damagedBytes) << "reading it wrote nothing";
    }
}

// A filled database, closed, as bytes, with its unsent changes read through SQLite.
struct FilledAccount
{
    QByteArray bytes;
    test::TableRows unsent;
};

FilledAccount filledAccount(int taskCount)
{
    test::TempDir dir;
    FilledAccount account;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    std::unique_ptr<DbQueue> queue = migrated(path);
    if (!queue || !test::UnsentChanges::fillAccount(*queue, taskCount).ok()
        || !queue
                ->sync([](Database &db) {
                    return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                })
                .ok())
        return account;
    account.unsent = test::UnsentChanges::of(*queue);
    account.bytes = bytesOf(path);
    return account;
}

// The header fields this program never writes but one way (UTF-8 text, no bytes reserved at a
// page's end, pages of the size it made them): a copy of a filled database with one of them
// changed, as a flipped bit leaves it, carries exactly the unsent rows of the file, each with its
// own uid and texts, as the sound copy does.
TEST(DatabaseRepair, HeaderFieldsTheProgramNeverChangesLeaveTheCarriedRowsAsTheyWere)
{
    struct Row
    {
        const char *name;
        int offset;
        QByteArray bytes;
    };
    const Row rows[] = {
        { "the sound file", 0, QByteArray("SQLite format 3") },
        { "text said to be UTF-16le", 56, QByteArray::fromHex("00000002") },
        { "text said to be UTF-16be", 56, QByteArray::fromHex("00000003") },
        { "8 bytes reserved per page", 20, QByteArray::fromHex("08") },
        { "255 bytes reserved per page", 20, QByteArray::fromHex("ff") },
        { "pages said to be 8192 bytes", 16, QByteArray::fromHex("2000") },
        { "pages said to be 1024 bytes", 16, QByteArray::fromHex("0400") },
    };
    const FilledAccount account = filledAccount(2000);
    ASSERT_FALSE(account.bytes.isEmpty());
    const int unsent = test::UnsentChanges::count(account.unsent);
    ASSERT_GT(unsent, 600);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(account.bytes), account.bytes.size());
        file.close();
        ASSERT_TRUE(DamagedDatabase::setHeaderBytes(damaged, row.offset, row.bytes));

        std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(fresh);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
        ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
        const QStringList differences = test::UnsentChanges::differences(
            account.unsent, test::UnsentChanges::carried(*fresh));
        EXPECT_TRUE(differences.isEmpty())
            << differences.join(QLatin1Char('\n')).left(2000).toStdString();
        EXPECT_EQ(report->savedRecords, unsent);
        EXPECT_EQ(report->refusedRecords, 0);
        EXPECT_EQ(report->unreadTables, 0);
    }
}

// A carried row's uids are those the program makes (upper-case UUIDs, and its own names where it
// gives them) and those the server gives, of any printable shape: a lower-case UUID, a number,
// other text. A row whose uid, its own or a link to another record, is one no one gives is not
// carried (it would reach the server as a record, or a link, of nothing) and is counted as not
// saved: text outside printable ASCII, a UUID with one letter of the other case among the rest,
// or with one character out of its shape.
TEST(DatabaseRepair, TheUidsTheProgramAndTheServerGiveAreCarriedAndDamagedOnesAreNot)
{
    struct Row
    {
        const char *name;
        const char *table;
        QByteArray uid; // the stored text's bytes
        const char *linkColumn; // of a task
        QByteArray link;
        bool carried;
    };
    const Row rows[] = {
        { "an upper-case UUID", "Tasks", "0F8E2B7A-4C1D-4E9A-8B3F-2A6D5C7E9F01", nullptr, {},
            true },
        { "the server's lower-case UUID", "Tasks", "c3a1e9f0-7b2d-4e5f-9a8b-1c2d3e4f5a6b", nullptr,
            {}, true },
        { "the server's number", "Tasks", "184467", nullptr, {}, true },
        { "the server's text of its own", "Tasks", "task_42/b", nullptr, {}, true },
        { "the server's UUID in braces", "Tasks", "{3e4f5a6b-7c8d-4e9f-8a0b-1c2d3e4f5a6b}", nullptr,
            {}, true },
        { "the server's UUID without dashes", "Tasks", "9a8b7c6d5e4f40312a1b2c3d4e5f6a7b", nullptr,
            {}, true },
        { "a text of a UUID's length out of its shape in two places", "Tasks",
            "x1a2b3c4-5d6e-4f70-8192-a3b4c5d6e7fz", nullptr, {}, true },
        { "a UUID of digits alone", "Tasks", "12345678-9012-4345-8678-901234567890", nullptr, {},
            true },
        { "the program's name of its own", "Tasks", "current_user", nullptr, {}, true },
        { "a link to another record", "Tasks", "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D", "parentUid",
            "5D6E7F80-9A0B-4C1D-8E2F-30415263F4A5", true },
        { "a link to the server's record", "Tasks", "2A3B4C5D-6E7F-4A1B-8C2D-3E4F5A6B7C8D",
            "projectUid", "p-1005", true },
        { "a task of no marker", "Tasks", "2B3C4D5E-6F7A-4B1C-9D2E-3F4A5B6C7D8E", "markerUid",
            "default", true },
        { "a deletion", "TaskRem", "F0E1D2C3-B4A5-4968-8776-655443322110", nullptr, {}, true },
        { "a deletion of the server's lower-case UUID", "TaskRem",
            "f0e1d2c3-b4a5-4968-8776-655443322111", nullptr, {}, true },
        { "a deletion of the server's number", "TaskRem", "77", nullptr, {}, true },
        { "the account's own users row", "users", "current_user", nullptr, {}, true },
        { "the server's users row", "users", "u-6610", nullptr, {}, true },

        { "a server's UUID with a letter of the other case", "Tasks",
            "d4e5f6a7-b8c9-4d0e-9F1a-2b3c4d5e6f70", nullptr, {}, false },
        { "a link with a letter of the other case", "Tasks", "7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D",
            "parentUid", "5D6E7F80-9A0B-4C1D-8e2F-30415263F4A5", false },
        { "a link with a dash flipped", "Tasks", "8B9C0D1E-2F3A-4B5C-9D6E-7F8A9B0C1D2E",
            "parentUid", "5D6E7F80-9A0B-4C1D=8E2F-30415263F4A5", false },
        { "a link of letters past ASCII", "Tasks", "6F7A8B9C-0D1E-4F2A-9B3C-7D8E9FA0B1C2",
            "projectUid", "проект", false },
        { "text decoded from other bytes", "Tasks", "㔶㌱㜲䔰浦晥", nullptr, {}, false },
        { "a control character", "Tasks",
            "4D5E6F7A-8B9C-4D1E-9F2A-5B6C7D8E9F"
            "\x01"
            "A",
            nullptr, {}, false },
        { "a byte that is not UTF-8", "Tasks",
            "r-\xb0"
            "1",
            nullptr, {}, false },
        { "an empty uid", "Tasks", "", nullptr, {}, false },
        { "a deletion with a letter of the other case", "TaskRem",
            "F0E1D2C3-B4A5-4968-8776-65544332211a", nullptr, {}, false },
    };
    // Every one-bit flip of every byte of an upper-case UUID the program made: carried exactly
    // when the flip made another such UUID (a digit to a digit, a letter to a letter up to F),
    // which nothing can tell from the one it was.
    const QByteArray made = "A7C3E9F1-5B2D-4E8A-B6F0-1C3D5E7F9A2B";
    std::vector<QByteArray> flips;
    std::vector<bool> flipCarried;
    for (qsizetype at = 0; at < made.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray uid = made;
            uid[at] = char(uid[at] ^ (1 << bit));
            const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
            const char c = uid[at];
            flips.push_back(uid);
            flipCarried.push_back(
                dash ? c == '-' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        }
    ASSERT_GT(std::count(flipCarried.begin(), flipCarried.end(), false), 200);

    test::TempDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    {
        std::unique_ptr<DbQueue> queue = migrated(damaged);
        ASSERT_TRUE(queue);
        // The stored bytes as they are, whether UTF-8 or not.
        auto task = [](Database &db, const QByteArray &uid, const char *linkColumn,
                        const QByteArray &link) {
            return db.execute(QStringLiteral("insert into Tasks (uid, name, name_lc, "
                                             "customerEmail, createTime, usn, %1) values "
                                             "(cast(? as text), 'unsent', '', 'a@b.c', "
                                             "'2024-03-01 09:00:00.000', 0, cast(? as text))")
                                  .arg(linkColumn ? linkColumn : "comment"),
                { uid, link.isNull() ? QVariant() : QVariant(link) });
        };
        ASSERT_TRUE(
            queue
                ->inTransaction([&](Database &db) -> Result<void> {
                    // Tasks the server sent, not carried: no other row has a say in the rule.
                    if (Result<void> r = db.execute(QStringLiteral(
                            "with recursive c(i) as (select 1 union all select i + 1 from c "
                            "where i < 20) insert into Tasks (uid, name, name_lc, customerEmail, "
                            "createTime, usn) select hex(randomblob(4)) || '-' || "
                            "hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' "
                            "|| printf('%04d', i) || '-' || hex(randomblob(6)), 'sent ' || i, '', "
                            "'a@b.c', '2024-03-01 09:00:00.000', 4 from c"));
                        !r.ok())
                        return r;
                    for (const Row &row : rows) {
                        const QString table = QString::fromLatin1(row.table);
                        Result<void> r;
                        if (table == QLatin1String("Tasks"))
                            r = task(db, row.uid, row.linkColumn, row.link);
                        else if (table == QLatin1String("users"))
                            r = db.execute(QStringLiteral("insert into users (uid, login, title, "
                                                          "usn) values (?, 'a@b.c', 'Me', 0)"),
                                { QString::fromLatin1(row.uid) });
                        else
                            r = db.execute(QStringLiteral("insert into %1 (uid) values (cast(? as "
                                                          "text))")
                                               .arg(table),
                                { row.uid });
                        if (!r.ok())
                            return r;
                    }
                    for (const QByteArray &uid : flips)
                        if (Result<void> r = task(db, uid, nullptr, {}); !r.ok())
                            return r;
                    return {};
                })
                .ok());
    }
    std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
    ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();

    int carried = 0;
    int carriedTasks = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        carried += row.carried ? 1 : 0;
        const QString table = QString::fromLatin1(row.table);
        carriedTasks += row.carried && table == QLatin1String("Tasks") ? 1 : 0;
        if (row.carried) {
            EXPECT_TRUE(taskUids(*fresh, table).contains(QString::fromUtf8(row.uid)));
        }
    }
    const QStringList stored = taskUids(*fresh, QStringLiteral("Tasks"));
    for (std::size_t i = 0; i < flips.size(); ++i) {
        SCOPED_TRACE(flips[i].toHex().toStdString());
        carried += flipCarried[i] ? 1 : 0;
        carriedTasks += flipCarried[i] ? 1 : 0;
        if (flipCarried[i]) {
            EXPECT_TRUE(stored.contains(QString::fromLatin1(flips[i])));
        }
    }
    // Nothing else reached the new database: a uid refused is not there under another text.
    EXPECT_EQ(stored.size(), carriedTasks);
    EXPECT_EQ(report->savedRecords, carried);
    EXPECT_EQ(report->refusedRecords, int(std::size(rows) + flips.size()) - carried);
    EXPECT_EQ(report->unreadTables, 0) << "every row was read";
}

// A text holding bytes that are not UTF-8 (one flipped bit in it) is carried with its row, each
// broken sequence read as U+FFFD and the rest of the text as it was; the rows are counted with
// the changes carried and, apart, as mended. Nothing of the table is lost.
TEST(DatabaseRepair, ATextWithABrokenByteIsCarriedWithItReplaced)
{
    struct Row
    {
        const char *name;
        const char *uid;
        QString stored;
        QByteArray from; // its bytes on the page, and what the damage makes of them
        QByteArray to;
        QString carried;
    };
    const Row rows[] = {
        { "an ASCII letter's top bit", "6A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
            QStringLiteral("mended ascii"), "ascii", "\xe1scii",
            QStringLiteral("mended \uFFFDscii") },
        { "the top bit of a Cyrillic letter's second byte", "7B2C3D4E-5F6A-4B7C-9D8E-9FA0B1C2D3E4",
            QStringLiteral("задача"), "\xd0\xb7\xd0\xb0", "\xd0\x37\xd0\xb0",
            QStringLiteral("\uFFFD7адача") },
        { "the last byte of a character at the text's end", "8C3D4E5F-6A7B-4C8D-8E9F-A0B1C2D3E4F5",
            QStringLiteral("done ✓"), "done \xe2\x9c\x93", "done \xe2\x9c\x13",
            QStringLiteral("done \uFFFD\x13") },
    };
    test::TempDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    qint64 tasksRoot = 0;
    {
        std::unique_ptr<DbQueue> queue = migrated(damaged);
        ASSERT_TRUE(queue);
        ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        for (const Row &row : rows)
            ASSERT_TRUE(queue
                            ->sync([&](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into Tasks (uid, name, name_lc, "
                                                   "customerEmail, createTime, usn) values (?, ?, "
                                                   "'', 'a@b.c', '2024-03-01 09:00:00.000', 0)"),
                                    { QString::fromLatin1(row.uid), row.stored });
                            })
                            .ok());
        tasksRoot = queue
                        ->sync([](Database &db) {
                            return db.fetchValue(QStringLiteral(
                                "select rootpage from sqlite_master where name = 'Tasks'"));
                        })
                        .valueOr(QVariant())
                        .toLongLong();
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                        })
                        .ok());
    }
    ASSERT_GT(tasksRoot, 0);
    {
        test::CraftedFile file(damaged);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(file.replaceOnLeaf(tasksRoot, row.from, row.to));
        }
    }

    std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
    ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fresh
                      ->sync([&](Database &db) {
                          return db.fetchValue(
                              QStringLiteral("select name from Tasks where uid = ?"),
                              { QString::fromLatin1(row.uid) });
                      })
                      .valueOr(QVariant())
                      .toString(),
            row.carried);
    }
    // The two unsent tasks of the file and its deletion, and these.
    EXPECT_EQ(report->savedRecords, 3 + int(std::size(rows)));
    EXPECT_EQ(report->mendedRecords, int(std::size(rows)));
    EXPECT_EQ(report->refusedRecords, 0);
    EXPECT_EQ(report->unreadTables, 0) << "nothing of the table is lost";
    EXPECT_FALSE(report->someMayBeLost());
}

const char kBoundedSalvage[] = "VELMORA_BOUNDED_SALVAGE";

// The address space a process has mapped now (0: unknown).
qint64 mappedNow()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readLine(64).split(' ').value(0).toLongLong() * qint64(::sysconf(_SC_PAGESIZE));
}

// The salvage in a process of its own under a limit on its address space, as the program runs
// it: this test program started again with only this test, which salvages the file its parent
// names into a new database, writes the report on its standard output and ends.
TEST(SalvageUnderAMemoryLimit, Child)
{
    const QStringList task = qEnvironmentVariable(kBoundedSalvage).split(QLatin1Char('\n'));
    if (task.size() != 3)
        GTEST_SKIP() << "run by CellsNamedManyTimesAreReadOnceWithinBoundedMemory";
    const rlimit space { rlim_t(mappedNow() + task[2].toLongLong()),
        rlim_t(mappedNow() + task[2].toLongLong()) };
    if (::setrlimit(RLIMIT_AS, &space) != 0)
        ::_exit(2);
    try {
        const Result<DatabaseRepair::Report> report
            = DatabaseRepair::salvageInto(task[0], task[1], true);
        if (!report.ok())
            ::_exit(1);
        const QByteArray line
            = QJsonDocument(DatabaseRepair::reportToJson(*report)).toJson(QJsonDocument::Compact);
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
        ::_exit(0);
    } catch (const std::bad_alloc &) {
        ::_exit(3);
    }
}

// Pages whose cells name the overflow pages of one large row many times over: a leaf whose
// pointers all name one cell (as many as its pointer area takes, more than it could hold cells;
// or fewer, all overlapping), and leaves full of copies of that cell, each under a key of its own.
// Read as they say, they are thousands of rows each as large as that one. The salvage takes them
// as the damage they are: run as the program runs it, in a process of its own under a limit on
// its address space of a small multiple of the file's size, it ends with a report and carries
// every unsent change of the rest of the file, the large row once.
TEST(DatabaseRepair, CellsNamedManyTimesAreReadOnceWithinBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take the address-space limit away";
#endif
    using Naming = DamagedDatabase::Naming;
    struct Row
    {
        const char *name;
        Naming how;
        int pointers;
        bool everyMiddleLeaf; // else the one leaf halfway
    };
    const Row rows[] = {
        { "more pointers than the page holds cells", Naming::OneCellManyTimes, 1700, false },
        { "overlapping cells, within what the page holds", Naming::OneCellManyTimes, 600, false },
        { "copies on every leaf naming one chain", Naming::ManyCopies, 16, true },
    };
    test::TempDir dir;
    const QString sound = dir.filePath(QStringLiteral("sound.sqlite"));
    qint64 middle = 0;
    qint64 hugeComment = 0;
    QList<qint64> leaves;
    {
        std::unique_ptr<DbQueue> queue = migrated(sound);
        ASSERT_TRUE(queue);
        ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        const Result<void> huge = DamagedDatabase::addHugeTask(*queue, 16 * 1024 * 1024);
        ASSERT_TRUE(huge.ok()) << huge.error().detail.toStdString();
        middle = DamagedDatabase::middleTaskPage(*queue);
        hugeComment = queue
                          ->sync([](Database &db) {
                              return db.fetchValue(
                                  QStringLiteral("select length(comment) from Tasks where uid = ?"),
                                  { DamagedDatabase::kHuge });
                          })
                          .valueOr(QVariant())
                          .toLongLong();
        // Every leaf but those of the unsent tasks: the first, and the last two.
        leaves = DamagedDatabase::taskLeaves(*queue).mid(1);
        leaves.resize(std::max<qsizetype>(0, leaves.size() - 2));
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                        })
                        .ok());
    }
    ASSERT_GT(leaves.size(), 50);
    const QByteArray soundBytes = bytesOf(sound);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir caseDir;
        const QString damaged = caseDir.filePath(QStringLiteral("damaged.sqlite"));
        const QString rebuilt = caseDir.filePath(QStringLiteral("db.sqlite"));
        {
            QFile file(damaged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(soundBytes), soundBytes.size());
        }
        for (const qint64 leaf : row.everyMiddleLeaf ? leaves : QList<qint64> { middle })
            ASSERT_TRUE(DamagedDatabase::nameLargestCell(damaged, leaf, row.pointers, row.how));

        // Beyond what the child has mapped as it begins: room for the new database's cache and
        // the runtime's own allocations, and four times the file (read as it says, the damage
        // makes rows of hundreds of times the file).
        const qint64 allowance = qint64(128) * 1024 * 1024 + 4 * soundBytes.size();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kBoundedSalvage),
            damaged + QLatin1Char('\n') + rebuilt + QLatin1Char('\n') + QString::number(allowance));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SalvageUnderAMemoryLimit.Child") });
        // Only a hang is caught here.
        ASSERT_TRUE(child.waitForFinished(120000)) << "the salvage did not end";
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0) << "3: out of memory";
        QJsonObject answer;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith('{'))
                answer = QJsonDocument::fromJson(line).object();
        const DatabaseRepair::Report report = DatabaseRepair::reportFromJson(answer);
        EXPECT_EQ(report.savedRecords, 4);
        EXPECT_EQ(report.unreadTables, 1) << "the task table is not read whole";

        auto opened = DbQueue::open(rebuilt);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(taskUids(**opened, QStringLiteral("Tasks")),
            (QStringList {
                DamagedDatabase::kFirst, DamagedDatabase::kHuge, DamagedDatabase::kLast }));
        EXPECT_EQ(taskUids(**opened, QStringLiteral("TaskRem")),
            QStringList { DamagedDatabase::kDeletion });
        EXPECT_EQ((*opened)
                      ->sync([](Database &db) {
                          return db.fetchValue(
                              QStringLiteral("select length(comment) from Tasks where uid = ?"),
                              { DamagedDatabase::kHuge });
                      })
                      .valueOr(QVariant())
                      .toLongLong(),
            hugeComment)
            << "the large row carried whole";
    }
}

// A row the new table refuses (a value where a damaged page left none) is counted as not saved;
// the rows around it still go, each on its own.
TEST(DatabaseRepair, ARefusedRowIsCountedAndTheOthersStillGo)
{
    test::TempDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    {
        std::unique_ptr<DbQueue> queue = migrated(damaged);
        ASSERT_TRUE(queue);
        // The file's own table lets the column be empty, as a page a repair reads may have it.
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.executeScript(
                                QStringLiteral("pragma writable_schema = on;"
                                               "update sqlite_master set sql = replace(sql, "
                                               "'\"customerEmail\" TEXT NOT NULL', "
                                               "'\"customerEmail\" TEXT') where name = 'Tasks';"
                                               "pragma writable_schema = off;"));
                        })
                        .ok());
    }
    {
        auto reopened = DbQueue::open(damaged);
        ASSERT_TRUE(reopened.ok());
        ASSERT_TRUE((*reopened)
                        ->sync([](Database &db) {
                            return db.executeScript(QStringLiteral(
                                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, "
                                "usn) values "
                                "('1A000000-0000-4000-8000-000000000001', 'one', '', 'a@b.c', "
                                "'2024-03-01 09:00:00.000', 0),"
                                "('2B000000-0000-4000-8000-000000000002', 'bad', '', NULL, "
                                "'2024-03-01 09:00:00.000', 0),"
                                "('3C000000-0000-4000-8000-000000000003', 'two', '', 'a@b.c', "
                                "'2024-03-01 09:00:00.000', 0);"
                                "insert into TaskRem (uid) values "
                                "('5DE1E7ED-0000-4000-8000-000000000005');"));
                        })
                        .ok());
    }

    std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->savedRecords, 3);
    EXPECT_EQ(report->refusedRecords, 1);
    EXPECT_EQ(report->unreadTables, 0);
    EXPECT_EQ(taskUids(*fresh, QStringLiteral("Tasks")),
        (QStringList {
            "1A000000-0000-4000-8000-000000000001", "3C000000-0000-4000-8000-000000000003" }));
    EXPECT_EQ(
        taskUids(*fresh, QStringLiteral("TaskRem")), (QStringList { DamagedDatabase::kDeletion }));
}

// A change written by an older program, before a migration added columns to its table, has no
// values for them: SQLite reads them as their defaults, and the change is carried with those
// (the columns refuse NULL). Each row is written under the migrations up to its own, the file
// then migrated to the end as the next start does.
TEST(DatabaseRepair, AChangeWrittenBeforeAMigrationIsCarriedWithTheDefaultsOfWhatItLacks)
{
    struct Row
    {
        const char *name;
        int lastMigration; // the migrations "v2" … "v<lastMigration>" made the file it went into
        const char *insert;
    };
    const Row rows[] = {
        { "a task before its work time", 2,
            "insert into Tasks (uid, name, name_lc, customerEmail, createTime) values "
            "('0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D', 'from v2', '', 'a@b.c', "
            "'2024-03-01 09:00:00.000')" },
        { "a user before the phone", 4,
            "insert into users (uid, login, title) values "
            "('1B2C3D4E-5F6A-4B7C-9D8E-9F0A1B2C3D4E', 'u@b.c', 'Ann')" },
        { "a task before focus", 6,
            "insert into Tasks (uid, name, name_lc, customerEmail, createTime, needSendObject) "
            "values ('2C3D4E5F-6A7B-4C8D-AE9F-0A1B2C3D4E5F', 'from v6', '', 'a@b.c', "
            "'2024-03-01 09:00:00.000', 1)" },
        { "a task before its check list", 8,
            "insert into Tasks (uid, name, name_lc, customerEmail, createTime) values "
            "('3D4E5F6A-7B8C-4D9E-BF0A-1B2C3D4E5F6A', 'from v8', '', 'a@b.c', "
            "'2024-03-01 09:00:00.000')" },
        { "a file link before its date", 9,
            "insert into TaskFiles (uid, taskUid, fileUid, creatorEmail, fileName) values "
            "('4E5F6A7B-8C9D-4E0F-8A1B-2C3D4E5F6A7B', '0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D', "
            "'5F6A7B8C-9D0E-4F1A-9B2C-3D4E5F6A7B8C', 'a@b.c', 'notes.txt')" },
        { "a message before quoting", 10,
            "insert into TaskMessages (uid, taskUid, creatorEmail, msg, createDate) values "
            "('6A7B8C9D-0E1F-4A2B-AC3D-4E5F6A7B8C9D', '0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D', "
            "'a@b.c', 'hello', '2024-03-01 09:00:00.000')" },
    };
    test::TempDir dir;
    const QString old = dir.filePath(QStringLiteral("old.sqlite"));
    test::TableRows unsent;
    {
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(old);
        ASSERT_TRUE(opened.ok());
        DbQueue &queue = **opened;
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            Migrator migrator;
            DatabaseSetup::registerMigrations(migrator, row.lastMigration);
            ASSERT_TRUE(migrator.migrate(queue).ok());
            const Result<void> written = queue.sync(
                [&](Database &db) { return db.execute(QString::fromLatin1(row.insert)); });
            ASSERT_TRUE(written.ok()) << written.error().detail.toStdString();
        }
        ASSERT_TRUE(DatabaseSetup::prepare(queue).ok());
        unsent = test::UnsentChanges::of(queue);
        ASSERT_EQ(test::UnsentChanges::count(unsent), int(std::size(rows)));
    }

    std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(old, *fresh);
    ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
    const QStringList differences
        = test::UnsentChanges::differences(unsent, test::UnsentChanges::carried(*fresh));
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report->savedRecords, int(std::size(rows)));
    EXPECT_EQ(report->refusedRecords, 0);
    EXPECT_EQ(report->unreadTables, 0);
}

// A photo chosen and not yet sent is carried with its users row (synced or not), and it is the
// user's only photo row: the row the users row makes as it arrives, marked for download, would
// have the old photo fetched over the new one. The users row carried only for its photo is not a
// change of its own: the photo is counted once.
TEST(DatabaseRepair, APhotoWaitingForUploadIsCarried)
{
    struct Row
    {
        const char *name;
        int userUsn;
        int saved;
    };
    const Row rows[] = {
        { "the user synced", 5, 1 },
        { "the user changed too", 0, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
        {
            std::unique_ptr<DbQueue> queue = migrated(damaged);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([&row](Database &db) {
                                return db.executeScript(
                                    QStringLiteral(
                                        "insert into users (uid, login, title, usn, orderInt) "
                                        "values ('current_user', 'a@b.c', 'Me', %1, 1), "
                                        "('OTHER', 'o@b.c', 'Other', 3, 2);"
                                        "update UserPhotos set flag = 1, photoUsn = 4, "
                                        "pathToFile = 'current_user.png', pathToOrigFile = "
                                        "'current_user_orig.png' where userUid = 'current_user';"
                                        "update UserPhotos set flag = 2 where userUid = 'OTHER';")
                                        .arg(row.userUsn));
                            })
                            .ok());
        }
        std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(fresh);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(report->savedRecords, row.saved);
        EXPECT_EQ(report->refusedRecords, 0);
        const QStringList photos
            = fresh
                  ->sync([](Database &db) {
                      return db.fetchStrings(
                          QStringLiteral("select userUid || ' ' || flag || ' ' || photoUsn || ' ' "
                                         "|| pathToOrigFile from UserPhotos order by userUid"));
                  })
                  .valueOr({});
        EXPECT_EQ(photos, (QStringList { "current_user 1 4 current_user_orig.png" }));
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("users")), (QStringList { "current_user" }));
    }
}

// The repair of a database whose newest transactions are still in its write-ahead log: the log
// goes aside with the file, byte for byte (neither is written, no checkpoint runs), and the row
// only the log holds reaches the new database.
TEST(DatabaseRepair, TheWriteAheadLogIsKeptAndRead)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(root));
    const DataFolder folder(root);
    const QString path = folder.databasePath();
    const QString scratch = dir.filePath(QStringLiteral("scratch.sqlite"));
    {
        std::unique_ptr<DbQueue> queue = migrated(scratch);
        ASSERT_TRUE(queue);
        ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        const qint64 middle = DamagedDatabase::middleTaskPage(*queue);
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.executeScript(
                                QStringLiteral("pragma wal_checkpoint(truncate);"
                                               "pragma wal_autocheckpoint = 0;"
                                               "insert into Tasks (uid, name, name_lc, "
                                               "customerEmail, createTime, usn) values "
                                               "('4A100000-0000-4000-8000-000000000004', "
                                               "'only in the log', '', 'a@b.c', "
                                               "'2024-03-01 09:00:00.000', 0);"));
                        })
                        .ok());
        // The files as a program killed now leaves them: the log not yet copied into the file.
        ASSERT_TRUE(QFile::copy(scratch, path));
        ASSERT_TRUE(QFile::copy(scratch + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
        ASSERT_TRUE(DamagedDatabase::damage(path, Damage::ZeroedMiddle, middle));
    }
    const QByteArray fileBytes = bytesOf(path);
    const QByteArray logBytes = bytesOf(path + QStringLiteral("-wal"));
    ASSERT_FALSE(logBytes.isEmpty());

    // As start-up meets it: opened, found damaged, closed.
    const Result<void> opened = DatabaseSetup::setupDatabase(path);
    ASSERT_FALSE(opened.ok());
    ASSERT_TRUE(DatabaseRepair::isDamage(opened.error())) << opened.error().detail.toStdString();
    EXPECT_EQ(bytesOf(path + QStringLiteral("-wal")), logBytes) << "closing wrote the log";

    const QDateTime now(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::repair(folder, now, true);
    ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
    EXPECT_EQ(bytesOf(report->keptAside), fileBytes);
    EXPECT_EQ(bytesOf(report->keptAside + QStringLiteral("-wal")), logBytes);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
    EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));

    ASSERT_TRUE(DatabaseSetup::setupDatabase(path).ok());
    EXPECT_EQ(taskUids(*DatabaseSetup::dbQueue(), QStringLiteral("Tasks")),
        (QStringList { DamagedDatabase::kFirst, DamagedDatabase::kLast, DamagedDatabase::kInLog }));
    DatabaseSetup::closeDatabase();
}

// A repair an earlier launch left unfinished is finished from where it stopped, as its marker
// and the files in the folder tell; a marker whose file was never set aside is dropped.
TEST(DatabaseRepair, AnUnfinishedRepairIsFinishedFromWhereItStopped)
{
    struct Case
    {
        const char *name;
        bool asideExists;
        bool built; // the marker says the new database was built
        bool rebuiltExists; // the new database under its temporary name
        bool databaseExists; // a database in place
        bool strayLog; // a log beside the database's name (the damaged file's)
        bool finished; // resume() reports a repair
        int saved; // what the report says was carried
    };
    const Case cases[] = {
        { "never set aside", false, false, false, true, false, false, 0 },
        { "set aside, nothing built", true, false, true, false, true, true, 1 },
        { "built, not renamed", true, true, true, false, false, true, 7 },
        { "renamed, marker left", true, true, false, true, false, true, 7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        if (c.asideExists) {
            std::unique_ptr<DbQueue> queue = migrated(aside);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into TaskRem (uid) values (?)"),
                                    { kLoneDeletion });
                            })
                            .ok());
        }
        auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        ASSERT_TRUE(write(folder.databaseRepairMarkerPath(),
            QByteArrayLiteral("{\"kept\":\"db.sqlite.damaged-20241215-000102\",\"built\":")
                + (c.built ? "true" : "false")
                + QByteArrayLiteral(",\"readable\":true,\"saved\":7,\"refused\":0,"
                                    "\"unreadTables\":0,\"unsentMayHaveExisted\":true}")));
        if (c.rebuiltExists && c.built) {
            ASSERT_TRUE(migrated(folder.rebuiltDatabasePath()));
        } else if (c.rebuiltExists) {
            ASSERT_TRUE(write(folder.rebuiltDatabasePath(), "half a database"));
        }
        if (c.databaseExists) {
            ASSERT_TRUE(migrated(folder.databasePath()));
        }
        if (c.strayLog) {
            ASSERT_TRUE(write(folder.databasePath() + QStringLiteral("-wal"), "the old log"));
        }
        const QByteArray asideBytes = bytesOf(aside);

        const std::optional<Result<DatabaseRepair::Report>> resumed
            = DatabaseRepair::resume(folder);
        ASSERT_EQ(resumed.has_value(), c.finished);
        EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
        if (!c.finished)
            continue;
        ASSERT_TRUE(resumed->ok()) << resumed->error().detail.toStdString();
        EXPECT_EQ((*resumed)->keptAside, aside);
        EXPECT_EQ((*resumed)->savedRecords, c.saved);
        EXPECT_TRUE(QFile::exists(folder.databasePath()));
        EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));
        EXPECT_EQ(bytesOf(aside), asideBytes) << "the kept file was written";
        if (c.strayLog) {
            EXPECT_FALSE(QFile::exists(folder.databasePath() + QStringLiteral("-wal")));
            EXPECT_EQ(bytesOf(aside + QStringLiteral("-wal")), QByteArray("the old log"));
        }
        if (!c.built) {
            auto placed = DbQueue::open(folder.databasePath());
            ASSERT_TRUE(placed.ok());
            EXPECT_EQ(taskUids(**placed, QStringLiteral("TaskRem")), QStringList { kLoneDeletion });
        }
    }
}

// A salvage that ends without a report (its process crashed, ran out of time or memory) leaves a
// new, empty database, the kept file as it was, and a report that says so. The failure is noted
// in the marker before anything else is done: a launch that stops before the empty database is
// in place (here: its name is taken by a folder) leaves a marker from which the next launch
// finishes the repair without reading the kept file again.
TEST(DatabaseRepair, ASalvageThatEndsWithoutAReportLeavesAnEmptyDatabaseAndIsNotRunAgain)
{
    struct Row
    {
        const char *name;
        bool newNameBlocked;
    };
    const Row rows[] = { { "the empty database is built", false },
        { "the launch stops before it is built", true } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        {
            std::unique_ptr<DbQueue> queue = migrated(folder.databasePath());
            ASSERT_TRUE(queue);
            ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        }
        const QByteArray damagedBytes = bytesOf(folder.databasePath());
        int salvages = 0;
        const DatabaseRepair::Salvager crashes
            = [&](const QString &, const QString &newPath, bool unsent) {
                  ++salvages;
                  if (row.newNameBlocked)
                      QDir().mkpath(newPath);
                  DatabaseRepair::Report failed;
                  failed.unsentMayHaveExisted = unsent;
                  failed.salvageFailed = true;
                  return Result<DatabaseRepair::Report>(failed);
              };
        const QDateTime now(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC);
        Result<DatabaseRepair::Report> report = DatabaseRepair::repair(folder, now, true, crashes);
        EXPECT_EQ(salvages, 1);
        if (row.newNameBlocked) {
            ASSERT_FALSE(report.ok());
            EXPECT_TRUE(QFile::exists(folder.databaseRepairMarkerPath()));
            ASSERT_TRUE(QDir(folder.rebuiltDatabasePath()).removeRecursively());
            std::optional<Result<DatabaseRepair::Report>> resumed
                = DatabaseRepair::resume(folder, crashes);
            ASSERT_TRUE(resumed.has_value());
            report = *resumed;
            EXPECT_EQ(salvages, 1) << "the failed salvage ran again";
        }
        ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
        EXPECT_TRUE(report->salvageFailed);
        EXPECT_FALSE(report->readable);
        EXPECT_EQ(report->savedRecords, 0);
        EXPECT_TRUE(report->someMayBeLost());
        EXPECT_EQ(bytesOf(report->keptAside), damagedBytes);
        EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
        EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));
        auto placed = DbQueue::open(folder.databasePath());
        ASSERT_TRUE(placed.ok());
        EXPECT_TRUE(
            (*placed)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); }).ok());
        EXPECT_EQ(taskUids(**placed, QStringLiteral("Tasks")), QStringList());
        EXPECT_FALSE(DatabaseRepair::resume(folder, crashes).has_value());
    }
}

// A salvage is counted in the marker as it starts. One whose launch was killed during it is run
// once more; one started twice without ending is not run a third time (the new database starts
// empty). A salvage that answered that the new database cannot be written (a full disk) ended:
// the next launch runs it again.
TEST(DatabaseRepair, ASalvageIsStartedAtMostTwice)
{
    struct Row
    {
        const char *name;
        int startedBefore; // salvages the marker counts
        bool diskFull; // the first salvage this launch runs answers a full disk
        int salvages; // salvages run by this launch and the next
        bool carried; // the unsent deletion reaches the new database
    };
    const Row rows[] = {
        { "never started", 0, false, 1, true },
        { "its launch killed once", 1, false, 1, true },
        { "its launch killed twice", 2, false, 0, false },
        { "a full disk, then room", 0, true, 2, true },
        { "killed once, a full disk, then room", 1, true, 2, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        {
            std::unique_ptr<DbQueue> queue = migrated(aside);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into TaskRem (uid) values (?)"),
                                    { kLoneDeletion });
                            })
                            .ok());
        }
        QFile marker(folder.databaseRepairMarkerPath());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QStringLiteral("{\"kept\":\"db.sqlite.damaged-20241215-000102\","
                                    "\"built\":false,\"salvageStarts\":%1}")
                         .arg(row.startedBefore)
                         .toUtf8());
        marker.close();

        int salvages = 0;
        const DatabaseRepair::Salvager salvager
            = [&](const QString &damaged, const QString &newPath, bool unsent) {
                  if (++salvages == 1 && row.diskFull)
                      return Result<DatabaseRepair::Report>(Error::file(QStringLiteral("full")));
                  return DatabaseRepair::salvageInto(damaged, newPath, unsent);
              };
        std::optional<Result<DatabaseRepair::Report>> resumed
            = DatabaseRepair::resume(folder, salvager);
        ASSERT_TRUE(resumed.has_value());
        if (row.diskFull) {
            ASSERT_FALSE(resumed->ok());
            EXPECT_TRUE(QFile::exists(folder.databaseRepairMarkerPath()));
            resumed = DatabaseRepair::resume(folder, salvager);
            ASSERT_TRUE(resumed.has_value());
        }
        ASSERT_TRUE(resumed->ok()) << resumed->error().detail.toStdString();
        EXPECT_EQ(salvages, row.salvages);
        EXPECT_EQ((*resumed)->salvageFailed, !row.carried);
        auto placed = DbQueue::open(folder.databasePath());
        ASSERT_TRUE(placed.ok());
        EXPECT_EQ(taskUids(**placed, QStringLiteral("TaskRem")),
            row.carried ? QStringList { kLoneDeletion } : QStringList());
    }
}

// Only damage moves a file aside: a database that cannot be opened for another reason (here a
// folder in its place) is not damage, and a taken aside name is never overwritten.
TEST(DatabaseRepair, OnlyDamageCountsAndNothingIsOverwritten)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    ASSERT_TRUE(QDir().mkpath(path));
    auto opened = DbQueue::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(DatabaseRepair::isDamage(opened.error())) << opened.error().detail.toStdString();
    EXPECT_FALSE(DatabaseRepair::isDamage(Error::file(QStringLiteral("disk full"))));

    const QString file = dir.filePath(QStringLiteral("a.sqlite"));
    const QString taken = dir.filePath(QStringLiteral("b.sqlite"));
    for (const QString &name : { file, file + QStringLiteral("-wal"), taken }) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    EXPECT_FALSE(DatabaseRepair::setAside(file, taken).ok());
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(DatabaseRepair::setAside(file, dir.filePath(QStringLiteral("c.sqlite"))).ok());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("c.sqlite-wal"))))
        << "the companion goes with it";
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

} // namespace
