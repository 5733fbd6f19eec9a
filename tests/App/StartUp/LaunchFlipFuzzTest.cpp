// The launch over a copy of the program's own small database with one bit flipped where a bit
// flips: in each field of the header (offsets 16 to 99), in the text of the schema, in an index's
// name. Whatever the flip, the launch's verdict holds: it reaches its window (StartUp::openDatabase
// with the program's own salvage process), the database it leaves in place is sound (the next
// launch repairs nothing), and it holds every change the file had not sent, with its own uid and
// text. A fixed seed; a deadline that only catches a hang.

#include "LaunchFixture.h"

#include "App/StartUp.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "support/ListDifference.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

QString flipFixtureUid(const QString &seed)
{
    static const QUuid space(QStringLiteral("{0c9a7e51-3f2d-4b6a-9e8c-1d2f3a4b5c6d}"));
    return QUuid::createUuidV5(space, seed).toString(QUuid::WithoutBraces).toUpper();
}

// The changes not yet sent, as "table uid text" lines.
QStringList flipFixtureUnsent(Database &db)
{
    return db
        .fetchStrings(QStringLiteral("select 'Tasks ' || uid || ' ' || name from Tasks "
                                     "where usn = 0 or needSendObject = 1 "
                                     "union all select 'TaskRem ' || uid from TaskRem order by 1"))
        .valueOr({ QStringLiteral("(unreadable)") });
}

class LaunchFlipFuzzTest : public test::LaunchFixture
{ };

TEST_F(LaunchFlipFuzzTest, AFlippedBitEndsInTheWindowOverASoundFileWithTheUnsentChanges)
{
    constexpr quint32 kSeed = 20241216;

    // The sound file: a few hundred tasks, one in ten not yet sent, and deletions not yet sent.
    QByteArray sound;
    QStringList unsent;
    QStringList schemaTexts;
    QStringList indexNames;
    {
        ASSERT_EQ(StartUp::run(options), 0);
        DbQueue &queue = *DatabaseSetup::dbQueue();
        ASSERT_TRUE(queue
                        .inTransaction([](Database &db) -> Result<void> {
                            for (int i = 0; i < 300; ++i) {
                                const QString name
                                    = QStringLiteral("задача №%1 — %2 ü")
                                          .arg(i)
                                          .arg(QString(40 + i % 50, QLatin1Char('t')));
                                if (Result<void> r = db.execute(
                                        QStringLiteral(
                                            "insert into Tasks (uid, name, name_lc, customerEmail, "
                                            "createTime, usn) values (?, ?, ?, 'a@b.c', "
                                            "'2024-03-01 09:00:00.000', ?)"),
                                        { flipFixtureUid(QString::number(i)), name, name.toLower(),
                                            i % 10 == 3 ? 0 : 1 });
                                    !r.ok())
                                    return r;
                            }
                            for (int i = 0; i < 3; ++i)
                                if (Result<void> r = db.execute(
                                        QStringLiteral("insert into TaskRem (uid) values (?)"),
                                        { flipFixtureUid(QStringLiteral("gone %1").arg(i)) });
                                    !r.ok())
                                    return r;
                            return {};
                        })
                        .ok());
        queue.sync([&](Database &db) {
            unsent = flipFixtureUnsent(db);
            schemaTexts = db.fetchStrings(QStringLiteral("select sql from sqlite_master where sql "
                                                         "is not null order by rowid"))
                              .valueOr({});
            indexNames = db.fetchStrings(QStringLiteral("select name from sqlite_master where "
                                                        "type = 'index' order by rowid"))
                             .valueOr({});
        });
        TearDown();
        QFile file(databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sound = file.readAll();
    }
    ASSERT_FALSE(schemaTexts.isEmpty());
    ASSERT_FALSE(indexNames.isEmpty());

    // The flips: the offset of one bit in the file, and what it hits.
    struct Flip
    {
        std::string what;
        qint64 at;
        int bit;
    };
    std::vector<Flip> flips;
    QRandomGenerator random(kSeed);
    // Every field of the header past the magic text, two flips each: its lowest bit and a bit
    // drawn from all of its bytes.
    const QList<QPair<int, int>> fields { { 16, 2 }, { 18, 1 }, { 19, 1 }, { 20, 1 }, { 21, 1 },
        { 22, 1 }, { 23, 1 }, { 24, 4 }, { 28, 4 }, { 32, 4 }, { 36, 4 }, { 40, 4 }, { 44, 4 },
        { 48, 4 }, { 52, 4 }, { 56, 4 }, { 60, 4 }, { 64, 4 }, { 68, 4 }, { 72, 20 }, { 92, 4 },
        { 96, 4 } };
    for (const auto &[offset, size] : fields) {
        flips.push_back({ "header byte " + std::to_string(offset + size - 1) + " bit 0",
            offset + size - 1, 0 });
        const int at = offset + int(random.bounded(size));
        const int bit = int(random.bounded(8));
        flips.push_back(
            { "header byte " + std::to_string(at) + " bit " + std::to_string(bit), at, bit });
    }
    // A bit of a schema statement's text, or of an index's name, where the file holds it whole.
    const auto inText = [&](const char *kind, const QStringList &texts, int count) {
        for (int made = 0, tries = 0; made < count && tries < 1000; ++tries) {
            const QByteArray text = texts[random.bounded(int(texts.size()))].toUtf8();
            const int offset = int(random.bounded(int(text.size())));
            // Enough of it around the bit to find it in the file, once.
            const int from = std::max(0, offset - 12);
            const QByteArray around = text.mid(from, 24);
            const qint64 found = sound.indexOf(around);
            if (found < 0 || sound.indexOf(around, found + 1) >= 0)
                continue;
            const qint64 at = found + (offset - from);
            const int bit = int(random.bounded(7)); // as text stays text
            flips.push_back({ std::string(kind) + " byte " + std::to_string(offset) + " of \""
                    + text.left(40).toStdString() + "\" bit " + std::to_string(bit),
                at, bit });
            ++made;
        }
    };
    inText("schema text", schemaTexts, 14);
    inText("index name", indexNames, 6);

    const auto launchOn = [&](const Flip &flip) {
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(*options.dataFolderPath));
        QByteArray bytes = sound;
        bytes[flip.at] = char(bytes[flip.at] ^ (1 << flip.bit));
        {
            QFile file(databasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        test::Watchdog watchdog("two launches, " + flip.what, std::chrono::minutes(3));
        ASSERT_EQ(start(), 0) << "no window";
        const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
        if (report) {
            EXPECT_FALSE(report->salvageFailed);
        }
        EXPECT_EQ(test::listDifference(unsent, DatabaseSetup::dbQueue()->sync([](Database &db) {
            return flipFixtureUnsent(db);
        })),
            "")
            << (report ? "repaired" : "not repaired");
        ASSERT_EQ(start(), 0) << "no window at the second launch";
        EXPECT_FALSE(StartUp::databaseRepair().has_value()) << "the second launch repaired again";
        EXPECT_EQ(test::listDifference(unsent, DatabaseSetup::dbQueue()->sync([](Database &db) {
            return flipFixtureUnsent(db);
        })),
            "");
    };
    for (const Flip &flip : flips) {
        SCOPED_TRACE(flip.what);
        launchOn(flip);
    }
    RecordProperty("cases", int(flips.size()));
}

} // namespace
} // namespace velmora
