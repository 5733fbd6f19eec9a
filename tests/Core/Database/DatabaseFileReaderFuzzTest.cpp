// The page reader and the salvage over a sample account's database with bytes flipped where a
// damaged file has them: the header, the schema's pages, the leaves, the interior and the
// overflow pages. Whatever the bytes, the reader ends, crashes on nothing and reads nothing past
// what it was given (the sanitizer build reports any such read).

#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Fixture/FixtureAccount.h"

#include "ReaderTestFiles.h"

#include "support/TempDir.h"
#include "support/UnsentChanges.h"
#include "support/Watchdog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;

namespace {

QList<qint64> pagesWhere(DbQueue &queue, const QString &where)
{
    QList<qint64> pages;
    const Result<QStringList> numbers = queue.sync([&](Database &db) {
        return db.fetchStrings(
            QStringLiteral("select pageno from dbstat where %1 order by pageno").arg(where));
    });
    for (const QString &n : numbers.valueOr({}))
        pages << n.toLongLong();
    return pages;
}

// The local server's demo account, most of it sent as an account is between two syncs (one row in
// ten of each table still waits), one long comment spread over overflow pages.
Result<void> fillSampleAccount(DbQueue &queue)
{
    FixtureAccount::Options options;
    options.taskCount = 300;
    const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(queue, options);
    if (!seeded.ok())
        return seeded.error();
    return queue.inTransaction([](Database &db) -> Result<void> {
        for (const QString &table :
            db.fetchStrings(QStringLiteral("select m.name from sqlite_master m, "
                                           "pragma_table_info(m.name) c "
                                           "where m.type = 'table' and c.name = 'usn'"))
                .valueOr({}))
            if (Result<void> r = db.execute(
                    QStringLiteral("update \"%1\" set usn = 1 where rowid % 10 <> 0").arg(table));
                !r.ok())
                return r;
        return db.execute(QStringLiteral("update Tasks set comment = ? where rowid = 7"),
            { QString(12000, QLatin1Char('c')) });
    });
}

// The sample account's database at `path`, its log folded into the file; left open for the
// caller's reads.
Result<std::unique_ptr<DbQueue>> openSampleAccount(const QString &path)
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok())
        return opened;
    DbQueue &queue = **opened;
    if (Result<void> r = DatabaseSetup::prepare(queue); !r.ok())
        return r.error();
    if (Result<void> r = fillSampleAccount(queue); !r.ok())
        return r.error();
    if (Result<void> r = queue.sync([](Database &db) {
            return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
        });
        !r.ok())
        return r.error();
    return opened;
}

// The file of a database just made at `path`; each case salvages into a copy of it. Empty when
// it could not be made.
QByteArray freshDatabaseBytes(const QString &path)
{
    {
        auto opened = DbQueue::open(path);
        if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
            return {};
    }
    return test::fileBytes(path);
}

// A case's copy of the fresh database opened as a scratch database: nothing in it to keep across
// a crash, no wait for the disk. Null when it does not open.
std::unique_ptr<DbQueue> openScratch(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok()
        || !(*opened)
                ->sync([](Database &db) {
                    return db.execute(QStringLiteral("pragma synchronous = off"));
                })
                .ok())
        return nullptr;
    return std::move(*opened);
}

