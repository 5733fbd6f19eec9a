// The notes keep of each object what its reader told last of each wanted key, and read it back
// exactly, across blocks, whatever the objects' sizes; integers read as Utils::parseInt32 reads
// the same text.

#include "Core/Utils/JsonMemberNotes.h"

#include "Core/Utils/Utils.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using Kind = JsonMemberNotes::Kind;

namespace {

// "t": a text kept; "n": an integer kept; "tn": both; "k": only its kind.
std::vector<JsonMemberNotes::Key> testKeys()
{
    return { { "t", false, true }, { "n", true, false }, { "tn", true, true },
        { "k", false, false } };
}

// What the notes tell of one key: "" absent, "*" another value, "=bytes" a text (its kept bytes),
// followed by "#n" when it reads as the integer n.
std::string told(const JsonMemberNotes::Object &o, int key)
{
    switch (o.kind(key)) {
    case Kind::Absent:
        return "";
    case Kind::Other:
        return "*";
    case Kind::Text: {
        std::string s = "=" + o.text(key).toByteArray().toStdString();
        if (const std::optional<qint32> n = o.number(key))
            s += "#" + std::to_string(*n);
        return s;
    }
    }
    return "?";
}

TEST(JsonMemberNotes, KeepsTheLastValueOfEachWantedKeyAsAsked)
{
    struct Case
    {
        const char *name;
        std::function<void(JsonMemberNotes &)> members;
        std::array<const char *, 4> expected; // of "t", "n", "tn", "k"
    };
    const Case cases[] = {
        { "nothing", [](JsonMemberNotes &) {}, { "", "", "", "" } },
        { "texts", [](JsonMemberNotes &n) {
             n.text(0, "abc");
             n.text(1, "42");
             n.text(2, "-7");
             n.text(3, "x");
         },
            { "=abc", "=#42", "=-7#-7", "=" } },
        { "other values", [](JsonMemberNotes &n) {
             n.other(0);
             n.other(1);
             n.other(2);
             n.other(3);
         },
            { "*", "*", "*", "*" } },
        { "the last of duplicates counts", [](JsonMemberNotes &n) {
             n.text(0, "first");
             n.text(0, "second");
             n.text(1, "1");
             n.other(1);
             n.other(2);
             n.text(2, "9");
         },
            { "=second", "*", "=9#9", "" } },
        { "a text that is no integer", [](JsonMemberNotes &n) {
             n.text(1, "1e3");
             n.text(2, "");
         },
            { "", "=", "=", "" } },
        { "any bytes, kept as they are", [](JsonMemberNotes &n) {
             n.text(0, QByteArrayView("a\0\"\\\xc3\xa9", 6));
         },
            { "=a\0\"\\\xc3\xa9", "", "", "" } },
    };
    JsonMemberNotes notes(testKeys());
    std::vector<qint32> places;
    for (const Case &c : cases) {
        notes.begin();
        c.members(notes);
        places.push_back(notes.finish());
        ASSERT_GE(places.back(), 0) << c.name;
    }
    // Read back after every object is noted: nothing of one leaks into another.
    JsonMemberNotes::Object object;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        notes.read(places[i], object);
        for (int key = 0; key < 4; ++key) {
            const char *expected = cases[i].expected[size_t(key)];
            // The bytes case holds a NUL: compare it whole.
            const std::string want = i == 5 && key == 0 ? std::string(expected, 7) : expected;
            EXPECT_EQ(told(object, key), want) << "key " << key;
        }
    }
}

TEST(JsonMemberNotes, ReadsIntegersAsParseInt32ReadsTheText)
{
    const char *texts[] = { "0", "7", "-1", "+5", "007", "-0", "2147483647", "-2147483648",
        "2147483648", "-2147483649", "99999999999999999999", "", "-", "+", " 5", "5 ", "1.0",
        "0x10", "\xd9\xa1", "\xef\xbc\x91", "12a" };
    JsonMemberNotes notes(testKeys());
    JsonMemberNotes::Object object;
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        notes.begin();
        notes.text(1, text);
        const qint32 at = notes.finish();
        ASSERT_GE(at, 0);
        notes.read(at, object);
        EXPECT_EQ(object.kind(1), Kind::Text);
        EXPECT_EQ(object.number(1), Utils::parseInt32(QString::fromUtf8(text)));
    }
}

TEST(JsonMemberNotes, FindsOnlyTheWantedKeys)
{
    JsonMemberNotes notes({ { "usn", true, false }, { "usn_status", true, false },
        { "UID", false, true }, { "usn", false, true } });
    // A key named twice is one key keeping both.
    EXPECT_EQ(notes.keyCount(), 3);
    EXPECT_EQ(notes.find("usn"), 0);
    EXPECT_EQ(notes.find("usn_status"), 1);
    EXPECT_EQ(notes.find("UID"), 2);
    for (const char *other : { "", "us", "usn_", "usn_statu", "usn_statuss", "uid", "Usn", "UIDs" })
        EXPECT_EQ(notes.find(other), -1) << other;
    notes.begin();
    notes.text(0, "12");
    notes.text(2, "U1");
    const qint32 at = notes.finish();
    ASSERT_GE(at, 0);
    JsonMemberNotes::Object object;
    notes.read(at, object);
    EXPECT_EQ(object.number(0), 12);
    EXPECT_EQ(object.text(0), QByteArrayView("12"));
}

// Many objects of every size up to the limit fill several blocks; each reads back as noted. One
// over the limit is not kept, and costs the next nothing.
TEST(JsonMemberNotes, ObjectsOfAnySizeReadBackAcrossBlocks)
{
    JsonMemberNotes notes(testKeys());
    QRandomGenerator random(38);
    struct Noted
    {
        qint32 at;
        QByteArray text;
        qint32 number;
        bool otherKind;
    };
    std::vector<Noted> noted;
    qint64 bytes = 0;
    for (int i = 0; bytes < 3 * JsonMemberNotes::kBlockBytes; ++i) {
        // Mostly short texts, now and then one at the limit or just under it, or one over it.
        const bool overLimit = i % 131 == 0;
        const qsizetype length = overLimit || i % 89 == 0 ? JsonMemberNotes::kMaxObjectBytes
            : i % 97 == 0 ? JsonMemberNotes::kMaxObjectBytes - 1 - i % 3
                          : qsizetype(random.bounded(64));
        QByteArray text(length, Qt::Uninitialized);
        for (char &c : text)
            c = char(random.bounded(256));
        const qint32 number = qint32(random.generate());
        const bool otherKind = i % 5 == 0;
        notes.begin();
        notes.text(0, text);
        notes.text(1, QByteArray::number(number));
        if (otherKind)
            notes.other(3);
        if (overLimit) {
            // One more kept byte: not noted.
            notes.text(2, "x");
            EXPECT_EQ(notes.finish(), -1);
            continue;
        }
        const qint32 at = notes.finish();
        ASSERT_GE(at, 0);
        noted.push_back({ at, text, number, otherKind });
        bytes += length;
    }
    EXPECT_GE(notes.bytesHeld(), 3 * JsonMemberNotes::kBlockBytes);
    JsonMemberNotes::Object object;
    for (const Noted &n : noted) {
        notes.read(n.at, object);
        ASSERT_EQ(object.kind(0), Kind::Text);
        ASSERT_EQ(object.text(0), QByteArrayView(n.text));
        ASSERT_EQ(object.number(1), n.number);
        ASSERT_EQ(object.kind(2), Kind::Absent);
        ASSERT_EQ(object.kind(3), n.otherKind ? Kind::Other : Kind::Absent);
    }
}

} // namespace
