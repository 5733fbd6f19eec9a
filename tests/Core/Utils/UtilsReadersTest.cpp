/*
 * Pins the behaviour of the Utils readers and text writers through table-driven cases. In each
 * case a row builds a JSON object with dicWith and calls one reader, then either compares the
 * value or checks the error with expectError, which fixes the domain, code, detail text and Parse
 * kind. The error code shows which step failed: 1 is getInt32's string cast, 2 its integer parse,
 * 3 a type mismatch or missing key in getString or getArray, and 4 a date that could not be read.
 * The date tests repeat every row under each zone in kTestZones, and the writers also under five
 * locales, so no result may depend on the system zone or default locale.
 */
#include "Core/Utils/Utils.h"

#include "Core/Localization/SDLocalization.h"
#include "SystemZone.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>
#include <variant>

using namespace velmora;
using velmora::test::utc;

namespace {

// What a row puts under the key "k": a JSON value, or nothing at all.
struct Missing
{
};
using Stored = std::variant<Missing, QJsonValue>;

// Always adds an unrelated "other" key, so even a Missing row leaves a non-empty object and the
// reader must find "k" itself. "k" is inserted only when the row holds a QJsonValue, so a Missing
// row tests an absent key rather than a JSON null.
QJsonObject dicWith(const Stored &stored)
{
    QJsonObject dic;
    dic.insert(QStringLiteral("other"), QStringLiteral("5"));
    if (const auto *value = std::get_if<QJsonValue>(&stored))
        dic.insert(QStringLiteral("k"), *value);
    return dic;
}

// Matches the key that dicWith inserts, which is why every expected detail below ends in key:k.
const QString kKey = QStringLiteral("k");

// ASSERT_FALSE returns from this helper only. If the result is unexpectedly ok, the error() reads
// are skipped but the calling loop goes on to the next row.
template <typename T> void expectError(const Result<T> &result, int code, const QString &message)
{
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain, QStringLiteral("SDUtilsErrorDomain"));
    EXPECT_EQ(result.error().code, code);
    EXPECT_EQ(result.error().detail, message);
    EXPECT_EQ(result.error().kind, Error::Kind::Parse);
}

} // namespace

