/*
 * Tests `BoundedJson` and `JsonEventReader`, mostly by comparing their results against
 * `QJsonDocument`. One group checks that whatever Qt reads reads to the same values here,
 * including wherever special bytes fall in a text. Another checks that nesting past the depth
 * limit and broken input are refused with a `Parse` error whose detail names the cause. The event
 * reader tests show that a string or number with a fault is handed on, marked, and reading goes
 * on.
 */
#include "Core/Utils/BoundedJson.h"
#include "Core/Utils/JsonEventReader.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Wraps `inner` in `depth` matching brackets; for example `nested(2)` is `[[1]]`.
QByteArray nested(int depth, const char *inner = "1")
{
    return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// Whatever Qt's own reader accepts within the depth limit reads to the same values.
TEST(BoundedJson, ReadsWhatQtsReaderReadsToTheSameValues)
{
    // The cases cover 64-bit integer edges, exponent forms, every escape, a surrogate pair, raw
    // multi-byte UTF-8, spaces between tokens, a duplicate key and a leading byte order mark. Each
    // must match Qt exactly.
    const char *const texts[] = {
        R"({})",
        R"([])",
        R"({"a":"text","b":12,"c":-3,"d":1.5,"e":true,"f":false,"g":null})",
        R"({"big":9223372036854775807,"bigger":9223372036854775808,"neg":-9223372036854775808})",
        R"({"exp":1e3,"frac":0.25,"negzero":-0,"small":1e-5})",
        R"({"esc":"q\"b\\s\/n\nt\tr\rb\bf\f","u":"\u00e9\u4e2d","pair":"\ud83d\ude00"})",
        "{\"raw\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\"}",
        R"( { "nested" : { "list" : [ 1 , [ 2 , { "x" : [ ] } ] ] } } )",
        R"({"dup":1,"dup":2})",
        "\xef\xbb\xbf{\"bom\":1}",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        QJsonParseError qtError;
        const QJsonDocument qt = QJsonDocument::fromJson(QByteArray(text), &qtError);
        ASSERT_EQ(qtError.error, QJsonParseError::NoError);
        QJsonParseError ourError;
        const QJsonDocument ours = BoundedJson::document(QByteArray(text), &ourError);
        EXPECT_EQ(ourError.error, QJsonParseError::NoError);
        EXPECT_EQ(ours, qt);
        // Compact text is compared as well as the document, as a second check of the same values.
        EXPECT_EQ(ours.toJson(QJsonDocument::Compact), qt.toJson(QJsonDocument::Compact));
    }
}

// Nothing of the input's depth lands on the stack: even millions of brackets are refused with a
// clear error, not a crash.
TEST(BoundedJson, RefusesNestingPastTheLimitWithoutRecursion)
{
    // Exactly `kMaxDepth` levels still parse; one more is refused. The message names 512.
    EXPECT_TRUE(BoundedJson::parse(nested(BoundedJson::kMaxDepth)).ok());
    // 35000 and 2000000 levels are far beyond what a reader that recursed per level could take on
    // its stack.
    for (const int depth : { BoundedJson::kMaxDepth + 1, 35000, 2000000 }) {
        SCOPED_TRACE(depth);
        const Result<QJsonValue> r = BoundedJson::parse(nested(depth));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, Error::Kind::Parse);
        EXPECT_TRUE(r.error().detail.contains(QStringLiteral("nested deeper than 512")))
            << r.error().detail.toStdString();
        QJsonParseError error;
        // The QJsonDocument-style entry gives a null document and `DeepNesting`, matching what Qt
        // reports for the same fault.
        EXPECT_TRUE(BoundedJson::document(nested(depth), &error).isNull());
        EXPECT_EQ(error.error, QJsonParseError::DeepNesting);
    }
    // Objects too, and a stream from a device.
    QByteArray objects;
    // 100000 nested objects, read both from bytes and from a `QIODevice`.
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += "1" + QByteArray(100000, '}');
    EXPECT_FALSE(BoundedJson::parse(objects).ok());
    QBuffer device(&objects);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_FALSE(BoundedJson::parse(device).ok());
}

