#include "Core/Sync/FileTransferExchange.h"

#include "Core/Network/Gzip.h"
#include "Core/Network/GzipInflater.h"
#include "Core/Sync/SDTransportError.h"

#include <QHttpMultiPart>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace velmora {

namespace {

constexpr qint64 kChunkBytes = 256 * 1024;
// What Qt may buffer ahead of us: the socket is throttled beyond it, so a large download never
// piles up in memory while the sink is busy.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

} // namespace

std::optional<QByteArray> FileTransferExchange::Outcome::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

FileTransferExchange::FileTransferExchange(
    QNetworkAccessManager *manager, std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(idleTimeout);
    connect(m_timer, &QTimer::timeout, this, &FileTransferExchange::onTimeout);
}

FileTransferExchange::~FileTransferExchange()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void FileTransferExchange::start(const QNetworkRequest &request, const QByteArray &body, Done done)
{
    m_reply = m_manager->post(request, body);
    watch(std::move(done));
}

void FileTransferExchange::start(const QNetworkRequest &request, QHttpMultiPart *body, Done done)
{
    m_reply = m_manager->post(request, body);
    // The parts are read while the request goes out; they go with the reply.
    body->setParent(m_reply);
    watch(std::move(done));
}

void FileTransferExchange::watch(Done done)
{
    m_done = std::move(done);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileTransferExchange::onReadyRead);
    // Queued: the completion must never run inside start(), whatever Qt reports at once.
    connect(m_reply, &QNetworkReply::finished, this, &FileTransferExchange::onFinished,
        Qt::QueuedConnection);
    connect(m_reply, &QNetworkReply::uploadProgress, m_timer, [this] { m_timer->start(); });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_timer->start();
        if (m_progress && m_keepBody && !m_problem)
            m_progress(received, total);
    });
    m_timer->start();
}

void FileTransferExchange::abort()
{
    if (m_finished)
        return;
    m_aborted = true;
    if (m_reply)
        m_reply->abort();
}

void FileTransferExchange::onTimeout()
{
    if (m_finished || !m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void FileTransferExchange::onReadyRead()
{
    if (m_finished || !m_reply)
        return;
    m_timer->start();
    if (!m_statusChecked) {
        m_statusChecked = true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only the body of a 200 reply is kept; another status never reaches a file.
        m_keepBody = status.isValid() && status.toInt() == 200;
        m_gzip = m_keepBody
            && m_reply->rawHeader(QByteArrayLiteral("Content-Encoding")).toLower().contains("gzip");
        if (m_gzip && m_sink)
            m_inflater = std::make_unique<GzipInflater>(m_sink);
    }
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        m_wireBytes += chunk.size();
        if (m_keepBody && !m_problem)
            consume(chunk);
    }
}

void FileTransferExchange::consume(const QByteArray &chunk)
{
    if (!m_sink) {
        if (m_buffer.size() + chunk.size() > m_maxInMemory) {
            fail(QStringLiteral("the reply is larger than %1 bytes").arg(m_maxInMemory));
            return;
        }
        m_buffer.append(chunk);
        return;
    }
    if (m_inflater) {
        const Result<void> written = m_inflater->write(chunk);
        if (!written.ok())
            fail(QStringLiteral("the reply can't be inflated: ") + written.error().detail);
        return;
    }
    if (m_sink->write(chunk) != chunk.size())
        fail(QStringLiteral("the reply can't be written: ") + m_sink->errorString());
}

void FileTransferExchange::fail(const QString &problem)
{
    m_problem = problem;
    m_buffer.clear();
    // Nothing more of the reply can be used.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

void FileTransferExchange::onFinished()
{
    if (m_finished || !m_reply)
        return;
    m_timer->stop();
    Outcome outcome;
    if (m_aborted) {
        outcome.transportError = SDTransportError::cancelled();
    } else if (m_timedOut) {
        outcome.transportError = SDTransportError::timedOut();
    } else {
        onReadyRead(); // whatever came with the end of the reply
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            outcome.status = status.toInt();
        for (const auto &pair : m_reply->rawHeaderPairs())
            outcome.headers.append(pair);
        if (m_problem) {
            outcome.localProblem = m_problem;
        } else if (error != QNetworkReply::NoError
            && !(SDTransportError::isHttpStatusError(error) && status.isValid())) {
            // Also a body cut short by a closed connection after its status line.
            outcome.transportError
                = SDTransportError::fromNetworkError(error, m_reply->errorString());
        } else if (outcome.status == 200) {
            finalizeBody(outcome);
        }
    }
    outcome.wireBytes = m_wireBytes;
    finish(outcome);
}

void FileTransferExchange::finalizeBody(Outcome &outcome)
{
    if (m_sink) {
        if (m_inflater) {
            const Result<void> done = m_inflater->finish();
            if (!done.ok())
                outcome.localProblem
                    = QStringLiteral("the reply can't be inflated: ") + done.error().detail;
        }
        return;
    }
    if (m_gzip || Gzip::isGzip(m_buffer)) {
        Result<QByteArray> inflated = Gzip::inflate(m_buffer, m_maxInMemory);
        if (!inflated.ok()) {
            outcome.localProblem
                = QStringLiteral("the reply can't be inflated: ") + inflated.error().detail;
            return;
        }
        outcome.body = std::move(inflated).value();
        return;
    }
    outcome.body = std::exchange(m_buffer, QByteArray());
}

void FileTransferExchange::finish(Outcome &outcome)
{
    m_finished = true;
    m_timer->stop();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply.clear();
    }
    m_inflater.reset();
    deleteLater();
    if (Done done = std::exchange(m_done, nullptr))
        done(outcome);
}

} // namespace velmora
