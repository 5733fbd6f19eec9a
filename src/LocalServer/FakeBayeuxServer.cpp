/*
 * Implements a Bayeux server over WebSocket, either listening itself or taking sockets another
 * server accepted. Each socket becomes a Peer in m_peers, keyed by the socket, holding its
 * session, client id, subscriptions, queued messages and any held connect. Text frames go through
 * onText, which records every message and routes it through handle() or handshakeReply(), then
 * sends all replies as one array frame. Published messages wait in a peer's queue until a connect
 * is answered, either from publish() itself, the hold timer or the next connect. Peers are dropped
 * when their socket disconnects.
 */
#include "LocalServer/FakeBayeuxServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

namespace velmora::test {

namespace {

// JSON keys shared by the replies built below.
const QString kChannel = QStringLiteral("channel");
const QString kId = QStringLiteral("id");
const QString kClientId = QStringLiteral("clientId");
const QString kSuccessful = QStringLiteral("successful");
const QString kError = QStringLiteral("error");
const QString kSubscription = QStringLiteral("subscription");
const QString kAdvice = QStringLiteral("advice");

} // namespace

FakeBayeuxServer::FakeBayeuxServer(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(
          QStringLiteral("FakeBayeuxServer"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeBayeuxServer::onNewConnection);
}

// Detaching from each socket first keeps a disconnected signal raised during deletion from
// reaching the lambda in onNewConnection, which would touch m_peers and emit signals from a dying
// object.
FakeBayeuxServer::~FakeBayeuxServer()
{
    // Every server-side socket is a child of this object (onNewConnection), so those still open
    // and those closed but not yet deleted go with it; none may call back meanwhile.
    for (QWebSocket *socket : m_peers.keys())
        socket->disconnect(this);
    m_peers.clear();
    // Only direct QWebSocket children are taken, so m_server is not deleted here. Each hold timer
    // is a child of its socket and goes with it.
    const QList<QWebSocket *> sockets = findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly);
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool FakeBayeuxServer::listen()
{
    // Port 0 lets the system pick a free port; serverPort() then reports it.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeBayeuxServer::url(const QString &pathAndQuery) const
{
    return QUrl(
        QStringLiteral("ws://127.0.0.1:%1/%2").arg(m_server->serverPort()).arg(pathAndQuery));
}

void FakeBayeuxServer::handleConnection(QTcpSocket *socket)
{
    // The WebSocket server reads the upgrade request from the socket's buffer and answers it;
    // the upgraded socket then arrives through newConnection like one accepted here.
    m_server->handleConnection(socket);
}

void FakeBayeuxServer::restrictToSessions(
    std::function<bool(const QString &uidSession)> isSessionValid)
{
    m_isSessionValid = std::move(isSessionValid);
}

QString FakeBayeuxServer::channelOf(const QString &uidSession)
{
    // For example "AbC-1" gives "/abc-1". listeningSessions() and the restricted subscribe check
    // both compare against this form.
    return QLatin1Char('/') + uidSession.toLower();
}

void FakeBayeuxServer::refuseSubscriptions(const QString &channel, const QString &error)
{
    // A second refusal of the same channel replaces its error text.
    m_refusedChannels.insert(channel, error);
}

void FakeBayeuxServer::allowSubscriptions(const QString &channel)
{
    m_refusedChannels.remove(channel);
}

void FakeBayeuxServer::refuseHandshakes(
    int count, const QString &error, const QString &reconnectAdvice)
{
    // Handshakes that fail the session check in handshakeReply do not use up this count.
    m_refuseHandshakes = count;
    m_handshakeError = error;
    m_handshakeAdvice = reconnectAdvice;
}

int FakeBayeuxServer::publish(const QString &channel, const QJsonValue &data)
{
    int recipients = 0;
    // Only peers subscribed to `channel` get the message. Each one gets its own id, so with two
    // subscribers and a fresh counter the ids are "srv-1" and "srv-2" and the result is 2.
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        if (!it->subscriptions.contains(channel))
            continue;
        QJsonObject message { { kChannel, channel },
            { kId, QStringLiteral("srv-%1").arg(++m_nextMessage) } };
        if (!data.isUndefined())
            message.insert(QStringLiteral("data"), data);
        it->queue.append(message);
        ++recipients;
        // A held connect is answered at once, carrying this message and anything queued before it.
        // Otherwise the message waits for the peer's next connect.
        if (!it->heldConnectId.isEmpty())
            answerHeldConnect(it.key());
    }
    return recipients;
}

void FakeBayeuxServer::sendRaw(const QString &text)
{
    // Goes to every socket in m_peers, whether or not it has handshaken or subscribed.
    for (QWebSocket *socket : m_peers.keys())
        socket->sendTextMessage(text);
}

void FakeBayeuxServer::dropConnections()
{
    // abort() can emit disconnected at once, and its handler removes the peer from m_peers.
    // Looping over a copy of the keys keeps the loop valid.
    const QList<QWebSocket *> sockets = m_peers.keys();
    for (QWebSocket *socket : sockets)
        socket->abort();
}

QList<QJsonObject> FakeBayeuxServer::received(const QString &channel) const
{
    QList<QJsonObject> result;
    // Keeps every recorded message, including those from unknown clients and connects left
    // unanswered, filtered only by the channel string.
    for (const QJsonObject &message : m_received)
        if (message.value(kChannel).toString() == channel)
            result.append(message);
    return result;
}

QSet<QString> FakeBayeuxServer::listeningSessions() const
{
    QSet<QString> sessions;
    for (const Peer &peer : m_peers) {
        // A connection opened without "uid_session", or not subscribed to its own session's
        // channel, is left out.
        if (!peer.uidSession.isEmpty() && peer.subscriptions.contains(channelOf(peer.uidSession)))
            sessions.insert(peer.uidSession);
    }
    return sessions;
}

void FakeBayeuxServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // The caller owns what nextPendingConnection() hands out: this object, from now on.
        socket->setParent(this);
        Peer peer;
        // Read once, when the socket opens. handshakeReply and the subscribe check use it for the
        // connection's whole life.
        peer.uidSession
            = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("uid_session"));
        // The timer is a child of the socket, so it is deleted with it. When it fires it answers
        // the held connect, which is how the advised hold time runs out.
        peer.holdTimer = new QTimer(socket);
        peer.holdTimer->setSingleShot(true);
        connect(
            peer.holdTimer, &QTimer::timeout, this, [this, socket] { answerHeldConnect(socket); });
        m_peers.insert(socket, peer);
        m_requestUrls.append(socket->requestUrl());
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
        // remove() returns 0 when the destructor already cleared the peer, so the socket is not
        // scheduled for deletion twice and no signal is emitted.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (m_peers.remove(socket) == 0)
                return;
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
        Q_EMIT connectionOpened();
    }
}

