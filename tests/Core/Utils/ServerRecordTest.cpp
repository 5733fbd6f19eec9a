/*
 * Checks that ServerRecord::read turns the text of a JSON object into a record whose members read
 * exactly as Qt's QJsonDocument reader makes them of the same text, and that a record built from a
 * QJsonObject reads the same. expectRecordReadsAs compares a record with an expected object
 * through every accessor, including a key that is missing. The other tests check that each value's
 * kind follows its JSON type, and that text which is not one well-formed object, or is nested past
 * the given depth, is refused.
 */
#include "Core/Utils/ServerRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Every member of `expected` reads from `record` as it reads from the object, and a key the
// object lacks reads as absent.
void expectRecordReadsAs(const ServerRecord &record, const QJsonObject &expected)
{
    EXPECT_EQ(record.toObject(), expected);
    // QJsonObject keeps only the last of duplicate keys, so the record must merge duplicates the
    // same way to match this count.
    EXPECT_EQ(record.size(), expected.size());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_TRUE(record.contains(it.key()));
        const QJsonValue value = record.value(it.key());
        EXPECT_EQ(value, it.value());
        EXPECT_EQ(value.type(), it.value().type());
        // An integer stays an integer: a double of the same value would read back another way.
        EXPECT_EQ(value.toVariant(), it.value().toVariant());
        // text() is present only for string values: a number such as 17 gives nothing, while the
        // string "0017" gives exactly that text, leading zeros included.
        const std::optional<QString> text = record.text(it.key());
        ASSERT_EQ(text.has_value(), it.value().isString());
        if (text) {
            EXPECT_EQ(*text, it.value().toString());
            EXPECT_EQ(*record.textView(it.key()), it.value().toString());
        }
    }
    // No case object has this key, including the generated key0 to key299, so every accessor must
    // report it missing.
    const QString absent = QStringLiteral("NoSuchKey");
    EXPECT_FALSE(record.contains(absent));
    EXPECT_FALSE(record.kind(absent).has_value());
    EXPECT_FALSE(record.text(absent).has_value());
    EXPECT_FALSE(record.textView(absent).has_value());
    EXPECT_TRUE(record.value(absent).isUndefined());
}

struct RecordReadCase
{
    const char *name;
    const char *text;
};

TEST(ServerRecordTest, ReadsEveryValueAsQtsReaderMakesItOfTheSameText)
{
    // Each case is checked against Qt's own reading of the same text, not against a hand-written
    // result.
    const RecordReadCase cases[] = {
        { "empty object", R"({})" },
        { "plain texts", R"({"UID":"A1","usn":"17","Name":"Order the parts"})" },
        { "escapes", R"({"Name":"tab\tquote\" back\\ slash\/ nl\n cr\r bs\b ff\f","e":""})" },
        { "unicode escapes and raw UTF-8",
            R"({"Name":"caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442 \ud83d\ude00 ÿ € 😀"})" },
        { "an escaped key", R"({"U\u0049D":"A1","\u0443\u0441\u043d":"1"})" },
        { "numbers as numbers",
            R"({"i":17,"neg":-5,"zero":0,"negzero":-0,"real":1.5,"exp":1e3,"big":9223372036854775807,"over":9223372036854775808,"tiny":5e-324})" },
        { "numbers as text", R"({"usn":"0017","real":"1.50","neg":"-3","exp":"1e3"})" },
        { "null and booleans", R"({"Comment":null,"Focus":true,"Readed":false})" },
        { "nested object and array",
            R"({"Stages":[{"UID":"S1","Name":"To do"},{"UID":"S2"}],"o":{"a":[1,"2",null,{"b":{}}]},"e":[]})" },
        { "duplicate keys: the last counts",
            R"({"Name":"first","usn":"1","Name":"second","usn":2,"usn":"3","x":[1],"x":"t"})" },
        { "duplicate keys of other kinds", R"({"a":"t","a":{"n":1},"b":[1],"b":null})" },
        { "white space everywhere", " \n{ \"a\" : \"b\" ,\t\"c\" :[ 1 , 2 ] } \r\n" },
        { "many keys", nullptr },
    };
    for (const RecordReadCase &row : cases) {
        SCOPED_TRACE(row.name);
        QByteArray text;
        if (row.text) {
            text = row.text;
        } else {
            // More members than the record's first table holds: it grows on the way.
            QJsonObject many;
            // 300 generated members, written out as compact JSON.
            for (int i = 0; i < 300; ++i)
                many.insert(QStringLiteral("key%1").arg(i), QString::number(i));
            text = QJsonDocument(many).toJson(QJsonDocument::Compact);
        }
        QJsonParseError error;
        // Qt must accept the text first, so a bad case fails here instead of showing up as a
        // record mismatch.
        const QJsonObject expected = QJsonDocument::fromJson(text, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();

        const std::optional<ServerRecord> read = ServerRecord::read(text);
        ASSERT_TRUE(read.has_value());
        expectRecordReadsAs(*read, expected);
        // One made from the object reads the same.
        expectRecordReadsAs(ServerRecord(expected), expected);
    }
}

