#include "Core/TaskCache/ChangeMapReader.h"

#include "Core/Records/SDRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace velmora;

// Column names match in any letter case, as SQLite matches them; a map that spells one column
// twice answers with its lower-case spelling, else the last spelling in the map's order.
// A map as large as a new task's, every name spelled twice, and the one asked.
QVariantMap manyColumns(const char *key, const char *value)
{
    QVariantMap map;
    for (int i = 0; i < 200; ++i) {
        map.insert(QStringLiteral("column%1").arg(i), QString::number(i));
        map.insert(QStringLiteral("COLUMN%1").arg(i), QString::number(-i));
    }
    map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return map;
}

TEST(ChangeMapReaderTest, ColumnsMatchInAnyLetterCase)
{
    struct Case
    {
        const char *what;
        QVariantMap map;
        const char *column;
        QVariant expected; // invalid: absent
    };
    const Case cases[] = {
        { "exact spelling", { { "parentUid", "P" } }, "parentUid", "P" },
        { "asked in another case", { { "parentUid", "P" } }, "PARENTUID", "P" },
        { "stored in lower case", { { "parentuid", "P" } }, "parentUid", "P" },
        { "stored in upper case", { { "PARENTUID", "P" } }, "parentUid", "P" },
        { "lower case wins", { { "PARENTUID", "U" }, { "parentuid", "L" }, { "ParentUid", "M" } },
            "parentUID", "L" },
        { "else the last spelling", { { "PARENTUID", "U" }, { "ParentUid", "M" } }, "parentUID",
            "M" },
        { "absent", { { "parentUid", "P" } }, "name", QVariant() },
        { "same letters, other length", { { "parentUids", "P" } }, "parentUid", QVariant() },
        { "a prefix is not the column", { { "parent", "P" } }, "parentUid", QVariant() },
        { "empty map", {}, "parentUid", QVariant() },
        { "letters beyond ASCII, asked in another case", { { "naïve", "N" } }, "NA\xCFVE", "N" },
        { "a key beyond ASCII beside the one asked",
            { { "naïve", "N" }, { "parentUid", "P" } }, "PARENTUID", "P" },
        { "among many keys", manyColumns("ParentUid", "P"), "parentUID", "P" },
        { "among many keys, absent", manyColumns("ParentUid", "P"), "column200", QVariant() },
        { "among many keys, one of them", manyColumns("x", "y"), "column17", "17" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ChangeMapReader reader(c.map);
        const QLatin1StringView column(c.column);
        EXPECT_EQ(reader.contains(column), c.expected.isValid());
        EXPECT_EQ(reader.value(column), c.expected);
        EXPECT_EQ(reader.text(column), c.expected.isValid()
                ? std::optional<QString>(c.expected.toString())
                : std::nullopt);
    }
}

TEST(ChangeMapReaderTest, NullAndDatesReadThroughAnySpelling)
{
    const QDateTime local(QDate(2024, 3, 5), QTime(9, 30), QTimeZone(3600));
    const QVariantMap map { { "DATEEND", local }, { "comment", SDRecord::nullValue() },
        { "Name", QVariant() }, { "status", 1 } };
    const ChangeMapReader reader(map);
    EXPECT_EQ(reader.date(QLatin1StringView("dateEnd")), local.toUTC());
    EXPECT_EQ(reader.date(QLatin1StringView("status")), std::nullopt);
    EXPECT_TRUE(reader.isNull(QLatin1StringView("Comment")));
    EXPECT_TRUE(reader.isNull(QLatin1StringView("name")));
    EXPECT_FALSE(reader.isNull(QLatin1StringView("STATUS")));
    EXPECT_FALSE(reader.isNull(QLatin1StringView("absent")));
}

// Names are looked up many times per sync and may come from a buffer that is later reused for
// another name: the same address must not answer with the first name's value.
TEST(ChangeMapReaderTest, ANameFromAReusedBufferIsReadAsItsOwnText)
{
    const QVariantMap map { { "parentUid", "P" }, { "projectUid", "J" }, { "name", "N" } };
    const ChangeMapReader reader(map);
    struct Step
    {
        const char *text;
        QVariant expected;
    };
    // Same length, then shorter, then the first again, all through one buffer.
    const Step steps[] = { { "parentUid", "P" }, { "projectUi", QVariant() },
        { "projectUid", "J" }, { "name", "N" }, { "parentUid", "P" } };
    char buffer[16] = {};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        std::fill(std::begin(buffer), std::end(buffer), '\0');
        std::copy(step.text, step.text + std::strlen(step.text), buffer);
        const QLatin1StringView column(buffer, qsizetype(std::strlen(step.text)));
        EXPECT_EQ(reader.value(column), step.expected);
    }
}