void FakeBayeuxServer::onText(QWebSocket *socket, const QString &text)
{
    // Text that is not JSON gives a null document and no messages, so it is dropped without any
    // reply.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QJsonArray messages;
    if (document.isArray())
        messages = document.array();
    else if (document.isObject())
        messages.append(document.object());

    QList<QJsonObject> replies;
    // A frame may batch several messages. Their replies are collected and sent together as one
    // array frame, in order.
    for (const QJsonValue &value : std::as_const(messages)) {
        const QJsonObject message = value.toObject();
        m_received.append(message);
        Q_EMIT messageReceived(message);
        // Also guards handle(), whose m_peers[socket] would otherwise re-create a peer for a
        // closed socket. Replies gathered so far are not sent.
        if (!m_peers.contains(socket))
            return; // a slot dropped the connection
        const QJsonObject reply = handle(socket, message);
        if (!reply.isEmpty())
            replies.append(reply);
    }
    if (!replies.isEmpty())
        sendFrame(socket, replies);
    // Subscriptions are announced after their replies went out, so a test that publishes on
    // this signal publishes to a client that already knows it is subscribed.
    for (const QJsonObject &reply : std::as_const(replies))
        if (reply.value(kChannel).toString() == QLatin1String("/meta/subscribe")
            && reply.value(kSuccessful).toBool())
            Q_EMIT clientSubscribed(reply.value(kSubscription).toString());
}

