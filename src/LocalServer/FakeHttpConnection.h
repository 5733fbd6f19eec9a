#pragma once

#include "LocalServer/FakeHttpRequest.h"
#include "LocalServer/FakeReply.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace velmora::test {

// One accepted TCP connection of the fake sync server, speaking HTTP/1.1 by hand so that
// replies can be broken at byte level (FakeReply::Fault).
//
// Requests are read one at a time (keep-alive, no pipelining): after requestReceived the
// connection reads nothing more until respond() or stall() is called for that request. Bodies
// must carry Content-Length; chunked uploads are answered with 501. Lives in the thread of the
// server that made it; owns its socket.
class FakeHttpConnection : public QObject
{
    Q_OBJECT

public:
    FakeHttpConnection(QTcpSocket *socket, int id, QObject *parent);
    ~FakeHttpConnection() override;

    int id() const { return m_id; }
    bool isOpen() const;

    // Sends the reply to the request last reported, applying its fault.
    void respond(const FakeReply &reply);
    // Answers nothing to the request last reported and ignores the connection from now on; the
    // socket stays open until the peer closes it or close() is called.
    void stall();
    // Drops the connection at once.
    void close();

Q_SIGNALS:
    void requestReceived(velmora::test::FakeHttpConnection *connection,
        const velmora::test::FakeHttpRequest &request);
    void closed(velmora::test::FakeHttpConnection *connection);

private:
    void readAvailable();
    void processBuffer();
    void sendError(int status, const QByteArray &text);
    void writeAndMaybeClose(const QByteArray &bytes, bool closeAfter);

    QTcpSocket *m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_awaitingReply = false;
    bool m_stalled = false;
    bool m_closeAfterReply = false;
    bool m_processing = false;
};

} // namespace velmora::test
