/*
 * Tests StringsFileParser on raw byte inputs and on files. The good rows are parsed, and their
 * texts must match exactly with no non-text keys. The bad rows must fail with a Parse error whose
 * code and detail prefix carry the 1-based line of the fault. The remaining tests cover non-text
 * values with their lines, duplicate keys, and readTextTable, which reads a file and reports the
 * path ahead of the line.
 */
#include "Core/Localization/StringsFileParser.h"

#include "LanguageTree.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

using namespace velmora;

namespace {

// The output starts with the matching byte-order mark, and each QChar is split into its low and
// high bytes in the chosen order. For example, 'k' (0x006B) becomes 6B 00 little-endian and 00 6B
// big-endian.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        bytes.append(littleEndian ? lo : hi);
        bytes.append(littleEndian ? hi : lo);
    }
    return bytes;
}

// The QByteArray is built from a NUL-terminated pointer, so the text ends at its first zero byte.
QByteArray u8(const char8_t *text)
{
    return QByteArray(reinterpret_cast<const char *>(text));
}

using Texts = QHash<QString, QString>;

struct GoodRow
{
    const char *name;
    QByteArray input;
    Texts expected;
};

class StringsFileParserGood : public ::testing::TestWithParam<GoodRow>
{
};

// Every good input must also leave nonTextKeys empty, so a row that produces only texts passes.
TEST_P(StringsFileParserGood, ReadsTheTexts)
{
    const GoodRow &row = GetParam();
    const auto parsed = StringsFileParser::parse(row.input);
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail.toStdString();
    EXPECT_EQ(parsed->texts, row.expected);
    EXPECT_TRUE(parsed->nonTextKeys.isEmpty());
}

// One expected text is shared by four rows, which differ only in encoding and byte-order mark.
const QString kRussian = QStringLiteral("Готово: «ёжик»");

// The escapes row shows that \U takes four hex digits and that an unknown escape such as \x drops
// its backslash ("other\x" reads "otherx"). Two escaped surrogates combine into one code point.
// The octal escapes \101 and \61 give 'A' and '1'. A key with no value maps to itself.
INSTANTIATE_TEST_SUITE_P(Rows, StringsFileParserGood,
    ::testing::Values(GoodRow { "plain", "\"a\" = \"b\";", { { "a", "b" } } },
        GoodRow { "escapes",
            R"("k" = "q\" s\\ n\n t\t r\r e\U00e9 zh\U0416 a\a b\b f\f v\v ap\' other\x";)",
            { { "k",
                QStringLiteral("q\" s\\ n\n t\t r\r e\u00e9 zh\u0416 a\a b\b f\f v\v ap' "
                               "otherx") } } },
        GoodRow { "escaped surrogate pair", R"("k" = "\UD83D\UDE00";)",
            { { "k", QString::fromUtf8(u8(u8"\U0001F600")) } } },
        GoodRow { "octal escape", R"("k" = "\101\61x";)", { { "k", "A1x" } } },
        GoodRow { "comments everywhere",
            "/* head */\n\"k\" /* a */ = /* b */ \"v\" /* c */ ; // tail\n// last line",
            { { "k", "v" } } },
        GoodRow { "comment marks inside a text", "\"k\" = \"a // b /* c */\";",
            { { "k", "a // b /* c */" } } },
        GoodRow { "unquoted words", "key_1 = value.2-x;\n\"n\" = 42;",
            { { "key_1", "value.2-x" }, { "n", "42" } } },
        GoodRow { "braced root", "{\n  \"a\" = \"b\";\n  \"c\" = \"d\";\n}\n",
            { { "a", "b" }, { "c", "d" } } },
        GoodRow { "key alone names itself", "\"a\";", { { "a", "a" } } },
        GoodRow { "empty file", "", {} },
        GoodRow { "comments only", "/* nothing */\n// here\n", {} },
        GoodRow { "empty text stays empty", "\"a\" = \"\";", { { "a", "" } } },
        GoodRow { "line break inside quotes", "\"a\" = \"one\ntwo\";", { { "a", "one\ntwo" } } },
        GoodRow { "UTF-8 without BOM", u8(u8"\"k\" = \"Готово: «ёжик»\";"), { { "k", kRussian } } },
        GoodRow { "UTF-8 with BOM",
            QByteArray("\xEF\xBB\xBF") + u8(u8"\"k\" = \"Готово: «ёжик»\";"),
            { { "k", kRussian } } },
        GoodRow { "UTF-16LE with BOM",
            utf16(QStringLiteral("/* c */\r\n\"k\" = \"Готово: «ёжик»\";\r\n"), true),
            { { "k", kRussian } } },
        GoodRow { "UTF-16BE with BOM", utf16(QStringLiteral("\"k\" = \"Готово: «ёжик»\";"), false),
            { { "k", kRussian } } }),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so for example "UTF-8 with
        // BOM" becomes "UTF_8_with_BOM".
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

struct BadRow
{
    const char *name;
    QByteArray input;
    int line;
};

class StringsFileParserBad : public ::testing::TestWithParam<BadRow>
{
};