TEST(UtilsReaders, GetInt32)
{
    struct Row
    {
        const char *name;
        Stored stored;
        std::optional<qint32> value; // none: an error is expected
        // Read only when value is empty. 1 means the value was not a JSON string, a missing key
        // included, and 2 means a string that did not parse as a 32-bit integer.
        int code;
    };
    // Accepted forms are an optional single sign followed by ASCII digits, leading zeros allowed,
    // within the qint32 range. The smallest value is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit an int before it is negated.
    const Row rows[] = {
        { "plain", QJsonValue(QStringLiteral("5")), 5, 0 },
        { "plus sign", QJsonValue(QStringLiteral("+5")), 5, 0 },
        { "minus zero", QJsonValue(QStringLiteral("-0")), 0, 0 },
        { "leading zeros", QJsonValue(QStringLiteral("007")), 7, 0 },
        { "largest", QJsonValue(QStringLiteral("2147483647")), 2147483647, 0 },
        { "smallest", QJsonValue(QStringLiteral("-2147483648")), qint32(-2147483647 - 1), 0 },
        { "many leading zeros", QJsonValue(QStringLiteral("-000000000000012")), -12, 0 },
        { "JSON number", QJsonValue(5), std::nullopt, 1 },
        { "null", QJsonValue(QJsonValue::Null), std::nullopt, 1 },
        { "array", QJsonValue(QJsonArray { QStringLiteral("5") }), std::nullopt, 1 },
        { "object", QJsonValue(QJsonObject {}), std::nullopt, 1 },
        { "bool", QJsonValue(true), std::nullopt, 1 },
        { "missing", Missing {}, std::nullopt, 1 },
        { "empty", QJsonValue(QString()), std::nullopt, 2 },
        { "leading space", QJsonValue(QStringLiteral(" 5")), std::nullopt, 2 },
        { "trailing space", QJsonValue(QStringLiteral("5 ")), std::nullopt, 2 },
        { "decimal point", QJsonValue(QStringLiteral("5.0")), std::nullopt, 2 },
        { "exponent", QJsonValue(QStringLiteral("1e3")), std::nullopt, 2 },
        { "hexadecimal", QJsonValue(QStringLiteral("0x10")), std::nullopt, 2 },
        { "sign alone", QJsonValue(QStringLiteral("-")), std::nullopt, 2 },
        { "two signs", QJsonValue(QStringLiteral("+-5")), std::nullopt, 2 },
        { "above range", QJsonValue(QStringLiteral("2147483648")), std::nullopt, 2 },
        { "below range", QJsonValue(QStringLiteral("-2147483649")), std::nullopt, 2 },
        { "far above range", QJsonValue(QStringLiteral("99999999999999999999")), std::nullopt, 2 },
        { "Arabic-Indic digit", QJsonValue(QStringLiteral("\u0665")), std::nullopt, 2 },
        { "full-width digit", QJsonValue(QStringLiteral("\uFF15")), std::nullopt, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<qint32> result = Utils::getInt32(dicWith(row.stored), kKey);
        if (row.value) {
            // The streamed detail shows why a text that should parse was refused, instead of
            // reporting only that ok() was false.
            ASSERT_TRUE(result.ok()) << result.error().detail.toStdString();
            EXPECT_EQ(*result, *row.value);
        } else if (row.code == 1) {
            expectError(result, 1, QStringLiteral("failed cast to String in getInt32 key:k"));
        } else {
            // Code-2 rows always hold a string QJsonValue, so std::get cannot throw here. The
            // detail echoes the raw text: the "0x10" row expects "failed cast to Int32 getInt32
            // key:k str:0x10".
            const QString text = std::get<QJsonValue>(row.stored).toString();
            expectError(
                result, 2, QStringLiteral("failed cast to Int32 getInt32 key:k str:") + text);
        }
    }
}

// Runs getString and getArray on the same object for each row. A value is accepted only by the
// reader of its own JSON type, and both readers report code 3 with their own type name, for a null
// or a missing key as well.
TEST(UtilsReaders, GetStringAndArray)
{
    struct Row
    {
        const char *name;
        Stored stored;
        bool isText;
        bool isArray;
    };
    const Row rows[] = {
        { "text", QJsonValue(QStringLiteral("abc")), true, false },
        { "empty text", QJsonValue(QString()), true, false },
        { "number", QJsonValue(17), false, false },
        { "null", QJsonValue(QJsonValue::Null), false, false },
        { "missing", Missing {}, false, false },
        { "empty array", QJsonValue(QJsonArray {}), false, true },
        { "mixed array", QJsonValue(QJsonArray { 1, QStringLiteral("a"), QJsonObject {} }), false,
            true },
        { "object", QJsonValue(QJsonObject { { QStringLiteral("a"), 1 } }), false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject dic = dicWith(row.stored);

        const Result<QString> text = Utils::getString(dic, kKey);
        if (row.isText) {
            ASSERT_TRUE(text.ok());
            // QJsonValue(QString()) reads back as an empty string, so the empty text row checks
            // that emptiness is not taken as absence.
            EXPECT_EQ(*text, std::get<QJsonValue>(row.stored).toString());
        } else {
            expectError(text, 3, QStringLiteral("failed cast to String in getString key:k"));
        }

        const Result<QJsonArray> array = Utils::getArray(dic, kKey);
        if (row.isArray) {
            ASSERT_TRUE(array.ok());
            EXPECT_EQ(*array, std::get<QJsonValue>(row.stored).toArray());
        } else {
            expectError(array, 3, QStringLiteral("failed cast to Array in getArray key:k"));
        }
    }
}

// Only "Name" exists, so looking up "name" fails as a missing key would, and the detail carries
// the key that was asked for.
TEST(UtilsReaders, KeysAreCaseSensitive)
{
    const QJsonObject dic { { QStringLiteral("Name"), QStringLiteral("x") } };
    expectError(Utils::getString(dic, QStringLiteral("name")), 3,
        QStringLiteral("failed cast to String in getString key:name"));
}

// The reading of a server date must not depend on the system zone, so every row runs in each.
TEST(UtilsReaders, GetDateUnderEverySystemZone)
{
    // Chooses the entry point for a row. Plain is getDate without a marker, WithEndMarker passes
    // the end marker as the text to refuse, and Begin and End are the dedicated readers.
    enum class Reader { Plain, WithEndMarker, Begin, End };
    struct Row
    {
        const char *name;
        Stored stored;
        Reader reader;
        std::optional<QDateTime> expected; // none: an error is expected
        int code;
    };
    // Builds a string row from Latin-1 text. The Arabic-Indic row is pushed separately because it
    // needs a Unicode literal.
    const auto text = [](const char *t) { return Stored(QJsonValue(QString::fromLatin1(t))); };
    // Texts are day.month.year hour:minute:second. Day, month and time fields may have one or two
    // digits, but the year needs four digits, there may be no surrounding whitespace and the date
    // must exist. A marker fails only in the reader that owns it, while plain getDate reads both
    // markers as ordinary dates. The lost and repeated hour rows use wall times that do not exist,
    // or occur twice, in some test zones, so they come out unchanged only if the text is read as
    // UTC.
    std::vector<Row> rows = {
        { "server date", text("05.03.2024 14:30:00"), Reader::WithEndMarker,
            utc(2024, 3, 5, 14, 30), 0 },
        { "missing seconds", text("5.3.2024 14:30"), Reader::WithEndMarker, std::nullopt, 4 },
        { "end marker as failed value", text("01.01.9000 23:59:59"), Reader::WithEndMarker,
            std::nullopt, 4 },
        { "end marker read plainly", text("01.01.9000 23:59:59"), Reader::Plain,
            utc(9000, 1, 1, 23, 59, 59), 0 },
        { "begin marker read plainly", text("01.01.1900 00:00:00"), Reader::Plain, utc(1900, 1, 1),
            0 },
        { "begin reader, marker", text("01.01.1900 00:00:00"), Reader::Begin, std::nullopt, 4 },
        { "begin reader, end marker is a date", text("01.01.9000 23:59:59"), Reader::Begin,
            utc(9000, 1, 1, 23, 59, 59), 0 },
        { "end reader, marker", text("01.01.9000 23:59:59"), Reader::End, std::nullopt, 4 },
        { "end reader, date", text("29.02.2024 23:59:59"), Reader::End,
            utc(2024, 2, 29, 23, 59, 59), 0 },
        { "missing key", Missing {}, Reader::WithEndMarker, std::nullopt, 3 },
        { "JSON number", Stored(QJsonValue(1709649000)), Reader::Plain, std::nullopt, 3 },
        { "null", Stored(QJsonValue(QJsonValue::Null)), Reader::Begin, std::nullopt, 3 },
        { "lost hour of Central Europe", text("31.03.2024 02:30:00"), Reader::Plain,
            utc(2024, 3, 31, 2, 30), 0 },
        { "repeated hour of Central Europe", text("27.10.2024 02:30:00"), Reader::Plain,
            utc(2024, 10, 27, 2, 30), 0 },
        { "lost hour of New York", text("10.03.2024 02:30:00"), Reader::Plain,
            utc(2024, 3, 10, 2, 30), 0 },
        { "single-digit fields", text("5.3.2024 4:5:6"), Reader::Plain, utc(2024, 3, 5, 4, 5, 6),
            0 },
        { "no such day", text("30.02.2024 10:00:00"), Reader::Plain, std::nullopt, 4 },
        { "hour 24", text("05.03.2024 24:00:00"), Reader::Plain, std::nullopt, 4 },
        { "database form", text("2024-03-05 14:30:00"), Reader::Plain, std::nullopt, 4 },
        { "trailing line break", text("05.03.2024 14:30:00\n"), Reader::Plain, std::nullopt, 4 },
        { "leading space", text(" 05.03.2024 14:30:00"), Reader::Plain, std::nullopt, 4 },
        { "two-digit year", text("05.03.24 14:30:00"), Reader::Plain, std::nullopt, 4 },
        { "empty", text(""), Reader::Plain, std::nullopt, 4 },
    };
    // Arabic-Indic digits: the wire has only ASCII digits.
    rows.push_back({ "Arabic-Indic digits",
        Stored(QJsonValue(QStringLiteral("\u0660\u0665.03.2024 14:30:00"))), Reader::Plain,
        std::nullopt, 4 });

    // ScopedSystemZone lives for one pass of the outer loop, so the whole table is read once under
    // each zone.
    for (const char *zone : velmora::test::kTestZones) {
        velmora::test::ScopedSystemZone systemZone(zone);
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(zone) + ": " + r.name);
            const QJsonObject dic = dicWith(r.stored);
            // Result needs a starting value before the switch. A null QDateTime serves, and every
            // Reader case overwrites it.
            Result<QDateTime> result = QDateTime();
            switch (r.reader) {
            case Reader::Plain:
                result = Utils::getDate(dic, kKey);
                break;
            case Reader::WithEndMarker:
                result = Utils::getDate(dic, kKey, QStringLiteral("01.01.9000 23:59:59"));
                break;
            case Reader::Begin:
                result = Utils::getBeginDate(dic, kKey);
                break;
            case Reader::End:
                result = Utils::getEndDate(dic, kKey);
                break;
            }
            if (r.expected) {
                ASSERT_TRUE(result.ok()) << result.error().detail.toStdString();
                EXPECT_EQ(*result, *r.expected);
                // QDateTime equality compares instants, so an equal instant in another spec would
                // also pass. The spec is therefore checked to be UTC as well.
                EXPECT_EQ(result->timeSpec(), Qt::UTC);
            } else if (r.code == 3) {
                expectError(result, 3, QStringLiteral("failed cast to String in getString key:k"));
            } else {
                expectError(result, 4, QStringLiteral("failed cast to Date in getDate key:k"));
            }
        }
    }
}

