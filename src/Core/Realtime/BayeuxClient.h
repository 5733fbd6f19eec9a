#pragma once

#include "Core/Realtime/BayeuxMessage.h"
#include "Core/Utils/Result.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

class QTimer;
class QWebSocket;

namespace velmora {

// How long the client waits. Tests shrink them; the defaults suit the real server.
struct BayeuxTimings
{
    // Delay before the first retry after a failure; each further failure in a row doubles it, up
    // to maxRetryDelay. A server-advised interval, when longer, is waited instead. A connection
    // is how the program learns that a server that was away answers again (what waited for it
    // goes then), so the retries stay within seconds of each other however long it was away; a
    // refused connection costs the server nothing.
    std::chrono::milliseconds firstRetryDelay { 1000 };
    std::chrono::milliseconds maxRetryDelay { 10000 };
    // Limit for each step of connecting: opening the socket, the handshake reply, the first
    // connect reply. Also the wait for the server to confirm a subscription.
    std::chrono::milliseconds connectTimeout { 15000 };
    // How long past the server's advised hold a connect reply may be late before the
    // connection counts as dead (a half-open socket otherwise goes unnoticed).
    std::chrono::milliseconds replyGrace { 10000 };
};

// A Bayeux publish/subscribe client over one WebSocket, for the server's real-time channel.
//
// Create it for an endpoint, subscribe to channels, connect. Once connected the client keeps the
// connection: after any failure (refused handshake, dropped socket, silent server, unreadable
// frame) it retries by itself with a growing delay, handshakes anew and subscribes again to every
// channel, until disconnectFromServer() is called, the client is destroyed, or the server advises
// not to reconnect.
//
// Endpoints: "wss://…" (an "https://…" address is taken as its "wss://" form); "ws://" and
// "http://" only to a loopback host. TLS errors fail the connection; they are never ignored.
// Query values of the endpoint and channel names are treated as secrets (they carry the session
// id): logs and the failure texts of the signals show them as "***".
//
// Thread: lives on the thread that creates it (the GUI thread in the app); call it only there.
// Signals are emitted on that thread. A slot may call any member, but must not delete the
// client directly (use deleteLater()).
class BayeuxClient : public QObject
{
    Q_OBJECT

public:
    explicit BayeuxClient(
        const QUrl &endpoint, BayeuxTimings timings = BayeuxTimings(), QObject *parent = nullptr);
    ~BayeuxClient() override;

    // The WebSocket address for `endpoint`, or why it is refused.
    static Result<QUrl> webSocketUrl(const QUrl &endpoint);

    // Starts connecting; nothing happens when the client is already running. Fails only when the
    // endpoint is refused; every later failure is reported through the signals.
    Result<void> connectToServer();
    // Says goodbye to the server and stops retrying. disconnected() follows when the client was
    // running. Subscriptions are kept for a later connectToServer().
    void disconnectFromServer();

    // Adds a channel ("/name", not "/meta/…") to the subscriptions, sent at once when connected
    // and again after every reconnection. Subscribing twice to a channel is one subscription.
    Result<void> subscribe(const QString &channel);
    void unsubscribe(const QString &channel);

    bool isRunning() const;
    bool isConnected() const;
    QStringList channels() const { return m_channels; }

Q_SIGNALS:
    // The handshake and the first connect succeeded; emitted after every (re)connection.
    void connected();
    // A connection attempt failed before connected(). The client retries unless disconnected()
    // follows at once.
    void connectFailed(const QString &message);
    // An established connection broke; messages published meanwhile may be lost. The client
    // reconnects (connected() again) unless disconnected() follows at once.
    void streamFailed(const QString &message);
    // The server confirmed a subscription; emitted again after each reconnection.
    void subscribed(const QString &channel);
    // The server refused a subscription or did not answer it; the client asks again after a
    // growing delay.
    void subscribeFailed(const QString &channel, const QString &message);
    // A message published on a subscribed channel. `dataText` is the JSON text of its "data"
    // (a string arrives quoted, as a JSON fragment), or a null QString when it has none.
    void messageReceived(const QString &channel, const QString &dataText);
    // The client stopped: disconnectFromServer(), or the server advised not to reconnect.
    void disconnected();

private:
    enum class State { Idle, Opening, Handshaking, Connecting, Connected, WaitingToRetry };
    // What a failure leads to: a fresh socket and handshake, another connect on the same
    // client id, or (on the server's advice) nothing.
    enum class Recovery { Rehandshake, RetryConnect, Stop };

    void startAttempt();
    void onSocketConnected();
    void onSocketClosed();
    void onTextMessage(const QString &text);
    void dispatch(const BayeuxMessage &message);
    void handleHandshakeReply(const BayeuxMessage &message);
    void handleConnectReply(const BayeuxMessage &message);
    void handleSubscribeReply(const BayeuxMessage &message);
    void handlePublished(const BayeuxMessage &message);

    void sendConnect(bool immediate);
    void sendSubscribe(const QString &channel);
    void send(const QJsonObject &message);
    QString nextId();

    void fail(const QString &message, Recovery recovery);
    void retryNow();
    void retryFailedSubscriptions();
    void onWatchdog();
    void teardownSocket(bool graceful);
    void stopTimers();
    std::chrono::milliseconds retryDelay(int failures) const;
    static Recovery recoveryFor(const BayeuxMessage &reply, Recovery fallback);
    void applyAdvice(const BayeuxMessage &reply);

    void rememberSecret(const QString &text);
    QString scrubbed(QString text) const;
    QString redactedEndpoint() const;

    const QUrl m_endpoint;
    const Result<QUrl> m_socketUrl;
    const BayeuxTimings m_timings;

    State m_state = State::Idle;
    Recovery m_pendingRecovery = Recovery::Rehandshake;
    QPointer<QWebSocket> m_socket;
    QString m_clientId;
    QString m_handshakeId;
    QString m_connectId;
    quint64 m_lastId = 0;
    int m_failures = 0;
    int m_subscribeFailures = 0;
    int m_adviceIntervalMs = 0;
    int m_adviceTimeoutMs = 30000;
    // Bumped whenever the socket is replaced, so a frame being dispatched stops once a handler
    // has torn its connection down.
    quint64 m_generation = 0;

    QStringList m_channels;
    QHash<QString, QString> m_pendingSubscribes; // message id -> channel
    QSet<QString> m_failedSubscriptions;
    QStringList m_secrets;

    QTimer *m_retryTimer = nullptr;
    QTimer *m_nextConnectTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    QTimer *m_subscribeRetryTimer = nullptr;
    QTimer *m_subscribeWatchdog = nullptr;
};

} // namespace velmora