TEST_P(StringsFileParserBad, ReportsTheLineOfTheFault)
{
    const BadRow &row = GetParam();
    const auto parsed = StringsFileParser::parse(row.input);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, Error::Kind::Parse);
    // The error's code holds the line number, and the detail repeats it as a "line N: " prefix.
    EXPECT_EQ(parsed.error().code, row.line) << parsed.error().detail.toStdString();
    EXPECT_TRUE(parsed.error().detail.startsWith(QStringLiteral("line %1: ").arg(row.line)))
        << parsed.error().detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StringsFileParserBad,
    ::testing::Values(BadRow { "missing semicolon",
                          "\"a\" = \"b\";\n\"c\" = \"d\";\n\"e\" = \"f\"\n\"g\" = \"h\";", 3 },
        BadRow { "missing equals", "\"a\" = \"b\";\n\"c\" \"d\";", 2 },
        BadRow { "missing value", "\"a\" = \"b\";\n\n\"c\" = ;", 3 },
        BadRow { "unterminated text", "\"a\" = \"b\";\n\"c\" = \"d;\n\n", 2 },
        BadRow { "unterminated comment", "\"a\" = \"b\";\n/* open\n\"c\" = \"d\";", 2 },
        BadRow { "malformed UTF-8", "\"a\" = \"b\";\n\"c\" = \"\xC3\x28\";", 2 },
        BadRow { "unpaired surrogate", "\n\"a\" = \"\\UD800x\";", 2 },
        BadRow { "escape without digits", "\"a\" = \"\\Uzz\";", 1 },
        BadRow { "braced root not closed", "{\n\"a\" = \"b\";\n", 3 },
        BadRow { "text after the closing brace", "{ \"a\" = \"b\"; }\n\"c\" = \"d\";", 2 },
        BadRow { "stray character", "\"a\" = \"b\";\n!", 2 },
        BadRow { "UTF-16 with an odd byte count", QByteArray("\xFF\xFE\x22\x00\x61", 5), 1 },
        BadRow { "UTF-16 without BOM", QByteArray("\"\0a\0\"\0", 6), 1 },
        BadRow { "unterminated array", "\"a\" = (\"b\",\n\"c\"", 1 }),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Arrays (even with a trailing comma), dictionaries and data values do not fail the parse. They
// are left out of texts, and their keys and 1-based lines are recorded in order of appearance.
TEST(StringsFileParser, NonTextValuesAreReportedWithTheirLines)
{
    const auto parsed = StringsFileParser::parse("\"a\" = \"text\";\n"
                                                 "\"list\" = (\"x\", \"y\", );\n"
                                                 "\"dict\" = { \"k\" = (\"v\"); };\n"
                                                 "\"data\" = <0fbd 77>;\n"
                                                 "\"b\" = \"after\";\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error().detail.toStdString();
    EXPECT_EQ(parsed->texts, (Texts { { "a", "text" }, { "b", "after" } }));
    EXPECT_EQ(parsed->nonTextKeys, (QStringList { "list", "dict", "data" }));
    EXPECT_EQ(parsed->nonTextLines, (QList<int> { 2, 3, 4 }));
}

// The later value replaces the earlier one even when it changes a non-text value into a text, and
// "b" then no longer counts as non-text. duplicateKeys lists each repeated key, and keyOrder keeps
// one entry per key in order of first appearance.
TEST(StringsFileParser, LaterDuplicateWinsAndIsReported)
{
    const auto parsed
        = StringsFileParser::parse("\"a\" = \"1\";\n\"b\" = (\"x\");\n\"a\" = \"2\";\n"
                                   "\"b\" = \"text again\";");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->texts, (Texts { { "a", "2" }, { "b", "text again" } }));
    EXPECT_EQ(parsed->duplicateKeys, (QStringList { "a", "b" }));
    EXPECT_EQ(parsed->keyOrder, (QStringList { "a", "b" }));
    EXPECT_TRUE(parsed->nonTextKeys.isEmpty());
}

struct FileRow
{
    const char *name;
    QByteArray content;
    bool ok;
    QString detailPart; // expected in the error's detail, after the file's path
};

// readTextTable succeeds only when every value is a text. On failure the detail begins with the
// file's path, followed by the parser's line message.
TEST(StringsFileParser, TextTableFromAFileNamesFileAndLineOnFailure)
{
    const std::vector<FileRow> rows = {
        { "texts only", "\"a\" = \"b\";", true, {} },
        { "a non-text value", "\"a\" = \"b\";\n\n\"c\" = (\"d\");", false,
            QStringLiteral(": line 3: the value of \"c\" is not a text") },
        { "a syntax error", "\"a\" = \"b\"\n", false, QStringLiteral(": line 1: missing ';'") },
    };
    test::TempDir dir;
    for (const FileRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row rewrites the same file, so Truncate is needed to keep a longer earlier row's
        // bytes from lingering.
        const QString path = dir.filePath(QStringLiteral("Localizable.strings"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.content);
        file.close();
        const auto table = StringsFileParser::readTextTable(path);
        ASSERT_EQ(table.ok(), row.ok);
        if (row.ok) {
            EXPECT_EQ(*table, (Texts { { "a", "b" } }));
        } else {
            EXPECT_TRUE(table.error().detail.startsWith(path + row.detailPart))
                << table.error().detail.toStdString();
        }
    }
    // A file that cannot be read reports the File kind, not Parse.
    const auto missing = StringsFileParser::readTextTable(dir.filePath(QStringLiteral("none")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Error::Kind::File);
}

} // namespace
