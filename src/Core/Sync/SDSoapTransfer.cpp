/*
 * Carries one sync server exchange to exactly one reported outcome. start() sends the request and
 * hands the reply to a ReplyStream, whose chunk hook feeds consume() and whose end hook calls
 * onEnded(). consume() keeps the body in memory, or in the file way first gathers two bytes to
 * decide on gzip, then writes or inflates into the temporary file. onEnded() and finalizeBody()
 * fill the Completion, and finish() closes the stream, schedules deletion and calls the done
 * callback.
 */
#include "Core/Sync/SDSoapTransfer.h"

#include "Core/Network/Gzip.h"
#include "Core/Network/GzipInflater.h"
#include "Core/Sync/SDTransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>

namespace velmora {

SDSoapTransfer::Completion::Completion() = default;
SDSoapTransfer::Completion::Completion(Completion &&) noexcept = default;
SDSoapTransfer::Completion &SDSoapTransfer::Completion::operator=(Completion &&) noexcept = default;
SDSoapTransfer::Completion::~Completion() = default;

// The manager is the QObject parent, so deleting it deletes an unfinished transfer and runs the
// destructor's cancel path.
SDSoapTransfer::SDSoapTransfer(QNetworkAccessManager *manager, Options options, Done done)
    : QObject(manager)
    , m_manager(manager)
    , m_options(options)
    , m_done(std::move(done))
    , m_stream(new ReplyStream(m_options.idleTimeout, this))
{
}

SDSoapTransfer::~SDSoapTransfer()
{
    // A closed stream means finish() already ran and reported, so nothing is left to tell.
    if (m_stream->isClosed())
        return;
    // The manager (our parent) is going away with the transfer still open: the caller still
    // gets its one completion.
    m_stream->abandon();
    Completion completion;
    completion.transportError = SDTransportError::cancelled();
    // Exchanging m_done out here and in finish() makes the callback run at most once.
    if (Done done = std::exchange(m_done, nullptr))
        done(completion);
}

void SDSoapTransfer::start(const QNetworkRequest &request, const std::optional<QByteArray> &body)
{
    if (m_options.way == Way::File) {
        // The temporary file is removed when this unique_ptr, or the Completion that later takes
        // it, is destroyed.
        m_file = std::make_unique<QTemporaryFile>();
        // Not sent at all when the reply would have nowhere to go.
        if (!m_file->open()) {
            Completion completion;
            completion.localProblem =
                QStringLiteral("can't create the reply's temporary file: ") + m_file->errorString();
            m_file.reset();
            // The failure is reported without any request having been sent.
            finish(completion);
            return;
        }
    }

    // Without a body the request must not announce one: a plain POST would get
    // "Content-Length: 0" from Qt.
    QNetworkReply *reply = body ? m_manager->post(request, *body)
                                : m_manager->sendCustomRequest(request, QByteArrayLiteral("POST"));
    ReplyStream::Hooks hooks;
    hooks.chunk = [this](const QByteArray &chunk) { consume(chunk); };
    hooks.ended = [this](ReplyStream::Ending &ending) { onEnded(ending); };
    // Not queued: a cancel completes the transfer inside cancelByUser().
    m_stream->watch(reply, Qt::AutoConnection, std::move(hooks));
}

void SDSoapTransfer::cancelByUser()
{
    m_stream->cancel();
}

void SDSoapTransfer::consume(const QByteArray &chunk)
{
    // Every byte read so far belongs to this 200 reply's body.
    if (m_stream->wireBytes() > m_options.maxBodyBytes) {
        fail(QStringLiteral("the reply is larger than %1 bytes").arg(m_options.maxBodyBytes));
        return;
    }
    if (m_options.way == Way::InMemory) {
        m_buffer.append(chunk);
        return;
    }

    if (m_formatKnown) {
        writeToFile(chunk);
        return;
    }
    m_buffer.append(chunk);
    // The gzip check needs two bytes: a first chunk of one byte waits here for the next.
    if (m_buffer.size() < 2)
        return;
    m_formatKnown = true;
    m_gzip = m_stream->saysGzip() || Gzip::isGzip(m_buffer);
    if (m_gzip)
        m_inflater = std::make_unique<GzipInflater>(m_file.get(), m_options.maxBodyBytes);
    // The buffered bytes are written first so the file keeps the body's order, and the buffer is
    // left empty.
    writeToFile(std::exchange(m_buffer, QByteArray()));
}

void SDSoapTransfer::writeToFile(const QByteArray &bytes)
{
    if (m_inflater) {
        const Result<void> written = m_inflater->write(bytes);
        if (!written.ok())
            fail(QStringLiteral("the reply can't be inflated: ") + written.error().detail);
        return;
    }
    // A short write, such as on a full disk, counts as a failure.
    if (m_file->write(bytes) != bytes.size())
        fail(QStringLiteral("the reply can't be written: ") + m_file->errorString());
}

void SDSoapTransfer::fail(const QString &problem)
{
    // The partial body is dropped so nothing of a failed reply is kept.
    m_buffer.clear();
    m_stream->fail(problem);
}

void SDSoapTransfer::onEnded(ReplyStream::Ending &ending)
{
    Completion completion;
    completion.transportError = std::move(ending.transportError);
    // A body cut short, even after a 200 status, leaves no status behind.
    if (!completion.transportError)
        completion.status = ending.status;
    completion.localProblem = std::move(ending.localProblem);
    // Only a complete body is finalized; otherwise the completion carries just the error, status
    // or problem.
    if (ending.bodyComplete)
        finalizeBody(completion);
    finish(completion);
}

void SDSoapTransfer::finalizeBody(Completion &completion)
{
    if (m_options.way == Way::InMemory) {
        // In memory the gzip decision is made once, on the whole buffer.
        if (m_stream->saysGzip() || Gzip::isGzip(m_buffer)) {
            Result<QByteArray> inflated = Gzip::inflate(m_buffer, m_options.maxBodyBytes);
            if (!inflated.ok()) {
                completion.localProblem =
                    QStringLiteral("the reply can't be inflated: ") + inflated.error().detail;
                return;
            }
            completion.body = std::move(inflated).value();
        } else {
            completion.body = std::exchange(m_buffer, QByteArray());
        }
        return;
    }

    // A body shorter than two bytes never got its format decided.
    if (!m_formatKnown && !m_buffer.isEmpty()) {
        m_formatKnown = true;
        writeToFile(std::exchange(m_buffer, QByteArray()));
    }
    // A problem raised through fail() while streaming wins and keeps the file from being handed
    // out.
    std::optional<QString> problem = m_stream->problem();
    if (!problem && m_inflater) {
        const Result<void> done = m_inflater->finish();
        if (!done.ok())
            problem = QStringLiteral("the reply can't be inflated: ") + done.error().detail;
    }
    // Flushed so that whoever reads the file sees every byte written.
    if (!problem && !m_file->flush())
        problem = QStringLiteral("the reply can't be written: ") + m_file->errorString();
    if (problem) {
        completion.localProblem = problem;
        return;
    }
    // The file moves into the completion; m_file is null afterwards.
    completion.file = std::move(m_file);
}

void SDSoapTransfer::finish(Completion &completion)
{
    // Closing first makes the later destructor, run through deleteLater, see a closed stream and
    // stay silent.
    m_stream->close();
    m_inflater.reset();
    deleteLater();
    // deleteLater only takes effect back in the event loop, so the transfer is still alive while
    // the callback runs.
    if (Done done = std::exchange(m_done, nullptr))
        done(completion);
}

} // namespace velmora
