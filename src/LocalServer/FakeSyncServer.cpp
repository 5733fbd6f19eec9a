#include "LocalServer/FakeSyncServer.h"

#include "LocalServer/FakeBayeuxServer.h"
#include "LocalServer/FakeHttpConnection.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmora::test {

namespace {

// Enough for the request line of anything this server serves; a longer line goes to the HTTP
// side, which refuses it.
constexpr qint64 kMaxRequestLineBytes = 8 * 1024;
// A larger document is announced as a sync request: the client then fetches the changes in one
// streamed reply instead of one WebSocket frame held whole in memory on both sides.
constexpr qsizetype kMaxRealTimeDocumentBytes = 1024 * 1024;

// "GET /websync.ashx?uid_session=… HTTP/1.1", under any folder.
bool isRealTimeRequest(const QByteArray &requestLine)
{
    const QList<QByteArray> parts = requestLine.trimmed().split(' ');
    if (parts.size() != 3 || parts[0] != "GET")
        return false;
    const QString path = QUrl(QString::fromLatin1(parts[1])).path();
    return path.section(QLatin1Char('/'), -1) == QLatin1String("websync.ashx");
}

} // namespace

FakeSyncServer::FakeSyncServer(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_listener(new QTcpServer(this))
    , m_realTime(new FakeBayeuxServer(this))
{
    connect(m_listener, &QTcpServer::newConnection, this, &FakeSyncServer::acceptPending);
    m_realTime->restrictToSessions(
        [this](const QString &uidSession) { return m_store.isSessionValid(uidSession); });
}

FakeSyncServer::~FakeSyncServer()
{
    dropConnections();
}

bool FakeSyncServer::listen(quint16 port)
{
    return listen(QHostAddress(QHostAddress::LocalHost), port);
}

bool FakeSyncServer::listen(const QHostAddress &address, quint16 port)
{
    // isLoopback() is false for the wildcard addresses (Any, AnyIPv4, AnyIPv6).
    if (!address.isLoopback())
        return false;
    if (!m_listener->listen(address, port))
        return false;
    m_address = address;
    m_port = m_listener->serverPort();
    return true;
}

QUrl FakeSyncServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://%1/").arg(host()));
}

QString FakeSyncServer::host() const
{
    const QString address = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + m_address.toString() + QLatin1Char(']')
        : m_address.toString();
    return QStringLiteral("%1:%2").arg(address).arg(m_port);
}

QUrl FakeSyncServer::actionUrl(const QString &action) const
{
    return QUrl(baseUrl().toString() + QStringLiteral("ver2/api.ashx?action=") + action);
}

void FakeSyncServer::enqueue(const QString &action, const FakeReply &reply)
{
    m_queued[action].enqueue(reply);
}

void FakeSyncServer::setDefaultReply(const QString &action, const FakeReply &reply)
{
    m_defaults.insert(action, reply);
}

void FakeSyncServer::clearDefaultReply(const QString &action)
{
    m_defaults.remove(action);
}

int FakeSyncServer::queuedReplies(const QString &action) const
{
    return int(m_queued.value(action).size());
}

int FakeSyncServer::heldCount() const
{
    return int(m_held.size());
}

void FakeSyncServer::releaseHeld()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &h : held) {
        if (h.connection)
            h.connection->respond(h.reply);
    }
}

void FakeSyncServer::refuseConnections()
{
    m_listener->close();
    dropConnections();
}

bool FakeSyncServer::acceptConnections()
{
    return m_listener->isListening() || m_listener->listen(m_address, m_port);
}

void FakeSyncServer::dropConnections()
{
    // Copies: closing a connection removes it from its list at once.
    const QList<QPointer<FakeHttpConnection>> connections = m_connections;
    for (const QPointer<FakeHttpConnection> &connection : connections) {
        if (connection)
            connection->close();
    }
    const QList<QPointer<QTcpSocket>> unrouted = m_unrouted;
    for (const QPointer<QTcpSocket> &socket : unrouted) {
        if (socket)
            socket->abort();
    }
    m_realTime->dropConnections();
}

void FakeSyncServer::publishChanges()
{
    const QList<FakeSyncStore::RealTimeNotice> notices
        = m_store.takeRealTimeNotices(m_realTime->listeningSessions());
    for (const FakeSyncStore::RealTimeNotice &notice : notices) {
        // The data is a JSON string holding the document's text, as the client reads it.
        QJsonValue data = QJsonValue::Undefined;
        if (notice.document) {
            const QByteArray text = QJsonDocument(*notice.document).toJson(QJsonDocument::Compact);
            if (text.size() <= kMaxRealTimeDocumentBytes)
                data = QString::fromUtf8(text);
        }
        m_realTime->publish(FakeBayeuxServer::channelOf(notice.uidSession), data);
    }
}