// A fixed seed, a few hundred cases: each flips one to eight bits, bytes or runs of bytes in one
// region of the file, then reads the file through and salvages it into a fresh database, under a
// deadline that only catches a hang. The figures (cases, the longest case) are recorded with the
// test's result.
TEST(DatabaseFileReaderFuzz, FlippedBytesAreReadWithinBoundsAndEnd)
{
    constexpr int kCases = 300;
    constexpr quint32 kSeed = 20241215;

    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    const QString freshPath = dir.filePath(QStringLiteral("fresh.sqlite"));
    // The regions of the file flips go to: their pages, and the bytes of a page that are hit
    // (0: anywhere on it, half the time among its first 64, a page's own header and cell
    // pointers).
    struct Region
    {
        const char *name;
        QList<qint64> pages;
        int bytes = 0;
    };
    std::vector<Region> regions;
    QByteArray sound;
    {
        const auto opened = openSampleAccount(soundPath);
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        DbQueue &queue = **opened;
        regions = {
            { "header", { 1 }, 100 },
            { "schema",
                pagesWhere(queue, QStringLiteral("name in ('sqlite_schema', 'sqlite_master')")) },
            { "leaf", pagesWhere(queue, QStringLiteral("pagetype = 'leaf'")) },
            { "interior", pagesWhere(queue, QStringLiteral("pagetype = 'internal'")) },
            { "overflow", pagesWhere(queue, QStringLiteral("pagetype = 'overflow'")) },
        };
        sound = test::fileBytes(soundPath);
    }
    for (const Region &region : regions)
        ASSERT_FALSE(region.pages.isEmpty()) << region.name;
    const QByteArray freshBytes = freshDatabaseBytes(freshPath);
    ASSERT_FALSE(freshBytes.isEmpty());
    const int pageSize = (quint8(sound.at(16)) << 8) | quint8(sound.at(17));

    QRandomGenerator random(kSeed);
    qint64 longestMs = 0;
    int longestCase = -1;
    for (int c = 0; c < kCases; ++c) {
        const Region &region = regions[std::size_t(c) % regions.size()];
        const qint64 page = region.pages[random.bounded(int(region.pages.size()))];
        const int span = region.bytes > 0 ? region.bytes : random.bounded(2) == 0 ? 64 : pageSize;
        QByteArray bytes = sound;
        const int flips = 1 + random.bounded(8);
        std::string what = std::string(region.name) + " page " + std::to_string(page) + ":";
        for (int f = 0; f < flips; ++f) {
            const qint64 at = (page - 1) * pageSize + random.bounded(span);
            switch (random.bounded(3)) {
            case 0: // one bit
                bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
                break;
            case 1: // one byte
                bytes[at] = char(bytes[at] ^ (1 + random.bounded(255)));
                break;
            default: { // a run of up to four bytes, all ones or noise
                const qint64 end = std::min<qint64>(at + 1 + random.bounded(4), bytes.size());
                for (qint64 i = at; i < end; ++i)
                    bytes[i] = random.bounded(2) == 0 ? char(0xff) : char(random.bounded(256));
                break;
            }
            }
            what += " " + std::to_string(at - (page - 1) * pageSize);
        }
        SCOPED_TRACE("case " + std::to_string(c) + ", " + what);

        test::TempDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("damaged.sqlite"));
        const QString fresh = caseDir.filePath(QStringLiteral("db.sqlite"));
        ASSERT_TRUE(test::writeFileBytes(path, bytes));
        ASSERT_TRUE(test::writeFileBytes(fresh, freshBytes));

        test::Watchdog watchdog(
            "fuzz case " + std::to_string(c) + ", " + what, std::chrono::seconds(60));
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<DbQueue> freshQueue = openScratch(fresh);
        ASSERT_TRUE(freshQueue);
        // The salvage reads the file through the reader: every table the program has, its rows
        // decoded to the last.
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(path, *freshQueue);
        EXPECT_TRUE(report.ok()) << report.error().detail.toStdString();
        if (timer.elapsed() > longestMs) {
            longestMs = timer.elapsed();
            longestCase = c;
        }
    }
    // Figures for whoever runs it (the sanitizer build among them); not a timed check.
    RecordProperty("cases", kCases);
    RecordProperty("longestCaseMs", int(longestMs));
    std::printf("fuzz: %d cases, the longest (case %d) took %lld ms\n", kCases, longestCase,
        static_cast<long long>(longestMs));
}

