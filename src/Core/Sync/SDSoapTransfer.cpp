#include "Core/Sync/SDSoapTransfer.h"

#include "Core/Network/Gzip.h"
#include "Core/Network/GzipInflater.h"
#include "Core/Sync/SDTransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QTimer>

namespace velmora {

namespace {

constexpr qint64 kChunkBytes = 256 * 1024;

} // namespace

SDSoapTransfer::Completion::Completion() = default;
SDSoapTransfer::Completion::Completion(Completion &&) noexcept = default;
SDSoapTransfer::Completion &SDSoapTransfer::Completion::operator=(Completion &&) noexcept = default;
SDSoapTransfer::Completion::~Completion() = default;

SDSoapTransfer::SDSoapTransfer(QNetworkAccessManager *manager, Options options, Done done)
    : QObject(manager)
    , m_manager(manager)
    , m_options(options)
    , m_done(std::move(done))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_options.idleTimeout);
    connect(m_timer, &QTimer::timeout, this, &SDSoapTransfer::onTimeout);
}

SDSoapTransfer::~SDSoapTransfer()
{
    if (m_finished)
        return;
    // The manager (our parent) is going away with the transfer still open: the caller still
    // gets its one completion.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    Completion completion;
    completion.transportError = SDTransportError::cancelled();
    m_finished = true;
    if (Done done = std::exchange(m_done, nullptr))
        done(completion);
}

void SDSoapTransfer::start(const QNetworkRequest &request, const std::optional<QByteArray> &body)
{
    if (m_options.way == Way::File) {
        m_file = std::make_unique<QTemporaryFile>();
        // Not sent at all when the reply would have nowhere to go.
        if (!m_file->open()) {
            Completion completion;
            completion.localProblem =
                QStringLiteral("can't create the reply's temporary file: ") + m_file->errorString();
            m_file.reset();
            finish(completion);
            return;
        }
    }

    // Without a body the request must not announce one: a plain POST would get
    // "Content-Length: 0" from Qt.
    m_reply = body ? m_manager->post(request, *body)
                   : m_manager->sendCustomRequest(request, QByteArrayLiteral("POST"));
    connect(m_reply, &QNetworkReply::readyRead, this, &SDSoapTransfer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &SDSoapTransfer::onFinished);
    connect(m_reply, &QNetworkReply::uploadProgress, m_timer, [this] { m_timer->start(); });
    connect(m_reply, &QNetworkReply::downloadProgress, m_timer, [this] { m_timer->start(); });
    m_timer->start();
}

void SDSoapTransfer::cancelByUser()
{
    if (m_finished)
        return;
    m_userCancelled = true;
    if (m_reply)
        m_reply->abort(); // finished() follows at once
}

void SDSoapTransfer::onTimeout()
{
    if (m_finished || !m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void SDSoapTransfer::onReadyRead()
{
    if (m_finished || !m_reply)
        return;
    m_timer->start();
    if (!m_statusChecked) {
        m_statusChecked = true;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only the body of a 200 reply is kept; another status never reaches the parser.
        m_keepBody = status.isValid() && status.toInt() == 200;
    }
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(kChunkBytes);
        if (chunk.isEmpty())
            break;
        if (m_keepBody && !m_problem)
            consume(chunk);
    }
}

void SDSoapTransfer::consume(const QByteArray &chunk)
{
    m_rawBytes += chunk.size();
    if (m_rawBytes > m_options.maxBodyBytes) {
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
    if (m_buffer.size() < 2)
        return;
    m_formatKnown = true;
    m_gzip = replySaysGzip() || Gzip::isGzip(m_buffer);
    if (m_gzip)
        m_inflater = std::make_unique<GzipInflater>(m_file.get(), m_options.maxBodyBytes);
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
    if (m_file->write(bytes) != bytes.size())
        fail(QStringLiteral("the reply can't be written: ") + m_file->errorString());
}

void SDSoapTransfer::fail(const QString &problem)
{
    m_problem = problem;
    m_buffer.clear();
    // Stop the download: nothing more of it can be used.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

bool SDSoapTransfer::replySaysGzip() const
{
    return m_reply
        && m_reply->rawHeader(QByteArrayLiteral("Content-Encoding")).toLower().contains("gzip");
}

void SDSoapTransfer::onFinished()
{
    if (m_finished)
        return;
    m_timer->stop();
    Completion completion;
    if (m_userCancelled) {
        completion.transportError = SDTransportError::cancelled();
    } else if (m_timedOut) {
        completion.transportError = SDTransportError::timedOut();
    } else {
        onReadyRead(); // whatever arrived with the end of the reply
        const QNetworkReply::NetworkError error = m_reply->error();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            completion.status = status.toInt();
        if (m_problem) {
            completion.localProblem = m_problem;
        } else if (error != QNetworkReply::NoError
                   && !(SDTransportError::isHttpStatusError(error) && status.isValid())) {
            // Includes a body cut short by a closed connection, even after a 200 status.
            completion.status.reset();
            completion.transportError =
                SDTransportError::fromNetworkError(error, m_reply->errorString());
        } else if (completion.status == 200) {
            finalizeBody(completion);
        }
    }
    finish(completion);
}

void SDSoapTransfer::finalizeBody(Completion &completion)
{
    if (m_options.way == Way::InMemory) {
        if (replySaysGzip() || Gzip::isGzip(m_buffer)) {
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
    if (!m_problem && m_inflater) {
        const Result<void> done = m_inflater->finish();
        if (!done.ok())
            m_problem = QStringLiteral("the reply can't be inflated: ") + done.error().detail;
    }
    if (!m_problem && !m_file->flush())
        m_problem = QStringLiteral("the reply can't be written: ") + m_file->errorString();
    if (m_problem) {
        completion.localProblem = m_problem;
        return;
    }
    completion.file = std::move(m_file);
}

void SDSoapTransfer::finish(Completion &completion)
{
    m_finished = true;
    m_timer->stop();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
    m_inflater.reset();
    deleteLater();
    if (Done done = std::exchange(m_done, nullptr))
        done(completion);
}

} // namespace velmora