QList<FakeHttpRequest> FakeSyncServer::requests(const QString &action) const
{
    QList<FakeHttpRequest> matching;
    for (const FakeHttpRequest &r : m_requests) {
        if (r.action == action)
            matching.append(r);
    }
    return matching;
}

FakeHttpRequest FakeSyncServer::lastRequest(const QString &action) const
{
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (it->action == action)
            return *it;
    }
    return {};
}

int FakeSyncServer::requestCount(const QString &action) const
{
    return int(requests(action).size());
}

QStringList FakeSyncServer::actions() const
{
    QStringList list;
    for (const FakeHttpRequest &r : m_requests)
        list.append(r.action);
    return list;
}

void FakeSyncServer::clearRecords()
{
    m_requests.clear();
    m_unscripted.clear();
    m_protocolErrors.clear();
}

void FakeSyncServer::acceptPending()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        const int id = ++m_connectionsAccepted;
        socket->setParent(this);
        m_unrouted.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, id] { route(socket, id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_unrouted.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void FakeSyncServer::route(QTcpSocket *socket, int id)
{
    // Peeked, not read: whoever takes the socket reads the request whole.
    const QByteArray head = socket->peek(kMaxRequestLineBytes);
    const qsizetype lineEnd = head.indexOf('\n');
    if (lineEnd < 0 && head.size() < kMaxRequestLineBytes)
        return; // the rest of the request line is on its way
    m_unrouted.removeAll(socket);
    socket->disconnect(this);
    if (lineEnd >= 0 && isRealTimeRequest(head.first(lineEnd))) {
        // The WebSocket server owns it from now on.
        socket->setParent(nullptr);
        m_realTime->handleConnection(socket);
        return;
    }
    serveHttp(socket, id);
}

void FakeSyncServer::serveHttp(QTcpSocket *socket, int id)
{
    auto *connection = new FakeHttpConnection(socket, id, this);
    m_connections.append(connection);
    connect(connection, &FakeHttpConnection::requestReceived, this, &FakeSyncServer::handle);
    connect(connection, &FakeHttpConnection::closed, this, [this](FakeHttpConnection *c) {
        m_connections.removeAll(c);
        c->deleteLater();
    });
}

void FakeSyncServer::handle(FakeHttpConnection *connection, const FakeHttpRequest &request)
{
    m_requests.append(request);
    QStringList errors;
    FakeReply reply = replyFor(request, errors);
    publishChanges();
    for (const QString &e : std::as_const(errors))
        qWarning("fake sync server: %s", qPrintable(e));
    m_protocolErrors += errors;

    // The signal comes before the answer, so a test that waits for it sees the request while
    // the client still waits (a stall, a held reply).
    const QPointer<FakeHttpConnection> guard(connection);
    Q_EMIT requestReceived(request.action);
    if (!guard)
        return;
    if (reply.held) {
        reply.held = false;
        m_held.append({ guard, reply });
        Q_EMIT requestHeld(request.action);
        return;
    }
    connection->respond(reply);
}

FakeReply FakeSyncServer::replyFor(const FakeHttpRequest &request, QStringList &errors)
{
    FakeSyncStore::checkRequest(request, errors);

    FakeReply reply;
    bool scripted = false;
    if (auto queue = m_queued.find(request.action); queue != m_queued.end() && !queue->isEmpty()) {
        reply = queue->dequeue();
        scripted = true;
    } else if (const auto d = m_defaults.constFind(request.action); d != m_defaults.constEnd()) {
        reply = *d;
        scripted = true;
    }
    // A scripted reply stands for a request the model never saw: the store stays as it was.
    if (scripted && !reply.fromStore)
        return reply;
    if (m_mode == Mode::Scripted && !scripted) {
        m_unscripted.append(request.action);
        return FakeReply::httpStatus(500, "no reply scripted for " + request.action.toUtf8());
    }

    FakeReply answer = m_store.handle(request, errors);
    answer.gzip = answer.gzip || m_gzipStoreReplies || reply.gzip;
    answer.held = reply.held;
    if (reply.fault != FakeReply::Fault::None) {
        answer.fault = reply.fault;
        answer.declaredLength = reply.declaredLength;
    }
    return answer;
}

} // namespace velmora::test