QJsonObject FakeBayeuxServer::handle(QWebSocket *socket, const QJsonObject &message)
{
    // onText has already checked that the peer exists, so this lookup does not insert one.
    Peer &peer = m_peers[socket];
    const QString channel = message.value(kChannel).toString();
    const QString id = message.value(kId).toString();

    // Only the handshake is accepted without a client id. Every other message must carry the id
    // this socket was last given.
    if (channel == QLatin1String("/meta/handshake"))
        return handshakeReply(socket, message);

    // After /meta/disconnect or a failed session handshake the stored id is empty. Every later
    // message is then unknown until a new handshake succeeds.
    const bool known
        = !peer.clientId.isEmpty() && message.value(kClientId).toString() == peer.clientId;
    if (!known) {
        QJsonObject reply { { kChannel, channel }, { kId, id }, { kSuccessful, false },
            { kError, QStringLiteral("402::Unknown client") },
            { kAdvice, advice(QStringLiteral("handshake")) } };
        // The failed subscription is echoed back so the client can tell which subscribe was
        // refused.
        if (message.contains(kSubscription))
            reply.insert(kSubscription, message.value(kSubscription));
        return reply;
    }

    if (channel == QLatin1String("/meta/connect")) {
        // An empty reply means onText sends nothing for this message. The connect stays recorded
        // in m_received all the same.
        if (!m_answerConnects)
            return {};
        // Only one connect is held per peer: an earlier one is answered, with whatever is queued,
        // before this one is looked at.
        if (!peer.heldConnectId.isEmpty())
            answerHeldConnect(socket);
        const bool immediate
            = message.value(kAdvice).toObject().value(QStringLiteral("timeout")).toInt(-1) == 0;
        if (immediate || !peer.queue.isEmpty()) {
            // The connect reply is sent here, after the queued messages in the same frame.
            // Returning empty keeps onText from sending it a second time.
            QList<QJsonObject> frame = std::exchange(peer.queue, {});
            frame.append(connectReply(id, true));
            sendFrame(socket, frame);
            return {};
        }
        peer.heldConnectId = id;
        peer.holdTimer->start(m_holdMs);
        return {};
    }
    if (channel == QLatin1String("/meta/subscribe")) {
        const QString subscription = message.value(kSubscription).toString();
        QJsonObject reply { { kChannel, channel }, { kId, id }, { kClientId, peer.clientId },
            { kSubscription, subscription } };
        // With sessions restricted, only the peer's own channel is allowed. This check comes
        // before the refused-channel list, so a 403 wins over a configured error.
        if (m_isSessionValid && subscription != channelOf(peer.uidSession)) {
            reply.insert(kSuccessful, false);
            reply.insert(kError, QStringLiteral("403::Not this session's channel"));
            return reply;
        }
        if (m_refusedChannels.contains(subscription)) {
            reply.insert(kSuccessful, false);
            reply.insert(kError, m_refusedChannels.value(subscription));
            return reply;
        }
        // Subscribing twice is harmless, since the set keeps one entry and the reply is still
        // successful.
        peer.subscriptions.insert(subscription);
        reply.insert(kSuccessful, true);
        return reply;
    }
    if (channel == QLatin1String("/meta/unsubscribe")) {
        const QString subscription = message.value(kSubscription).toString();
        peer.subscriptions.remove(subscription);
        return { { kChannel, channel }, { kId, id }, { kClientId, peer.clientId },
            { kSubscription, subscription }, { kSuccessful, true } };
    }
    if (channel == QLatin1String("/meta/disconnect")) {
        const QJsonObject reply { { kChannel, channel }, { kId, id }, { kClientId, peer.clientId },
            { kSuccessful, true } };
        // Clearing the client id makes later messages on this socket answer 402 until a new
        // handshake. The socket stays open and in m_peers.
        peer.clientId.clear();
        peer.subscriptions.clear();
        return reply;
    }
    // Any other channel, such as a client's own publish, is acknowledged as successful. Nothing is
    // delivered to other peers.
    return { { kChannel, channel }, { kId, id }, { kSuccessful, true } };
}

