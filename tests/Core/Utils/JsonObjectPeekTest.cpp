#include "Core/Utils/JsonObjectPeek.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using Kind = JsonObjectPeek::Member::Kind;

namespace {

struct PeekCase
{
    const char *name;
    const char *text;
    bool readable;
    // Expected of the wanted keys "a" and "usn_b" when readable: "" absent, "=x" text x, "*" other.
    const char *a;
    const char *usnB;
};

QString describe(const JsonObjectPeek::Member &m)
{
    switch (m.kind) {
    case Kind::Absent:
        return QString();
    case Kind::Text:
        return QLatin1Char('=') + QString::fromUtf8(m.utf8);
    case Kind::Other:
        return QStringLiteral("*");
    }
    return QString();
}

// What is told of a wanted member is what a full reader makes of it, or the text is said to be
// unreadable this way; nothing else.
TEST(JsonObjectPeek, TellsWhatAFullReaderWouldOrSaysItCannot)
{
    const PeekCase cases[] = {
        { "plain", R"({"a":"1","usn_b":"22"})", true, "=1", "=22" },
        { "spaces", " {\n \"a\" : \"1\" ,\t\"usn_b\":\"2\" }\r\n", true, "=1", "=2" },
        { "empty object", "{}", true, "", "" },
        { "absent", R"({"x":"1"})", true, "", "" },
        { "non-text values", R"({"a":1,"usn_b":null})", true, "*", "*" },
        { "nested values", R"({"a":{"usn_b":"9","c":["}",{"d":"\""}]},"usn_b":[1,[2]]})", true,
            "*", "*" },
        { "unwanted text with escapes", R"({"x":"q\"\\\u00e9","a":"1"})", true, "=1", "" },
        { "empty text", R"({"a":"","usn_b":"3"})", true, "=", "=3" },
        { "utf-8 text", "{\"a\":\"\xc3\xa9\"}", true, "=\xc3\xa9", "" },
        { "last duplicate counts", R"({"a":"1","a":"2","usn_b":"5","usn_b":7})", true, "=2", "*" },
        { "a similar key is not the key", R"({"A":"1","usn_bb":"2","usn_":"3"})", true, "", "" },
        { "escaped key", R"({"usn\u005fb":"5"})", false, "", "" },
        { "escaped wanted text", R"({"a":"\u0031"})", false, "", "" },
        { "not an object", R"(["a"])", false, "", "" },
        { "missing colon", R"({"a" "1"})", false, "", "" },
        { "unclosed", R"({"a":"1")", false, "", "" },
        { "unclosed text", R"({"a":"1)", false, "", "" },
        { "text after the object", R"({"a":"1"} x)", false, "", "" },
        { "mismatched brackets", R"({"x":[1},"a":"1"})", false, "", "" },
        { "control character", "{\"a\":\"\x01\"}", false, "", "" },
        { "trailing backslash", "{\"a\":\"\\", false, "", "" },
    };
    const JsonObjectPeek peek({ QByteArrayLiteral("a"), QByteArrayLiteral("usn_b") });
    std::vector<JsonObjectPeek::Member> members;
    for (const PeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text(c.text);
        ASSERT_EQ(peek.read(text, members), c.readable);
        if (!c.readable)
            continue;
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(describe(members[0]), QString::fromUtf8(c.a));
        EXPECT_EQ(describe(members[1]), QString::fromUtf8(c.usnB));
        // Whatever it tells agrees with Qt's reader on the same text.
        const QJsonObject full = QJsonDocument::fromJson(text).object();
        const char *keys[] = { "a", "usn_b" };
        for (int i = 0; i < 2; ++i) {
            const QJsonValue v = full.value(QLatin1String(keys[i]));
            if (members[size_t(i)].kind == Kind::Text)
                EXPECT_EQ(v.toString(), QString::fromUtf8(members[size_t(i)].utf8));
            else
                EXPECT_EQ(v.isUndefined(), members[size_t(i)].kind == Kind::Absent);
        }
    }
}

// A view cut anywhere inside the text is refused, never read past.
TEST(JsonObjectPeek, RefusesEveryCutOfAText)
{
    const QByteArray text = R"({"x":{"y":["\"]",2]},"a":"1","usn_b":"22"})";
    const JsonObjectPeek peek({ QByteArrayLiteral("a"), QByteArrayLiteral("usn_b") });
    std::vector<JsonObjectPeek::Member> members;
    for (qsizetype length = 0; length < text.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly that length, so a read past it would be caught by the sanitizers.
        const QByteArray cut = text.left(length);
        EXPECT_FALSE(peek.read(QByteArrayView(cut.constData(), cut.size()), members));
    }
    EXPECT_TRUE(peek.read(text, members));
}

} // namespace
