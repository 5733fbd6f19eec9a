/*
 * Checks RowView, which reads a result row in place while Database::forEachView steps its
 * statement, against what SQLite stores, and checks Row::parseDate. The fixture opens a fresh
 * DbQueue in a temporary directory for each test. onRow runs a select through queue->sync and
 * forEachView, and fails unless exactly one row arrives. One table of stored values drives the
 * typed reads and their comparison with the Row that toRow copies. Other tests cover positions
 * outside the row, text shared through a TextPool, and date texts parsed both as QString and as
 * raw bytes.
 */
#include "Core/Database/DbQueue.h"
#include "Core/Database/Row.h"
#include "Core/Database/RowView.h"
#include "Core/Utils/TextPool.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

class RowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test body, and a failed ASSERT here skips the body, so no test
        // body runs with a null queue.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
    }

    // Runs `check` on the one row `select` gives, as the statement holds it.
    void onRow(const QString &select, const std::function<void(const RowView &)> &check)
    {
        // Counting the calls makes a select that yields no row, or more than one, fail at the
        // ASSERT_EQ below instead of passing with check run zero or several times.
        int rows = 0;
        const Result<void> r = queue->sync([&](Database &db) {
            return db.forEachView(select, {}, [&](const RowView &row) {
                ++rows;
                check(row);
                // Returning true asks forEachView for the next row, so a second row would still be
                // reached and counted.
                return true;
            });
        });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        ASSERT_EQ(rows, 1);
    }

    test::TempDir dir;
    // Declared after dir, so it is destroyed first, because members are destroyed in reverse order
    // of declaration: the database closes before the directory object goes.
    std::unique_ptr<DbQueue> queue;
};

// One stored value and what each typed read gives for it.
struct CellCase
{
    const char *name;
    const char *sql; // a SELECT of one value
    // Each optional is nothing where that read must give nothing; text is nothing only for NULL,
    // and isNull is checked against that below.
    std::optional<QString> text;
    std::optional<qint64> int64;
    std::optional<qint32> int32;
    std::optional<double> real;
    std::optional<bool> boolean;
};

// Examples: for 'select 2.5', int64 gives 3 but int32 gives nothing, real gives 2.5 and boolean
// gives true; for 4294967296 only int32 gives nothing, because the value does not fit in 32 bits;
// ' 17 ' keeps its spaces as text yet reads as the number 17; words, empty text and blobs give
// text only.
const CellCase kCells[] = {
    { "integer", "select 42", QStringLiteral("42"), 42, 42, 42.0, true },
    { "zero", "select 0", QStringLiteral("0"), 0, 0, 0.0, false },
    { "integer past 32 bits", "select 4294967296", QStringLiteral("4294967296"), 4294967296LL,
        std::nullopt, 4294967296.0, true },
    { "real", "select 2.5", QStringLiteral("2.5"), 3, std::nullopt, 2.5, true },
    { "integral text", "select ' 17 '", QStringLiteral(" 17 "), 17, 17, 17.0, true },
    { "word", "select 'abc'", QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt },
    { "empty text", "select ''", QStringLiteral(""), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt },
    { "blob", "select x'6869'", QStringLiteral("hi"), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt },
    { "null", "select NULL", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
};

} // namespace

TEST_F(RowViewTest, TypedReadsFollowTheStorageClassAndAgreeWithTheCopiedRow)
{
    for (const CellCase &c : kCells) {
        SCOPED_TRACE(c.name);
        onRow(QString::fromLatin1(c.sql), [&](const RowView &row) {
            EXPECT_EQ(row.text(0), c.text);
            EXPECT_EQ(row.int64(0), c.int64);
            EXPECT_EQ(row.int32(0), c.int32);
            EXPECT_EQ(row.real(0), c.real);
            EXPECT_EQ(row.boolean(0), c.boolean);
            EXPECT_EQ(row.isNull(0), !c.text.has_value());
            // The copy keeps SQLite's storage classes, as Row always did.
            const Row copy = row.toRow();
            // The copy must carry the same QVariant as the view, so a stored integer stays an
            // integer and text stays text in Row.
            EXPECT_EQ(copy.value(0), row.value(0));
            // columns().value(0) is the first column's name, so this reads the copy by name rather
            // than by position; for NULL both sides are nothing.
            EXPECT_EQ(copy.optionalText(copy.columns().value(0)), c.text);
        });
    }
}

TEST_F(RowViewTest, PositionsOutsideTheRowReadAsNothing)
{
    onRow(QStringLiteral("select 1 as one"), [](const RowView &row) {
        EXPECT_EQ(row.size(), 1);
        EXPECT_EQ(row.columns(), QStringList { QStringLiteral("one") });
        // -1 is below the first position, 1 is just past the one column and 99 is far past it;
        // each must read as NULL, nothing, empty bytes and an invalid QVariant.
        for (const int i : { -1, 1, 99 }) {
            EXPECT_TRUE(row.isNull(i));
            EXPECT_EQ(row.text(i), std::nullopt);
            EXPECT_EQ(row.int64(i), std::nullopt);
            EXPECT_TRUE(row.utf8(i).isEmpty());
            EXPECT_FALSE(row.value(i).isValid());
        }
    });
}