TEST(BoundedJson, RefusesAValueWithAFaultAndBrokenStructure)
{
    struct Row
    {
        const char *name;
        QByteArray text;
        const char *reason;
    };
    // Every fault inside a string value, whether bad bytes, surrogate errors, raw control
    // characters or bad escapes, shares the "not valid UTF-8" detail; a bad key is reported apart.
    const Row rows[] = {
        { "invalid UTF-8", "{\"a\":\"x\xff y\"}", "not valid UTF-8" },
        { "overlong UTF-8", "{\"a\":\"\xc0\xaf\"}", "not valid UTF-8" },
        { "encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", "not valid UTF-8" },
        { "lone high surrogate", R"({"a":"\ud800"})", "not valid UTF-8" },
        { "lone low surrogate", R"({"a":"x\udc00y"})", "not valid UTF-8" },
        { "high surrogate then text", R"({"a":"\ud800\u0041"})", "not valid UTF-8" },
        { "control character", "{\"a\":\"x\ny\"}", "not valid UTF-8" },
        { "unknown escape", R"({"a":"\q"})", "not valid UTF-8" },
        { "short unicode escape", R"({"a":"\u12"})", "not valid UTF-8" },
        { "bad key", "{\"\xff\":1}", "a key with" },
        { "number out of range", R"({"a":1e400})", "out of range" },
        { "negative out of range", R"({"a":-1e400})", "out of range" },
        { "truncated", R"({"a":[1,2)", "ends early" },
        { "unterminated string", R"({"a":"xyz)", "ends inside a string" },
        { "trailing garbage", R"({"a":1} x)", "more text after the value" },
        { "missing colon", R"({"a" 1})", "colon expected" },
        { "trailing comma", R"({"a":1,})", "a key expected" },
        { "leading zero", R"({"a":01})", "comma or '}'" },
        { "bare minus", R"({"a":-})", "digit expected" },
        { "misspelt literal", R"({"a":tru})", "misspelt" },
        { "empty", "", "ends early" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<QJsonValue> r = BoundedJson::parse(row.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, Error::Kind::Parse);
        EXPECT_TRUE(r.error().detail.contains(QLatin1String(row.reason)))
            << r.error().detail.toStdString();
    }
}

// The event reader goes on past a value with a fault, so that a caller can drop only that value.
class Recorder final : public JsonEventReader::Handler
{
public:
    // Each handler call adds one event and returns true, so reading never stops early. A value
    // with a fault is written with " !" after it.
    QStringList events;
    bool startObject(qint64 at) override { return note(QStringLiteral("{@%1").arg(at)); }
    bool endObject(qint64 end) override { return note(QStringLiteral("}@%1").arg(end)); }
    bool startArray(qint64 at) override { return note(QStringLiteral("[@%1").arg(at)); }
    bool endArray(qint64 end) override { return note(QStringLiteral("]@%1").arg(end)); }
    bool key(const QByteArray &text, JsonEventReader::Fault f) override
    {
        return note(QStringLiteral("key %1%2").arg(QString::fromUtf8(text), mark(f)));
    }
    bool string(const QByteArray &text, JsonEventReader::Fault f) override
    {
        return note(QStringLiteral("text %1%2").arg(QString::fromUtf8(text), mark(f)));
    }
    bool number(const JsonEventReader::Number &n) override
    {
        // Only integers show their value. A real shows just "real" and its mark, so the tests
        // check faults there, not values.
        return note(n.isInteger ? QStringLiteral("int %1").arg(n.integer)
                                : QStringLiteral("real%1").arg(mark(n.fault)));
    }
    bool boolean(bool b) override { return note(b ? "true" : "false"); }
    bool null() override { return note("null"); }

private:
    static QString mark(JsonEventReader::Fault f)
    {
        return f == JsonEventReader::Fault::None ? QString() : QStringLiteral(" !");
    }
    bool note(const QString &e)
    {
        events << e;
        return true;
    }
};

// Offsets are byte positions. A start event gives the bracket's own index, such as `[@5` for
// `{"a":[`. An end event gives the index just past its bracket, so the last `}` ends at
// `text.size()`. Each faulted string comes with empty text.
TEST(JsonEventReader, HandsOnAValueWithAFaultAndReadsOn)
{
    const QByteArray text = "{\"a\":[\"\\ud800\",1e400,\"ok\",\"\xff\"],\"b\":7}";
    JsonEventReader::Limits limits;
    JsonEventReader reader(text, limits);
    Recorder recorder;
    ASSERT_TRUE(reader.read(recorder).ok());
    EXPECT_EQ(recorder.events,
        (QStringList { "{@0", "key a", "[@5", "text  !", "real !", "text ok", "text  !",
            QStringLiteral("]@%1").arg(text.indexOf(']') + 1), "key b", "int 7",
            QStringLiteral("}@%1").arg(text.size()) }));

    // Text over the limit is told, not kept.
    limits.maxTextBytes = 4;
    // With a 4-byte limit, "abcd" is kept whole. "abcde" comes back empty and marked. The array
    // ends at 16, the input's length.
    JsonEventReader shortTexts(QByteArrayView("[\"abcd\",\"abcde\"]"), limits);
    Recorder second;
    ASSERT_TRUE(shortTexts.read(second).ok());
    EXPECT_EQ(second.events, (QStringList { "[@0", "text abcd", "text  !", "]@16" }));
}

} // namespace

namespace {

// Texts are read eight plain bytes at a time: a quote, a backslash, a control character or a
// byte of a multi-byte character at any place of a word, and words cut at any length, must still
// read exactly as Qt's reader reads them; a raw control character, which Qt lets through, is a
// fault of the value here.
TEST(BoundedJson, ReadsEveryTextAsQtsReaderWhereverItsSpecialBytesFall)
{
    // Only raw 0x01 and 0x1f are faults. 0x7f is not a JSON control character, so it reads as
    // plain text.
    const struct
    {
        QByteArray bytes;
        bool fault;
    } specials[] = { { "\\\"", false }, { "\\\\", false }, { "\\n", false }, { "\\u00e9", false },
        { "\xc3\xa9", false }, { "\xf0\x9f\x98\x80", false }, { "\x01", true }, { "\x1f", true },
        { "\x7f", false }, { " ", false }, { "~", false } };
    for (const auto &[special, fault] : specials) {
        // `before` runs through 0 to 17, past two eight-byte words, so the special lands at every
        // place in a word. `after` values of 0, 1, 7, 8 and 9 cut the trailing run before, at and
        // just past a word's length.
        for (int before = 0; before < 18; ++before) {
            for (int after : { 0, 1, 7, 8, 9 }) {
                const QByteArray text = "{\"k\":\"" + QByteArray(before, 'a') + special
                    + QByteArray(after, 'b') + "\"}";
                SCOPED_TRACE(text.toStdString());
                QJsonParseError qtError;
                const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
                ASSERT_EQ(qtError.error, QJsonParseError::NoError);
                const Result<QJsonValue> ours = BoundedJson::parse(text);
                // With a fault, Qt still accepts the text while `BoundedJson` refuses the whole
                // value.
                ASSERT_EQ(ours.ok(), !fault);
                if (ours.ok()) {
                    EXPECT_EQ(ours->toObject(), qt.object());
                }
            }
        }
    }
}

} // namespace
