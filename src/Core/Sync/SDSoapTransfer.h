#pragma once

#include "Core/Sync/ReplyStream.h"
#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTemporaryFile;

namespace velmora {

class GzipInflater;

// One HTTP exchange of a sync server message: sends the prepared request, takes the reply in
// memory or streams it into a private temporary file, inflating a gzip reply on the way, and
// reports the outcome once. The protocol's decisions (status, JSON, error codes) are the
// request's; this class only tells what happened on the wire.
//
// Time-out: the transfer fails as timed out when no byte moves for the idle time-out; Qt would
// report its own time-out like an abort, so this class keeps the time-out and the user's cancel
// apart itself.
//
// Thread: create it on the thread that owns the manager (its parent); every member and the
// completion run there. It deletes itself after the completion. When the manager dies first,
// the completion still comes, as a cancel, from the destructor.
class SDSoapTransfer : public QObject
{
    Q_OBJECT

public:
    enum class Way { InMemory, File };

    struct Options
    {
        Way way = Way::InMemory;
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // Largest body kept, before and after inflating.
        qint64 maxBodyBytes = 64LL * 1024 * 1024;
    };

    struct Completion
    {
        // No usable HTTP reply: a transport failure, the time-out or the cancel.
        std::optional<Error> transportError;
        // The HTTP status, when a reply came.
        std::optional<int> status;
        // Why a reply's body can't be used (damaged gzip, too large, disk full); for the log.
        std::optional<QString> localProblem;
        // Way::InMemory, status 200: the body, inflated.
        QByteArray body;
        // Way::File, status 200: the body, inflated and flushed; removed when this dies.
        std::unique_ptr<QTemporaryFile> file;

        Completion();
        Completion(Completion &&) noexcept;
        Completion &operator=(Completion &&) noexcept;
        ~Completion();
    };
    using Done = std::function<void(Completion &)>;

    SDSoapTransfer(QNetworkAccessManager *manager, Options options, Done done);
    ~SDSoapTransfer() override;

    // `body` none: the request goes out without a body.
    void start(const QNetworkRequest &request, const std::optional<QByteArray> &body);
    // Ends the transfer now with SDTransportError::cancelled(); nothing when it has ended.
    void cancelByUser();

private:
    void consume(const QByteArray &chunk);
    void writeToFile(const QByteArray &bytes);
    void fail(const QString &problem);
    void onEnded(ReplyStream::Ending &ending);
    void finalizeBody(Completion &completion);
    void finish(Completion &completion);

    QNetworkAccessManager *m_manager; // the parent
    Options m_options;
    Done m_done;
    ReplyStream *m_stream;
    std::unique_ptr<QTemporaryFile> m_file;
    std::unique_ptr<GzipInflater> m_inflater;
    QByteArray m_buffer; // InMemory: the raw body; File: bytes before the format is known
    bool m_formatKnown = false;
    bool m_gzip = false;
};

} // namespace velmora