TEST_F(RowViewTest, PooledTextsShareOneStringPerDistinctValue)
{
    // The pool lives across the whole query, so a text met in the first row can be handed back for
    // the third.
    TextPool pool;
    std::vector<QString> seen;
    const Result<void> r = queue->sync([&](Database &db) {
        return db.forEachView(
            QStringLiteral("select 'a@x.test' union all select 'b@x.test' union all "
                           "select 'a@x.test' union all select 7"),
            {}, [&](const RowView &row) {
                // value_or puts a marker in place of nothing, so a read that gives nothing shows
                // as a mismatch below rather than as an empty string.
                seen.push_back(row.text(0, pool).value_or(QStringLiteral("<none>")));
                return true;
            });
    });
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(seen.size(), size_t(4));
    EXPECT_EQ(seen[0], QStringLiteral("a@x.test"));
    EXPECT_EQ(seen[1], QStringLiteral("b@x.test"));
    // isSharedWith holds when both QStrings point at the same data: the third row's repeated value
    // must be the string pooled from the first row, not an equal copy.
    EXPECT_TRUE(seen[2].isSharedWith(seen[0]));
    EXPECT_FALSE(seen[1].isSharedWith(seen[0]));
    EXPECT_EQ(seen[3], QStringLiteral("7")); // not text: converted, not pooled
    // Two entries, one for each distinct text: the repeat adds none and the integer is never
    // pooled.
    EXPECT_EQ(pool.size(), size_t(2));
}

// Stored dates: UTC text "yyyy-MM-dd HH:mm:ss" with optional milliseconds, read alike from
// Qt's text and from SQLite's bytes.
TEST(RowDateTest, ParsesTheStoredFormAndRefusesImpossibleDates)
{
    struct DateCase
    {
        const char *text;
        QDateTime expected; // invalid: refused
    };
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Accepted: a space or 'T' between date and time, exactly three digits of milliseconds, years
    // from 1 to 9999, and the leap days of 2024 and 2000. Refused: 29 February of 2023 and 1900,
    // 31 April, month 0 or 13, year 0, hour 24, minute or second 60, missing seconds, a one-digit
    // or comma fraction, other separators, a letter, and empty text.
    const DateCase cases[] = {
        { "2024-03-31 02:30:00", utc(2024, 3, 31, 2, 30, 0) },
        { "2024-03-31 02:30:00.125", utc(2024, 3, 31, 2, 30, 0, 125) },
        { "2024-03-31T02:30:00", utc(2024, 3, 31, 2, 30, 0) },
        { "1969-12-31 23:59:59.999", utc(1969, 12, 31, 23, 59, 59, 999) },
        { "0001-01-01 00:00:00", utc(1, 1, 1, 0, 0, 0) },
        { "2024-02-29 12:00:00", utc(2024, 2, 29, 12, 0, 0) },
        { "2000-02-29 12:00:00", utc(2000, 2, 29, 12, 0, 0) },
        { "9999-12-31 23:59:59", utc(9999, 12, 31, 23, 59, 59) },
        { "2023-02-29 12:00:00", {} },
        { "1900-02-29 12:00:00", {} },
        { "2024-04-31 12:00:00", {} },
        { "2024-13-01 12:00:00", {} },
        { "2024-00-10 12:00:00", {} },
        { "0000-01-01 00:00:00", {} },
        { "2024-01-01 24:00:00", {} },
        { "2024-01-01 12:60:00", {} },
        { "2024-01-01 12:00:60", {} },
        { "2024-01-01 12:00", {} },
        { "2024-01-01 12:00:00.5", {} },
        { "2024-01-01 12:00:00,500", {} },
        { "2024/01/01 12:00:00", {} },
        { "2024-0a-01 12:00:00", {} },
        { "", {} },
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> fromText = Row::parseDate(QString::fromLatin1(c.text));
        // The same characters go through the byte overload, and both overloads must agree on every
        // case.
        const std::optional<QDateTime> fromBytes = Row::parseDate(QByteArrayView(c.text));
        if (!c.expected.isValid()) {
            EXPECT_FALSE(fromText.has_value());
            EXPECT_FALSE(fromBytes.has_value());
            continue;
        }
        // ASSERT rather than EXPECT, so the dereferences below run only when both parses gave a
        // value.
        ASSERT_TRUE(fromText && fromBytes);
        EXPECT_EQ(*fromText, c.expected);
        EXPECT_EQ(*fromBytes, c.expected);
        // QDateTime equality compares instants, so this separately checks that the byte parse
        // yields a UTC date-time rather than an equal moment in another time spec.
        EXPECT_EQ(fromBytes->timeSpec(), Qt::UTC);
    }
}
