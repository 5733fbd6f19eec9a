#pragma once

#include "Core/Sync/ReplyStream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

class GzipInflater;

// One HTTP exchange of a file transfer (an upload, an attachment or a photo download): sends the
// request with its body, streamed when it is a multipart of files, and takes the body of a 200
// reply either into a sink device chunk by chunk or into memory under a cap. A reply saying
// "Content-Encoding: gzip" is inflated on the way; the size check against "Content-Length" is the
// caller's, on wireBytes (the bytes as they came over the wire). It only tells what happened on
// the wire; which outcome code that is stays the caller's decision.
//
// Time-out: the exchange fails as timed out when no byte moves for the idle time-out; the
// time-out and abort() are kept apart from every other failure.
//
// Thread: create it on the thread that owns the manager; every member and the completion run
// there. The completion comes once, never inside start(); the exchange deletes itself after it.
// Destroyed earlier (its parent goes), it aborts the request and calls nothing.
class FileTransferExchange : public QObject
{
    Q_OBJECT

public:
    // What happened on the wire (abort() is the stream's cancel), with the body as taken here.
    // localProblem also tells why the body of a 200 reply can't be used: the sink write failed,
    // the gzip is damaged, or it is too large.
    struct Outcome : ReplyStream::Ending
    {
        // Body bytes of the reply as received over the wire, before inflating.
        qint64 wireBytes = 0;
        // The body of a 200 reply, inflated, when no sink was given.
        QByteArray body;

        // The first value of a header (names compared without regard to case).
        std::optional<QByteArray> header(QByteArrayView name) const;
    };
    using Done = std::function<void(Outcome &outcome)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;

    FileTransferExchange(
        QNetworkAccessManager *manager, std::chrono::milliseconds idleTimeout, QObject *parent);
    ~FileTransferExchange() override;

    // The body of a 200 reply goes into `sink` (open for writing, not owned, alive until the
    // completion). Without one it is kept in memory, up to `maxInMemoryBytes`.
    void setSink(QIODevice *sink) { m_sink = sink; }
    void setMaxInMemoryBytes(qint64 bytes) { m_maxInMemory = bytes; }
    // Called as the reply's bytes arrive; total is -1 when the reply announces no length.
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    void start(const QNetworkRequest &request, const QByteArray &body, Done done);
    // Takes `body`; its devices are read as the request goes out.
    void start(const QNetworkRequest &request, QHttpMultiPart *body, Done done);
    // Ends the exchange now with SDTransportError::cancelled(); nothing when it has ended.
    void abort();

private:
    void watch(QNetworkReply *reply, Done done);
    void onBodyKept();
    void consume(const QByteArray &chunk);
    void fail(const QString &problem);
    void onEnded(ReplyStream::Ending &ending);
    void finalizeBody(Outcome &outcome);
    void finish(Outcome &outcome);

    QNetworkAccessManager *m_manager;
    ReplyStream *m_stream;
    Done m_done;
    Progress m_progress;
    QIODevice *m_sink = nullptr;
    qint64 m_maxInMemory = 4LL * 1024 * 1024;
    std::unique_ptr<GzipInflater> m_inflater;
    QByteArray m_buffer;
    bool m_gzip = false;
};

} // namespace velmora