TEST(ServerRecordTest, KindsFollowTheValues)
{
    // "t" appears twice: the kind comes from the last value, which is why the text reads "again".
    const std::optional<ServerRecord> read = ServerRecord::read(
        R"({"t":"1","n":1,"b":true,"z":null,"a":[],"o":{},"t":"again"})");
    ASSERT_TRUE(read.has_value());
    using K = ServerRecord::Kind;
    // One key for each Kind listed here, each taken from a value of the matching JSON type.
    const std::pair<const char *, K> expected[] = {
        { "t", K::Text }, { "n", K::Number }, { "b", K::Bool }, { "z", K::Null },
        { "a", K::Array }, { "o", K::Object },
    };
    for (const auto &[key, kind] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(read->kind(QString::fromLatin1(key)), kind);
    }
    EXPECT_EQ(*read->text(QStringLiteral("t")), QStringLiteral("again"));
}

TEST(ServerRecordTest, RefusesTextThatIsNoSoundObject)
{
    struct RefusedRecord
    {
        const char *name;
        QByteArray text;
        // Only the nesting case sets a lower limit. Its text has four nested containers (the outer
        // object, "a", "b" and the array), and the same text is read with a limit of 4, so a limit
        // of 3 must refuse it.
        int maxDepth = 512;
    };
    const RefusedRecord cases[] = {
        { "an array", R"([{"a":"b"}])" },
        { "a text", R"("a")" },
        { "a number", "17" },
        { "nothing", "" },
        { "cut short", R"({"a":"b")" },
        { "a missing colon", R"({"a" "b"})" },
        { "more after the object", R"({"a":"b"}{})" },
        { "a lone surrogate escape", R"({"a":"\ud800"})" },
        { "a lone surrogate in a nested value", R"({"a":["\udc00"]})" },
        { "bytes that are no UTF-8", QByteArray("{\"a\":\"\xff\xfe\"}") },
        { "a key that is no UTF-8", QByteArray("{\"\xc3\":\"b\"}") },
        { "a number out of range", R"({"a":1e999})" },
        { "a control character in a text", QByteArray("{\"a\":\"x\x01y\"}") },
        { "nested deeper than allowed", R"({"a":{"b":{"c":[]}}})", 3 },
    };
    for (const RefusedRecord &row : cases) {
        SCOPED_TRACE(row.name);
        // Each refusal comes back as an empty optional, whether the cause is a non-object top
        // level, broken syntax, invalid UTF-8 or surrogates, an out-of-range number, a control
        // character or too much depth.
        EXPECT_FALSE(ServerRecord::read(row.text, row.maxDepth).has_value());
    }
    // The same nesting within the limit is read.
    EXPECT_TRUE(ServerRecord::read(R"({"a":{"b":{"c":[]}}})", 4).has_value());
}

} // namespace