// The date rows above repeat these strings literally, so a change to any constant must show up
// here first.
TEST(UtilsReaders, MarkersArePinned)
{
    EXPECT_EQ(QString(Utils::kAbsentBeginDateText), QStringLiteral("01.01.1900 00:00:00"));
    EXPECT_EQ(QString(Utils::kAbsentEndDateText), QStringLiteral("01.01.9000 23:59:59"));
    EXPECT_EQ(QString(Utils::SDUtilsErrorDomain), QStringLiteral("SDUtilsErrorDomain"));
}

// Wire and SQL texts are ASCII Gregorian UTC whatever the interface language and system zone.
TEST(UtilsDateTexts, WrittenTheSameUnderEveryLocaleAndZone)
{
    struct Row
    {
        const char *name;
        QDateTime date;
        const char *server;
        const char *database;
        const char *databaseMs;
    };
    // Each row holds one instant and its three texts: the server form has day.month.year to the
    // second, the database form is year-month-day, and the third adds three millisecond digits.
    // With 23:59:59.999 the server text drops the milliseconds rather than rounding into the next
    // day. The Berlin input at 12:00 in summer is written as 10:00 UTC.
    const Row rows[] = {
        { "afternoon", utc(2024, 3, 5, 14, 30), "05.03.2024 14:30:00", "2024-03-05 14:30:00",
            "2024-03-05 14:30:00.000" },
        { "milliseconds dropped from the wire", utc(2024, 12, 31, 23, 59, 59, 999),
            "31.12.2024 23:59:59", "2024-12-31 23:59:59", "2024-12-31 23:59:59.999" },
        { "hour lost in Berlin", utc(2024, 3, 31, 2, 30), "31.03.2024 02:30:00",
            "2024-03-31 02:30:00", "2024-03-31 02:30:00.000" },
        { "early year padded", utc(987, 1, 2, 3, 4, 5), "02.01.0987 03:04:05",
            "0987-01-02 03:04:05", "0987-01-02 03:04:05.000" },
        { "local-time input written in UTC",
            QDateTime(QDate(2024, 7, 1), QTime(12, 0), QTimeZone("Europe/Berlin")),
            "01.07.2024 10:00:00", "2024-07-01 10:00:00", "2024-07-01 10:00:00.000" },
    };
    // Several of these locales use their own digits or separators in their formats, so any text
    // built through the default locale would fail the comparison.
    const QLocale locales[] = { QLocale(QStringLiteral("en_US")), QLocale(QStringLiteral("th_TH")),
        QLocale(QStringLiteral("ar_EG")), QLocale(QStringLiteral("fa_IR")),
        QLocale(QStringLiteral("de_DE")) };
    for (const char *zone : velmora::test::kTestZones) {
        velmora::test::ScopedSystemZone systemZone(zone);
        for (const QLocale &locale : locales) {
            velmora::test::ScopedDefaultLocale defaultLocale(locale);
            for (const Row &row : rows) {
                SCOPED_TRACE(
                    std::string(zone) + " " + locale.name().toStdString() + ": " + row.name);
                EXPECT_EQ(Utils::getStringFromDate(row.date), QString::fromLatin1(row.server));
                EXPECT_EQ(Utils::getStringFromDateNonOptional(row.date),
                    QString::fromLatin1(row.database));
                EXPECT_EQ(Utils::databaseDateStringWithMilliseconds(row.date),
                    QString::fromLatin1(row.databaseMs));
                // And back: the server text to the second, the stored text to the millisecond.
                const QDateTime second = row.date.toUTC().addMSecs(-row.date.time().msec());
                // The expected value is truncated to the second, so 23:59:59.999 must read back as
                // 23:59:59.000.
                EXPECT_EQ(Utils::serverDate(QString::fromLatin1(row.server)), second);
                // Compared as instants, so the Berlin-zoned input equals the UTC value that is
                // read back.
                EXPECT_EQ(Utils::databaseDate(QString::fromLatin1(row.databaseMs)), row.date);
            }
        }
    }
    // Both an absent and an invalid date give no server text at all, rather than an empty one.
    EXPECT_EQ(Utils::getStringFromDate(std::nullopt), std::nullopt);
    EXPECT_EQ(Utils::getStringFromDate(QDateTime()), std::nullopt);
}

