/*
 * Checks BayeuxMessage::parseFrame. It decides which texts count as a frame, failing the rest with
 * a Parse error. It keeps or skips elements of a message list, reads a meta reply with its advice,
 * and returns each message's data through dataText as JSON text. Table rows run under SCOPED_TRACE
 * so a failure names its case.
 */
#include "Core/Realtime/BayeuxMessage.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// One row of the frame table: the text, whether parseFrame must succeed, and on success how many
// messages are kept and how many list elements are skipped.
struct FrameCase
{
    const char *name;
    QString text;
    bool readable;
    int messages;
    int skipped;
};

} // namespace

TEST(BayeuxMessage, ParsesFramesAndRefusesWhatIsNotOne)
{
    // A list and a lone object are both frames. Elements that are not objects with a channel are
    // counted in skipped, not failed on, so the junk row keeps 1 of 4 and skips 3.
    const FrameCase cases[] = {
        { "list of messages", QStringLiteral(R"([{"channel":"/a"},{"channel":"/meta/connect"}])"),
            true, 2, 0 },
        { "single object", QStringLiteral(R"({"channel":"/meta/handshake"})"), true, 1, 0 },
        { "empty list", QStringLiteral("[]"), true, 0, 0 },
        { "junk elements skipped", QStringLiteral(R"([1,"x",{"no":"channel"},{"channel":"/a"}])"),
            true, 1, 3 },
        { "not JSON", QStringLiteral("hello"), false, 0, 0 },
        { "truncated", QStringLiteral(R"([{"channel":"/meta/connect")"), false, 0, 0 },
        { "a bare number", QStringLiteral("42"), false, 0, 0 },
        { "empty text", QString(), false, 0, 0 },
    };
    for (const FrameCase &row : cases) {
        SCOPED_TRACE(row.name);
        const auto frame = BayeuxMessage::parseFrame(row.text);
        ASSERT_EQ(frame.ok(), row.readable);
        // A failed frame holds no value, so only its error kind is checked.
        if (!row.readable) {
            EXPECT_EQ(frame.error().kind, Error::Kind::Parse);
            continue;
        }
        EXPECT_EQ(frame->messages.size(), row.messages);
        EXPECT_EQ(frame->skipped, row.skipped);
    }
}

TEST(BayeuxMessage, ReadsRepliesWithTheirAdvice)
{
    // The id 7 is sent as a number but expected back as the string "7". The timeout -5 leaves
    // timeoutMs empty while the interval 250 is kept.
    const auto frame = BayeuxMessage::parseFrame(QStringLiteral(
        R"([{"channel":"/meta/connect","id":7,"clientId":"c1","successful":false,)"
        R"("error":"402::Unknown client","advice":{"reconnect":"handshake","interval":250,)"
        R"("timeout":-5}}])"));
    ASSERT_TRUE(frame.ok());
    ASSERT_EQ(frame->messages.size(), 1);
    const BayeuxMessage &m = frame->messages.first();
    EXPECT_TRUE(m.isMeta());
    EXPECT_EQ(m.id, QStringLiteral("7"));
    EXPECT_EQ(m.clientId, QStringLiteral("c1"));
    EXPECT_FALSE(m.successful);
    EXPECT_EQ(m.error, QStringLiteral("402::Unknown client"));
    ASSERT_TRUE(m.advice.has_value());
    EXPECT_EQ(m.advice->reconnect, BayeuxMessage::Advice::Reconnect::Handshake);
    EXPECT_EQ(m.advice->intervalMs, 250);
    EXPECT_FALSE(m.advice->timeoutMs.has_value()) << "a negative hold is no advice";
}

namespace {

// One row: a single-message frame and the text dataText must return.
struct DataCase
{
    const char *name;
    QString frame;
    QString expected; // null: no data
};

} // namespace

TEST(BayeuxMessage, DataComesBackAsItsJsonText)
{
    // A string comes back quoted and escaped, not parsed again. An explicit null gives the text
    // null, while a missing key gives a null QString.
    const DataCase cases[] = {
        { "string holding a document", QStringLiteral(R"({"channel":"/s","data":"x{\"a\":1}"})"),
            QStringLiteral(R"("x{\"a\":1}")") },
        { "object", QStringLiteral(R"({"channel":"/s","data":{"a":[1,true,null]}})"),
            QStringLiteral(R"({"a":[1,true,null]})") },
        { "number", QStringLiteral(R"({"channel":"/s","data":12.5})"), QStringLiteral("12.5") },
        { "explicit null", QStringLiteral(R"({"channel":"/s","data":null})"),
            QStringLiteral("null") },
        { "non-ASCII text", QStringLiteral(R"({"channel":"/s","data":"Задача ü"})"),
            QStringLiteral(R"("Задача ü")") },
        { "no data", QStringLiteral(R"({"channel":"/s"})"), QString() },
    };
    for (const DataCase &row : cases) {
        SCOPED_TRACE(row.name);
        const auto frame = BayeuxMessage::parseFrame(row.frame);
        ASSERT_TRUE(frame.ok());
        ASSERT_EQ(frame->messages.size(), 1);
        const QString text = frame->messages.first().dataText();
        EXPECT_EQ(text, row.expected);
        // Equality cannot tell a null QString from an empty one, so nullness is compared on its
        // own.
        EXPECT_EQ(text.isNull(), row.expected.isNull());
    }
}
