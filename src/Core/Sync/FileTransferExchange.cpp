/*
 * Runs one HTTP exchange through a ReplyStream. start posts the request and watch installs hooks
 * on the reply. Each chunk goes to the sink (through a GzipInflater when the reply is gzip) or
 * into a capped memory buffer. When the stream ends, onEnded copies the ending into an Outcome,
 * finishes the body, and adds the wire byte count. finish then closes the stream, schedules
 * deletion, and calls the completion once. m_done, m_inflater, m_buffer and m_gzip are shared
 * between the hooks and that end path.
 */
#include "Core/Sync/FileTransferExchange.h"

#include "Core/Network/Gzip.h"
#include "Core/Network/GzipInflater.h"
#include "Core/Utils/Result.h"

#include <QHttpMultiPart>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace velmora {

namespace {

// What Qt may buffer ahead of us: the socket is throttled beyond it, so a large download never
// piles up in memory while the sink is busy.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

} // namespace

std::optional<QByteArray> FileTransferExchange::Outcome::header(QByteArrayView name) const
{
    // This is a linear scan that returns the first match, so header("content-length") finds
    // "Content-Length".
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
    , m_stream(new ReplyStream(idleTimeout, this))
{
}

FileTransferExchange::~FileTransferExchange()
{
    // The hooks capture this, so the stream must be abandoned before the object goes; otherwise a
    // hook could run on a destroyed exchange.
    m_stream->abandon();
}

void FileTransferExchange::start(const QNetworkRequest &request, const QByteArray &body, Done done)
{
    watch(m_manager->post(request, body), std::move(done));
}

void FileTransferExchange::start(const QNetworkRequest &request, QHttpMultiPart *body, Done done)
{
    QNetworkReply *reply = m_manager->post(request, body);
    // The parts are read while the request goes out; they go with the reply.
    body->setParent(reply);
    watch(reply, std::move(done));
}

void FileTransferExchange::watch(QNetworkReply *reply, Done done)
{
    // One completion is held at a time, so a second start on the same object would replace the
    // first completion.
    m_done = std::move(done);
    reply->setReadBufferSize(kReadBufferBytes);
    ReplyStream::Hooks hooks;
    hooks.bodyKept = [this] { onBodyKept(); };
    hooks.chunk = [this](const QByteArray &chunk) { consume(chunk); };
    hooks.progress = [this](qint64 received, qint64 total) {
        if (m_progress)
            m_progress(received, total);
    };
    hooks.ended = [this](ReplyStream::Ending &ending) { onEnded(ending); };
    // Queued: the completion must never run inside start(), whatever Qt reports at once.
    m_stream->watch(reply, Qt::QueuedConnection, std::move(hooks));
}

void FileTransferExchange::abort()
{
    m_stream->cancel();
}

void FileTransferExchange::onBodyKept()
{
    // An inflater is made only when there is a sink; a reply kept in memory is inflated whole in
    // finalizeBody instead.
    m_gzip = m_stream->saysGzip();
    if (m_gzip && m_sink)
        m_inflater = std::make_unique<GzipInflater>(m_sink);
}

void FileTransferExchange::consume(const QByteArray &chunk)
{
    if (!m_sink) {
        // The cap is checked before appending, and a body of exactly the cap passes. For example,
        // with a 4 MiB cap and 10 bytes of room left, a 20-byte chunk fails.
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
    // A short write counts as a failure just like an error.
    if (m_sink->write(chunk) != chunk.size())
        fail(QStringLiteral("the reply can't be written: ") + m_sink->errorString());
}

void FileTransferExchange::fail(const QString &problem)
{
    // The partial body is dropped at once, so its memory does not wait for the end of the
    // exchange.
    m_buffer.clear();
    m_stream->fail(problem);
}

void FileTransferExchange::onEnded(ReplyStream::Ending &ending)
{
    Outcome outcome;
    // Assigning through the base reference moves only the Ending part into the outcome; wireBytes
    // and body keep their defaults until set below.
    static_cast<ReplyStream::Ending &>(outcome) = std::move(ending);
    if (outcome.bodyComplete)
        finalizeBody(outcome);
    outcome.wireBytes = m_stream->wireBytes();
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
    // The buffer is also inflated without the header when its bytes look like gzip, and the same
    // cap applies to the inflated size.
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
    // Cleanup comes before the completion. deleteLater defers the deletion, so this stays valid
    // while done runs. Exchanging m_done to null makes any later call of finish call nothing.
    m_stream->close();
    m_inflater.reset();
    deleteLater();
    if (Done done = std::exchange(m_done, nullptr))
        done(outcome);
}

} // namespace velmora