TEST(UtilsDateTexts, DatabaseDateReading)
{
    struct Row
    {
        const char *text;
        std::optional<QDateTime> expected;
    };
    // Fraction digits are read as a decimal fraction, so .5 is 500 ms and .25 is 250 ms. One to
    // three digits are accepted, while a bare dot, four digits, an unpadded month or a trailing
    // space make the text fail.
    const Row rows[] = {
        { "2024-03-05 14:30:00", utc(2024, 3, 5, 14, 30) },
        { "2024-03-05 14:30:00.5", utc(2024, 3, 5, 14, 30, 0, 500) },
        { "2024-03-05 14:30:00.25", utc(2024, 3, 5, 14, 30, 0, 250) },
        { "2024-03-05 14:30:00.123", utc(2024, 3, 5, 14, 30, 0, 123) },
        { "2024-03-05 14:30:00.", std::nullopt },
        { "2024-03-05 14:30:00.1234", std::nullopt },
        { "2024-03-05 14:30", std::nullopt },
        { "2024-3-05 14:30:00", std::nullopt },
        { "2024-02-30 14:30:00", std::nullopt },
        { "05.03.2024 14:30:00", std::nullopt },
        { "2024-03-05 14:30:00 ", std::nullopt },
        { "", std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Utils::databaseDate(QString::fromLatin1(row.text)), row.expected);
    }
}

