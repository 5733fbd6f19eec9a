#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;
class QTimer;

namespace velmora {

// Reads one QNetworkReply for an exchange with the server: hands the body of a 200 reply on
// chunk by chunk (another status's body is read and dropped), and tells once, at the end, what
// happened on the wire. What becomes of the body is the owner's.
//
// Time-out: the reply is aborted as timed out when no byte moves for the idle time-out. Qt
// reports that, cancel() and a transport failure alike as an abort, so this class keeps them
// apart itself.
//
// Thread: create it on the thread that owns the reply; every member and hook run there. Hooks
// run only between watch() and close(). Destroyed earlier, it aborts the reply and calls nothing.
class ReplyStream : public QObject
{
    Q_OBJECT

public:
    struct Ending
    {
        // No usable reply: a transport failure, the time-out, cancel(), or a body cut short (then
        // `status` may still hold the status that came before the cut).
        std::optional<Error> transportError;
        // The HTTP status, when a reply came.
        std::optional<int> status;
        // The reply's headers, when it came (neither timed out nor cancelled).
        QList<QPair<QByteArray, QByteArray>> headers;
        // What fail() was told.
        std::optional<QString> localProblem;
        // A 200 reply whose body came whole and was all taken: the owner can finish the body.
        bool bodyComplete = false;
    };

    struct Hooks
    {
        // Once, when the reply shows status 200, before the first chunk of its body.
        std::function<void()> bodyKept;
        // Each chunk of a 200 reply's body, until fail().
        std::function<void(const QByteArray &chunk)> chunk;
        // As a 200 reply's bytes arrive, until fail(); total is -1 when no length is announced.
        std::function<void(qint64 received, qint64 total)> progress;
        // Once, when the reply has ended (also timed out or cancelled); the owner calls close().
        std::function<void(Ending &ending)> ended;
    };

    ReplyStream(std::chrono::milliseconds idleTimeout, QObject *parent);
    ~ReplyStream() override;

    // Takes over `reply` (deleted after close()). `endedConnection` is how the reply's end reaches
    // `hooks.ended`: queued, it never comes inside the caller's own call.
    void watch(QNetworkReply *reply, Qt::ConnectionType endedConnection, Hooks hooks);
    // The reply says "Content-Encoding: gzip".
    bool saysGzip() const;
    // Bytes read from the reply so far, of any status, as they came over the wire.
    qint64 wireBytes() const { return m_wireBytes; }
    const std::optional<QString> &problem() const { return m_problem; }
    bool isClosed() const { return m_closed; }

    // The body can't be used: no more chunks are handed on and the download stops.
    void fail(const QString &problem);
    // Ends the reply now as cancelled; nothing when it has ended.
    void cancel();
    // Nothing more is reported; the reply is let go.
    void close();
    // As close(), aborting the reply first when it still runs (its owner is going away).
    void abandon();

private:
    void onReadyRead();
    void onFinished();
    void onTimeout();
    // The reply announced a length and fewer bytes came.
    bool bodyCutShort() const;

    QTimer *m_timer;
    QPointer<QNetworkReply> m_reply;
    Hooks m_hooks;
    qint64 m_wireBytes = 0;
    bool m_statusChecked = false;
    bool m_keepBody = false;
    std::optional<QString> m_problem;
    bool m_timedOut = false;
    bool m_cancelled = false;
    bool m_closed = false;
};

} // namespace velmora
