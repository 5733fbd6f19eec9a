#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace velmora::test {

// A Bayeux server over plain WebSocket, speaking the subset the real-time client uses:
// handshake, connect, subscribe, unsubscribe, disconnect, and delivery of messages published on
// a channel. It listens on 127.0.0.1 (a free port) by itself, or takes connections that another
// server accepted (handleConnection: the sync server hands over its "websync.ashx" requests).
//
// Connects are held like a long poll: a connect asking for an immediate answer (advice timeout
// 0, as the first one after a handshake does) is answered at once; any other is held until a
// message is published for that client (answered in one frame: the messages, then the connect
// reply) or until the hold time advised in the handshake runs out. Messages published while no
// connect is held wait for the client's next connect.
//
// Each socket is one client: its client id and subscriptions are forgotten when it closes.
//
// Open by default: any client may subscribe to any channel. restrictToSessions() closes it, as
// the sync server needs it: a connection belongs to the session named by the "uid_session" of
// the address it was opened with, its handshake succeeds only while that session is valid, and
// it may subscribe only to that session's channel ("/" + the id in lower case), so nobody hears
// another session's changes.
//
// Lives on the test's thread; everything is driven by its event loop.
class FakeBayeuxServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeBayeuxServer(QObject *parent = nullptr);
    ~FakeBayeuxServer() override;

    [[nodiscard]] bool listen();
    // "ws://127.0.0.1:<port>/" followed by `pathAndQuery`.
    QUrl url(const QString &pathAndQuery = QString()) const;
    // Takes a connection accepted elsewhere whose WebSocket upgrade request has not been read
    // yet (peeked at most), and owns it from now on.
    void handleConnection(QTcpSocket *socket);
    // See the class comment; `isSessionValid` is asked at every handshake.
    void restrictToSessions(std::function<bool(const QString &uidSession)> isSessionValid);
    // The channel of a session: "/" + the id in lower case.
    static QString channelOf(const QString &uidSession);

    // The hold advised in handshakes (milliseconds); 30 s unless set.
    void setHoldMs(int ms) { m_holdMs = ms; }
    // false: connects are recorded but never answered, as by a server that went silent.
    void setAnswerConnects(bool answer) { m_answerConnects = answer; }
    // Refuses subscriptions to `channel` with successful:false and `error` until allowed again.
    void refuseSubscriptions(const QString &channel, const QString &error);
    void allowSubscriptions(const QString &channel);
    // Refuses the next `count` handshakes with `error` and the given reconnect advice
    // ("retry", "handshake" or "none").
    void refuseHandshakes(int count, const QString &error,
        const QString &reconnectAdvice = QStringLiteral("handshake"));

    // Publishes `data` on `channel` to every client subscribed to it; QJsonValue::Undefined sends
    // a message without "data". Returns the number of clients it goes to.
    int publish(const QString &channel, const QJsonValue &data);
    // Sends `text` as it stands to every open socket (for unreadable frames).
    void sendRaw(const QString &text);
    // Cuts every open socket without a close handshake.
    void dropConnections();

    // Every message clients sent, in order, optionally only those on one channel.
    QList<QJsonObject> received() const { return m_received; }
    QList<QJsonObject> received(const QString &channel) const;
    // The address each WebSocket was opened with.
    QList<QUrl> requestUrls() const { return m_requestUrls; }
    int openConnections() const { return static_cast<int>(m_peers.size()); }
    // The "uid_session" of every connection subscribed to its session's channel.
    QSet<QString> listeningSessions() const;

Q_SIGNALS:
    void messageReceived(const QJsonObject &message);
    void clientSubscribed(const QString &channel);
    void connectionOpened();
    void connectionClosed();

private:
    struct Peer
    {
        QString uidSession; // the "uid_session" of the address the socket was opened with
        QString clientId;
        QSet<QString> subscriptions;
        QList<QJsonObject> queue;
        QString heldConnectId;
        QTimer *holdTimer = nullptr; // child of the socket
    };

    void onNewConnection();
    void onText(QWebSocket *socket, const QString &text);
    QJsonObject handle(QWebSocket *socket, const QJsonObject &message);
    QJsonObject handshakeReply(QWebSocket *socket, const QJsonObject &message);
    QJsonObject connectReply(const QString &id, bool successful) const;
    void answerHeldConnect(QWebSocket *socket);
    void sendFrame(QWebSocket *socket, const QList<QJsonObject> &messages);
    QJsonObject advice(const QString &reconnect) const;

    QWebSocketServer *m_server = nullptr;
    std::function<bool(const QString &)> m_isSessionValid;
    QHash<QWebSocket *, Peer> m_peers;
    QHash<QString, QString> m_refusedChannels;
    int m_refuseHandshakes = 0;
    QString m_handshakeError;
    QString m_handshakeAdvice;
    int m_holdMs = 30000;
    bool m_answerConnects = true;
    int m_nextClient = 0;
    int m_nextMessage = 0;
    QList<QJsonObject> m_received;
    QList<QUrl> m_requestUrls;
};

} // namespace velmora::test