TEST(UtilsSizeText, UnitStringFromBytes)
{
    // The unit letters come from localization, so the expected texts are built from the same
    // lookups rather than from fixed letters.
    const QString byte = SDLocalization::localizedStringForKey(QStringLiteral("STR_BYTE_LETTER"));
    const QString kilo = SDLocalization::localizedStringForKey(QStringLiteral("STR_KILO_LETTER"));
    const QString mega = SDLocalization::localizedStringForKey(QStringLiteral("STR_MEGA_LETTER"));
    struct Row
    {
        qint64 bytes;
        const char *number;
        QString unit;
    };
    // The size is divided by 1024 while a larger unit exists. 1536 bytes gives 1536 / 1024 = 1.50
    // kilo, and 1048575 stays in kilo because it is below 1048576. The qint64 maximum has no fixed
    // number, only its unit.
    const Row rows[] = {
        { 0, "0.00", byte },
        { 35, "35.00", byte },
        { 512, "512.00", byte },
        { 1023, "1023.00", byte },
        { 1024, "1.00", kilo },
        { 1536, "1.50", kilo },
        { 1048575, "1024.00", kilo }, // 1023.999 KiB rounds up in print only
        { 1048576, "1.00", mega },
        { 5242880, "5.00", mega },
        // Past the last unit the size stays in megabytes instead of running off the list.
        { 1073741824, "1024.00", mega },
        { 5LL * 1024 * 1024 * 1024, "5120.00", mega },
        { std::numeric_limits<qint64>::max(), nullptr, mega },
    };
    // The point is the separator in every language.
    velmora::test::ScopedDefaultLocale german(QLocale(QStringLiteral("de_DE")));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const QString text = Utils::unitStringFromBytes(row.bytes);
        // A null number marks the qint64 maximum row, where only the megabyte unit after a space
        // is checked.
        if (row.number)
            EXPECT_EQ(text, QString::fromLatin1(row.number) + QLatin1Char(' ') + row.unit);
        else
            EXPECT_TRUE(text.endsWith(QLatin1Char(' ') + row.unit)) << text.toStdString();
    }
}

