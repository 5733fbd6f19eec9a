// A reply's end is told truthfully: a body shorter than the length its headers announced is a
// lost connection, even when Qt ends the reply without an error (it does so when it sees the
// connection close before it reports the error), so a cut change document is never parsed.

#include "Core/Sync/ReplyStream.h"

#include "Core/Sync/SDTransportError.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace velmora::test {
namespace {

// A reply whose headers and body the test sets, ended without an error as Qt ends it after a
// close it took for the end of the body.
class EndedReply final : public QNetworkReply
{
public:
    EndedReply(int status, std::optional<qint64> announced, QByteArray body)
        : m_body(std::move(body))
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        if (announced)
            setHeader(QNetworkRequest::ContentLengthHeader, *announced);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void end()
    {
        setFinished(true);
        Q_EMIT readyRead();
        Q_EMIT finished();
    }

    void abort() override {}
    qint64 bytesAvailable() const override
    {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, qint64(m_body.size() - m_read));
        memcpy(data, m_body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_read = 0;
};

TEST(ReplyStreamTest, ABodyShorterThanAnnouncedIsALostConnection)
{
    struct Row
    {
        const char *name;
        int status;
        std::optional<qint64> announced;
        QByteArray body;
        // Expected: the body is whole (false: a transport error with this code).
        bool whole;
        int code;
    };
    const QByteArray body = QByteArrayLiteral("{\"tasks\":[{\"UID\":\"T1\",\"name\":\"whole\"}]}");
    const std::vector<Row> rows {
        { "whole, length announced", 200, body.size(), body, true, 0 },
        { "no length announced (the end of the connection ends the body)", 200, std::nullopt,
            body, true, 0 },
        { "cut in the middle", 200, body.size(), body.first(body.size() / 2), false,
            SDTransportError::NetworkConnectionLost },
        { "cut after the headers", 200, body.size(), QByteArray(), false,
            SDTransportError::NetworkConnectionLost },
        // Another status's body is dropped anyway; its status is the answer.
        { "a cut error page", 500, 400, QByteArrayLiteral("oops"), false, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ReplyStream stream(30s, nullptr);
        auto *reply = new EndedReply(row.status, row.announced, row.body);
        QByteArray kept;
        std::optional<ReplyStream::Ending> ended;
        ReplyStream::Hooks hooks;
        hooks.chunk = [&kept](const QByteArray &chunk) { kept += chunk; };
        hooks.ended = [&ended](ReplyStream::Ending &ending) { ended = ending; };
        stream.watch(reply, Qt::DirectConnection, std::move(hooks));
        reply->end();
        ASSERT_TRUE(ended);
        stream.close();
        EXPECT_EQ(ended->bodyComplete, row.whole);
        if (row.code != 0) {
            ASSERT_TRUE(ended->transportError);
            EXPECT_EQ(ended->transportError->code, row.code);
        } else {
            EXPECT_FALSE(ended->transportError);
            EXPECT_EQ(ended->status, row.status);
        }
    }
}

} // namespace
} // namespace velmora::test
