#include "Core/Sync/ReplyStream.h"

#include "Core/Sync/SDTransportError.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace velmora {

namespace {

constexpr qint64 kChunkBytes = 256 * 1024;

} // namespace

ReplyStream::ReplyStream(std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(idleTimeout);
    connect(m_timer, &QTimer::timeout, this, &ReplyStream::onTimeout);
}

ReplyStream::~ReplyStream()
{
    abandon();
}

void ReplyStream::watch(QNetworkReply *reply, Qt::ConnectionType endedConnection, Hooks hooks)
{
    m_reply = reply;
    m_hooks = std::move(hooks);
    connect(m_reply, &QNetworkReply::readyRead, this, &ReplyStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ReplyStream::onFinished, endedConnection);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this] { m_timer->start(); });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_timer->start();
        if (m_hooks.progress && m_keepBody && !m_problem)
            m_hooks.progress(received, total);
    });
    m_timer->start();
}

bool ReplyStream::saysGzip() const
{
    return m_reply
        && m_reply->rawHeader(QByteArrayLiteral("Content-Encoding")).toLower().contains("gzip");
}

void ReplyStream::fail(const QString &problem)
{
    m_problem = problem;
    // Nothing more of the reply can be used.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

void ReplyStream::cancel()
{
    if (m_closed)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort(); // finished() follows at once
}

void ReplyStream::close()
{
    m_closed = true;
    m_timer->stop();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply.clear();
    }
}

void ReplyStream::abandon()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    close();
}

void ReplyStream::onTimeout()
{
    if (m_closed || !m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void ReplyStream::onReadyRead()
{
    if (m_closed || !m_reply)
        return;
    m_timer->start();
    if (!m_statusChecked) {
        m_statusChecked = true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only the body of a 200 reply is kept; another status never reaches a file or a parser.
        m_keepBody = status.isValid() && status.toInt() == 200;
        if (m_keepBody && m_hooks.bodyKept)
            m_hooks.bodyKept();
    }
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        m_wireBytes += chunk.size();
        if (m_keepBody && !m_problem)
            m_hooks.chunk(chunk);
    }
}

bool ReplyStream::bodyCutShort() const
{
    // Qt drops the header when it inflates a body itself, so a length that is there counts the
    // bytes as they came over the wire, which is what m_wireBytes counts.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return announced.isValid() && m_wireBytes < announced.toLongLong();
}

void ReplyStream::onFinished()
{
    if (m_closed || !m_reply)
        return;
    m_timer->stop();
    Ending ending;
    if (m_cancelled) {
        ending.transportError = SDTransportError::cancelled();
    } else if (m_timedOut) {
        ending.transportError = SDTransportError::timedOut();
    } else {
        onReadyRead(); // whatever came with the end of the reply
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            ending.status = status.toInt();
        for (const auto &pair : m_reply->rawHeaderPairs())
            ending.headers.append(pair);
        if (m_problem) {
            ending.localProblem = m_problem;
        } else if (error != QNetworkReply::NoError
            && !(SDTransportError::isHttpStatusError(error) && status.isValid())) {
            // Also a body cut short by a closed connection after its status line.
            ending.transportError = SDTransportError::fromNetworkError(error, m_reply->errorString());
        } else if (ending.status == 200 && bodyCutShort()) {
            // Qt may end a reply whose connection closed mid-body as if it were whole (when
            // the close is seen before the error): a cut body is a lost connection, retried as
            // such, and never parsed.
            ending.transportError = SDTransportError::make(SDTransportError::NetworkConnectionLost,
                QStringLiteral("the connection closed after %1 of the %2 bytes announced")
                    .arg(m_wireBytes)
                    .arg(m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()));
        } else {
            ending.bodyComplete = ending.status == 200;
        }
    }
    m_hooks.ended(ending);
}

} // namespace velmora