QJsonObject FakeBayeuxServer::handshakeReply(QWebSocket *socket, const QJsonObject &message)
{
    const QString id = message.value(kId).toString();
    Peer &peer = m_peers[socket];
    // A session that is gone stays gone: advising no reconnection stops the client, whose owner
    // opens a new channel once it has a new session.
    if (m_isSessionValid && (peer.uidSession.isEmpty() || !m_isSessionValid(peer.uidSession))) {
        peer.clientId.clear();
        return { { kChannel, QStringLiteral("/meta/handshake") }, { kId, id },
            { kSuccessful, false }, { kError, QStringLiteral("401::Unknown session") },
            { kAdvice, advice(QStringLiteral("none")) } };
    }
    if (m_refuseHandshakes > 0) {
        --m_refuseHandshakes;
        return { { kChannel, QStringLiteral("/meta/handshake") }, { kId, id },
            { kSuccessful, false }, { kError, m_handshakeError },
            { kAdvice, advice(m_handshakeAdvice) } };
    }
    // A successful handshake starts the peer afresh: new id, no subscriptions and an empty queue.
    // Messages queued for the old client id are dropped.
    peer.clientId = QStringLiteral("client-%1").arg(++m_nextClient);
    peer.subscriptions.clear();
    peer.queue.clear();
    return { { kChannel, QStringLiteral("/meta/handshake") }, { kId, id }, { kSuccessful, true },
        { kClientId, peer.clientId }, { QStringLiteral("version"), QStringLiteral("1.0") },
        { QStringLiteral("supportedConnectionTypes"), QJsonArray { QStringLiteral("websocket") } },
        { kAdvice, advice(QStringLiteral("retry")) } };
}

QJsonObject FakeBayeuxServer::connectReply(const QString &id, bool successful) const
{
    return { { kChannel, QStringLiteral("/meta/connect") }, { kId, id },
        { kSuccessful, successful }, { kAdvice, advice(QStringLiteral("retry")) } };
}

void FakeBayeuxServer::answerHeldConnect(QWebSocket *socket)
{
    auto it = m_peers.find(socket);
    // Called from publish, from the hold timer and from a new connect. With no held connect it
    // does nothing, so a late timer or a second call is harmless.
    if (it == m_peers.end() || it->heldConnectId.isEmpty())
        return;
    // Stops the timer so it cannot fire later for a connect that has already been answered.
    it->holdTimer->stop();
    QList<QJsonObject> frame = std::exchange(it->queue, {});
    // Clearing heldConnectId here marks the peer as having no held connect, which publish() and
    // the next connect rely on.
    frame.append(connectReply(std::exchange(it->heldConnectId, QString()), true));
    sendFrame(socket, frame);
}

void FakeBayeuxServer::sendFrame(QWebSocket *socket, const QList<QJsonObject> &messages)
{
    QJsonArray array;
    for (const QJsonObject &message : messages)
        array.append(message);
    // Replies are always sent as a JSON array, even when there is only one message.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QJsonObject FakeBayeuxServer::advice(const QString &reconnect) const
{
    // Interval 0 asks the client to reconnect at once. The timeout tells it how long a connect may
    // be held, which equals the hold timer's interval.
    return { { QStringLiteral("reconnect"), reconnect }, { QStringLiteral("interval"), 0 },
        { QStringLiteral("timeout"), m_holdMs } };
}

} // namespace velmora::test