// Every field of the header after the magic text (bytes 16 to 99) and the schema's texts (the
// names and the CREATE statements of its rows), changed as damage changes them: zeroed, all ones,
// one bit flipped, noise. Whatever the bytes, the salvage ends and carries exactly the rows the
// sound file holds unsent, uid and value for value: never a uid or a text the file does not hold,
// none left behind. The program writes each header field one way and the reader reads the file
// so; a schema text that does not give the program's columns is not used to place values, and a
// table whose schema row lost its name is found where the program begins it.
TEST(DatabaseFileReaderFuzz, HeaderFieldsAndSchemaTextsNeverChangeWhatIsCarried)
{
    constexpr quint32 kSeed = 20261216;
    constexpr int kTextCases = 200;

    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    const QString freshPath = dir.filePath(QStringLiteral("fresh.sqlite"));
    QByteArray sound;
    test::TableRows unsent;
    // The schema's texts: where each lies in the file.
    struct Text
    {
        QString what;
        qint64 at = 0;
        int size = 0;
    };
    std::vector<Text> texts;
    {
        const auto opened = openSampleAccount(soundPath);
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        DbQueue &queue = **opened;
        unsent = test::UnsentChanges::of(queue);
        sound = test::fileBytes(soundPath);
        queue.sync([&](Database &db) {
            static_cast<void>(db.forEach(
                QStringLiteral("select type, name, tbl_name, sql from sqlite_master"), {},
                [&](const Row &row) {
                    // A schema row's record holds its type, name and table name one after the
                    // other, then its first page and its statement.
                    const QByteArray names = (row.text(QStringLiteral("type"))
                        + row.text(QStringLiteral("name")) + row.text(QStringLiteral("tbl_name")))
                                                 .toUtf8();
                    const QByteArray sql = row.text(QStringLiteral("sql")).toUtf8();
                    for (const QByteArray &part : { names, sql }) {
                        const qint64 at = part.isEmpty() ? -1 : sound.indexOf(part);
                        if (at >= 0) // not when the statement runs on over overflow pages
                            texts.push_back(
                                { row.text(QStringLiteral("name")), at, int(part.size()) });
                    }
                    return true;
                }));
        });
    }
    ASSERT_GT(test::UnsentChanges::count(unsent), 30);
    ASSERT_GT(texts.size(), 20u);
    const QByteArray freshBytes = freshDatabaseBytes(freshPath);
    ASSERT_FALSE(freshBytes.isEmpty());

    struct Field
    {
        const char *name;
        int offset;
        int size;
    };
    const Field fields[] = {
        { "page size", 16, 2 },
        { "write version", 18, 1 },
        { "read version", 19, 1 },
        { "reserved bytes per page", 20, 1 },
        { "largest embedded payload fraction", 21, 1 },
        { "smallest embedded payload fraction", 22, 1 },
        { "leaf payload fraction", 23, 1 },
        { "change counter", 24, 4 },
        { "page count", 28, 4 },
        { "first free-list trunk", 32, 4 },
        { "free pages", 36, 4 },
        { "schema cookie", 40, 4 },
        { "schema format", 44, 4 },
        { "page cache size", 48, 4 },
        { "largest root page", 52, 4 },
        { "text encoding", 56, 4 },
        { "user version", 60, 4 },
        { "incremental vacuum", 64, 4 },
        { "application id", 68, 4 },
        { "reserved for expansion", 72, 20 },
        { "version-valid-for number", 92, 4 },
        { "SQLite version", 96, 4 },
    };
    struct Case
    {
        std::string what;
        QByteArray bytes;
    };
    QRandomGenerator random(kSeed);
    std::vector<Case> cases;
    for (const Field &field : fields) {
        auto with = [&](const std::string &how, const std::function<void(QByteArray &)> &change) {
            QByteArray bytes = sound;
            QByteArray value = bytes.mid(field.offset, field.size);
            change(value);
            bytes.replace(field.offset, field.size, value);
            cases.push_back({ std::string(field.name) + ": " + how, bytes });
        };
        with("zeros", [](QByteArray &v) { v.fill('\0'); });
        with("all ones", [](QByteArray &v) { v.fill(char(0xff)); });
        for (int bit = 0; bit < 8; ++bit) {
            const int byte = random.bounded(field.size);
            with("bit " + std::to_string(bit) + " of byte " + std::to_string(byte),
                [&](QByteArray &v) { v[byte] = char(v[byte] ^ (1 << bit)); });
        }
        for (int n = 0; n < 3; ++n)
            with("noise " + std::to_string(n), [&](QByteArray &v) {
                for (char &c : v)
                    c = char(random.bounded(256));
            });
    }
    for (int c = 0; c < kTextCases; ++c) {
        const Text &text = texts[std::size_t(random.bounded(int(texts.size())))];
        QByteArray bytes = sound;
        const int flips = 1 + random.bounded(3);
        std::string what = "the schema text of " + text.what.toStdString() + ":";
        for (int f = 0; f < flips; ++f) {
            const qint64 at = text.at + random.bounded(text.size);
            if (random.bounded(2) == 0)
                bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
            else
                bytes[at] = char(random.bounded(256));
            what += " " + std::to_string(at - text.at);
        }
        cases.push_back({ what, bytes });
    }

    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case &one = cases[c];
        SCOPED_TRACE("case " + std::to_string(c) + ", " + one.what);
        test::TempDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("damaged.sqlite"));
        const QString fresh = caseDir.filePath(QStringLiteral("db.sqlite"));
        ASSERT_TRUE(test::writeFileBytes(path, one.bytes));
        ASSERT_TRUE(test::writeFileBytes(fresh, freshBytes));

        test::Watchdog watchdog("header and schema case " + std::to_string(c) + ", " + one.what,
            std::chrono::seconds(60));
        const std::unique_ptr<DbQueue> freshQueue = openScratch(fresh);
        ASSERT_TRUE(freshQueue);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(path, *freshQueue);
        ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
        const QStringList differences
            = test::UnsentChanges::differences(unsent, test::UnsentChanges::carried(*freshQueue));
        EXPECT_TRUE(differences.isEmpty())
            << differences.join(QLatin1Char('\n')).left(1500).toStdString();
        EXPECT_EQ(report->savedRecords, test::UnsentChanges::count(unsent));
    }
    RecordProperty("cases", int(cases.size()));
}

} // namespace