// One huge bad field must not flood the log: the error shows a short prefix and the length.
TEST(UtilsReaders, ABadServerValueIsCutInTheError)
{
    // A leading digit followed by ten million letters fails the Int32 parse. Its total length of
    // 10000001 is what the detail must report.
    const QString huge = QStringLiteral("9") + QString(10'000'000, QLatin1Char('x'));
    const QJsonObject dic { { QStringLiteral("k"), huge } };
    const Result<qint32> result = Utils::getInt32(dic, QStringLiteral("k"));
    ASSERT_FALSE(result.ok());
    EXPECT_LT(result.error().detail.size(), 200);
    EXPECT_TRUE(result.error().detail.contains(QStringLiteral("(10000001 characters)")))
        << result.error().detail.toStdString();
    // The detail keeps exactly the first kExcerptLength characters, and excerpt leaves a text
    // shorter than that untouched.
    EXPECT_TRUE(result.error().detail.contains(huge.left(Utils::kExcerptLength)));
    EXPECT_EQ(Utils::excerpt(QStringLiteral("short")), QStringLiteral("short"));
}

namespace {

// A counter's text is kept only when it is exactly how the number is written; anything else is
// written anew, so the stored text never depends on how the server spelt it.
TEST(UtilsCanonicalIntText, KeepsOnlyTheUsualDecimalForm)
{
    // The input QString is returned itself only when it equals the usual decimal form of value. A
    // different number (8 for 7), a sign form, padding or leading zeros yields the text of value
    // instead, so "9223372036854775806" with the qint64 maximum gives "9223372036854775807".
    const struct
    {
        const char *text;
        qint64 value;
        const char *expected;
        bool kept;
    } cases[] = {
        { "0", 0, "0", true },
        { "7", 7, "7", true },
        { "1042", 1042, "1042", true },
        { "-12", -12, "-12", true },
        { "2147483647", 2147483647, "2147483647", true },
        { "-0", 0, "0", false },
        { "007", 7, "7", false },
        { "+7", 7, "7", false },
        { " 7", 7, "7", false },
        { "7 ", 7, "7", false },
        { "", 0, "0", false },
        { "-", 0, "0", false },
        { "8", 7, "7", false },
        { "-7", 7, "7", false },
        { "123456789012345678", 123456789012345678, "123456789012345678", true },
        { "123456789012345679", 123456789012345678, "123456789012345678", false },
        { "-9223372036854775807", -9223372036854775807, "-9223372036854775807", true },
        { "9223372036854775806", 9223372036854775807, "9223372036854775807", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        const QString result = Utils::canonicalIntText(text, c.value);
        EXPECT_EQ(result, QLatin1String(c.expected));
        // Sharing with the input, not mere equality, proves that no new string was built for texts
        // that are kept.
        EXPECT_EQ(result.isSharedWith(text), c.kept);
    }
}

} // namespace
