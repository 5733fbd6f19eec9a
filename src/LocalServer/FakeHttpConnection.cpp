/*
 * Parses HTTP/1.1 requests from an accepted socket and writes replies byte by byte, so replies can
 * be malformed on purpose. Bytes accumulate in m_buffer and processBuffer cuts one request at a
 * time. It then raises requestReceived and parses nothing more until respond() or stall() clears
 * m_awaitingReply. respond() builds the status line, headers and body, then applies the reply's
 * fault by truncating, closing or mis-announcing the length. Once a reply is sent, a request that
 * was already buffered is parsed from the event loop. Errors found while parsing get a plain-text
 * reply and close the connection.
 */
#include "LocalServer/FakeHttpConnection.h"

#include "Core/Network/Gzip.h"

#include <QTcpSocket>

namespace velmora::test {

namespace {

// A buffer larger than this without the blank line that ends the headers is answered with 431 and
// closed.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // A status not listed still gets a syntactically valid status line with this generic
        // phrase.
        return "Status";
    }
}

} // namespace

FakeHttpConnection::FakeHttpConnection(QTcpSocket *socket, int id, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_id(id)
{
    // Reparenting makes the socket die with this object, and the destructor relies on that.
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &FakeHttpConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { Q_EMIT closed(this); });
    // The server peeks at a request's first line before handing the socket over, so bytes may
    // wait unread already; queued, because the server connects to this object's signals after
    // making it.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &FakeHttpConnection::readAvailable, Qt::QueuedConnection);
}

FakeHttpConnection::~FakeHttpConnection()
{
    // Abort, not disconnect: a stalled client must see the connection end, not hang on.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool FakeHttpConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void FakeHttpConnection::readAvailable()
{
    const QByteArray bytes = m_socket->readAll();
    // Stalled connections still drain the socket, so its read buffer cannot grow, but the bytes
    // are thrown away.
    if (m_stalled)
        return;
    m_buffer += bytes;
    processBuffer();
}

void FakeHttpConnection::processBuffer()
{
    // respond() may run inside requestReceived, that is inside this loop; the loop then goes on.
    if (m_processing)
        return;
    m_processing = true;
    // Runs until a request is handed out and awaits a reply, the connection stalls or closes, or
    // the buffer holds no complete request.
    while (!m_awaitingReply && !m_stalled && isOpen()) {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                sendError(431, "request headers too large");
            break;
        }
        // Lines are split on '\n' and trimmed, which also removes the '\r' of each CRLF.
        const QList<QByteArray> lines = m_buffer.first(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        // For example "GET /sync HTTP/1.1" splits into exactly three parts. A target containing a
        // space, or another protocol, gets 400.
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            sendError(400, "malformed request line");
            break;
        }
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 contentLength = 0;
        bool chunked = false;
        // HTTP/1.1 defaults to keep-alive and HTTP/1.0 to close. Any Connection value other than
        // "close" turns keep-alive on.
        bool keepAlive = requestLine[2] == "HTTP/1.1";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            QByteArray name = line.first(colon).trimmed();
            QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                chunked = value.toLower().contains("chunked");
            else if (name.compare("Connection", Qt::CaseInsensitive) == 0)
                keepAlive = value.toLower() != "close";
            headers.append({ std::move(name), std::move(value) });
        }
        if (chunked) {
            sendError(501, "chunked request bodies are not supported");
            break;
        }
        const qsizetype bodyStart = headerEnd + 4;
        // With headerEnd 100 and Content-Length 10, the body starts at 104 and the request is
        // complete only once the buffer holds 114 bytes. Those 114 bytes are then removed.
        if (m_buffer.size() - bodyStart < contentLength)
            break; // wait for the rest of the body
        QByteArray body = m_buffer.mid(bodyStart, contentLength);
        m_buffer.remove(0, bodyStart + contentLength);

        // Set before the signal, so a respond() made inside the slot finds the request pending,
        // and the loop stops when no reply comes synchronously.
        m_awaitingReply = true;
        m_closeAfterReply = !keepAlive;
        Q_EMIT requestReceived(this,
            FakeHttpRequest::decode(
                m_id, requestLine[0], requestLine[1], std::move(headers), std::move(body)));
    }
    m_processing = false;
}

void FakeHttpConnection::respond(const FakeReply &reply)
{
    // A second reply to the same request, a reply after stall(), or one to a closed socket is
    // ignored.
    if (!m_awaitingReply || !isOpen())
        return;
    m_awaitingReply = false;

    using Fault = FakeReply::Fault;
    if (reply.fault == Fault::Stall) {
        stall();
        return;
    }
    if (reply.fault == Fault::CloseWithoutReply) {
        m_socket->disconnectFromHost();
        return;
    }

    QByteArray body = reply.body;
    QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
    if (reply.gzip) {
        auto compressed = Gzip::compress(body);
        Q_ASSERT(compressed.ok());
        body = *compressed;
        headers.append({ QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip") });
    }
    // WrongContentLength announces declaredLength while sending the real body. Otherwise the
    // length is that of the body as sent, compressed if gzip is on.
    const qint64 announced
        = reply.fault == Fault::WrongContentLength ? reply.declaredLength : body.size();
    // Every fault closes the connection after writing, so the client cannot reuse a broken
    // exchange.
    const bool closeAfter = m_closeAfterReply || reply.fault != Fault::None;

    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    bytes += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    bytes += "\r\n";
    // CloseMidBody sends half the body, for example 5 of 10 bytes, under a Content-Length
    // announcing all 10.
    bytes += reply.fault == Fault::CloseMidBody ? body.first(body.size() / 2) : body;
    writeAndMaybeClose(bytes, closeAfter);

    if (!closeAfter && !m_buffer.isEmpty()) {
        // A request that arrived meanwhile is handled from the event loop, after this reply.
        QMetaObject::invokeMethod(this, &FakeHttpConnection::processBuffer, Qt::QueuedConnection);
    }
}

void FakeHttpConnection::stall()
{
    // Clearing m_awaitingReply makes a later respond() for this request do nothing. With m_stalled
    // set, nothing further is read into the buffer.
    m_awaitingReply = false;
    m_stalled = true;
    m_buffer.clear();
}

void FakeHttpConnection::close()
{
    m_socket->abort();
}

void FakeHttpConnection::sendError(int status, const QByteArray &text)
{
    // Discarding the buffer means nothing more is parsed. The loop stops anyway, since the socket
    // is closing.
    m_buffer.clear();
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
        + "\r\nConnection: close\r\n\r\n" + text;
    writeAndMaybeClose(bytes, true);
}

void FakeHttpConnection::writeAndMaybeClose(const QByteArray &bytes, bool closeAfter)
{
    m_socket->write(bytes);
    if (closeAfter)
        m_socket->disconnectFromHost(); // sends what is buffered, then closes
}

} // namespace velmora::test
