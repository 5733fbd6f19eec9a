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
#include "support/Watchdog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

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
        auto opened = DbQueue::open(soundPath);
        ASSERT_TRUE(opened.ok());
        DbQueue &queue = **opened;
        ASSERT_TRUE(DatabaseSetup::prepare(queue).ok());
        FixtureAccount::Options options;
        options.taskCount = 300; // the local server's demo account
        const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(queue, options);
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        // Most of it sent, as an account is between two syncs; one task in ten still waits.
        // One long comment spreads over overflow pages.
        ASSERT_TRUE(
            queue
                .inTransaction([](Database &db) -> Result<void> {
                    for (const QString &table :
                        db.fetchStrings(QStringLiteral("select m.name from sqlite_master "
                                                       "m, pragma_table_info(m.name) c "
                                                       "where m.type = 'table' and "
                                                       "c.name = 'usn'"))
                            .valueOr({}))
                        if (Result<void> r = db.execute(QStringLiteral("update \"%1\" set usn = 1 "
                                                                       "where rowid % 10 <> 0")
                                                            .arg(table));
                            !r.ok())
                            return r;
                    return db.execute(
                        QStringLiteral("update Tasks set comment = ? where rowid = 7"),
                        { QString(12000, QLatin1Char('c')) });
                })
                .ok());
        regions = {
            { "header", { 1 }, 100 },
            { "schema",
                pagesWhere(queue, QStringLiteral("name in ('sqlite_schema', 'sqlite_master')")) },
            { "leaf", pagesWhere(queue, QStringLiteral("pagetype = 'leaf'")) },
            { "interior", pagesWhere(queue, QStringLiteral("pagetype = 'internal'")) },
            { "overflow", pagesWhere(queue, QStringLiteral("pagetype = 'overflow'")) },
        };
        ASSERT_TRUE(queue
                        .sync([](Database &db) {
                            return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                        })
                        .ok());
        sound = test::fileBytes(soundPath);
    }
    for (const Region &region : regions)
        ASSERT_FALSE(region.pages.isEmpty()) << region.name;
    {
        auto opened = DbQueue::open(freshPath);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
    }
    const QByteArray freshBytes = test::fileBytes(freshPath);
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
        auto freshQueue = DbQueue::open(fresh);
        ASSERT_TRUE(freshQueue.ok());
        // A scratch database: nothing in it to keep across a crash, no wait for the disk.
        ASSERT_TRUE((*freshQueue)
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral("pragma synchronous = off"));
                        })
                        .ok());
        // The salvage reads the file through the reader: every table the program has, its rows
        // decoded to the last.
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(path, **freshQueue);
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

} // namespace
