/*
 * Runs a Bayeux client over one QWebSocket as a state machine: startAttempt opens the socket,
 * onSocketConnected sends the handshake, handleHandshakeReply stores the client id, sends the
 * first connect and resubscribes every channel, and each connect reply schedules the next held
 * connect. Failures funnel into fail(), which stops on server advice, keeps the socket to retry a
 * connect, or tears everything down and rehandshakes after retryDelay. Five single-shot timers
 * drive retries, the connect loop and two watchdogs. m_generation lets a frame being dispatched
 * notice that a handler replaced the socket.
 */
#include "Core/Realtime/BayeuxClient.h"

#include "Core/Log/Log.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace velmora {

using namespace std::chrono_literals;

namespace {

const QString kHandshake = QStringLiteral("/meta/handshake");
const QString kConnect = QStringLiteral("/meta/connect");
const QString kSubscribe = QStringLiteral("/meta/subscribe");
const QString kUnsubscribe = QStringLiteral("/meta/unsubscribe");
const QString kDisconnect = QStringLiteral("/meta/disconnect");

// A change document is small; a frame far larger than any of them is a fault, not data to buffer.
constexpr quint64 kMaxMessageBytes = 64ull * 1024 * 1024;
// A server advising an endless hold would leave a dead connection unnoticed for as long; an
// endless interval would stop the connect loop.
constexpr int kMaxHoldMs = 10 * 60 * 1000;

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString replyError(const BayeuxMessage &reply)
{
    return reply.error.isEmpty() ? QStringLiteral("no reason given") : reply.error;
}

} // namespace

// The socket URL is worked out once; a refused endpoint stays stored as the error that
// connectToServer returns. The timers are children, so they go with the client.
BayeuxClient::BayeuxClient(const QUrl &endpoint, BayeuxTimings timings, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_socketUrl(webSocketUrl(endpoint))
    , m_timings(timings)
    , m_retryTimer(new QTimer(this))
    , m_nextConnectTimer(new QTimer(this))
    , m_watchdog(new QTimer(this))
    , m_subscribeRetryTimer(new QTimer(this))
    , m_subscribeWatchdog(new QTimer(this))
{
    // Every timer is single-shot: each one is restarted by the step that needs it, never left to
    // repeat.
    for (QTimer *timer : { m_retryTimer, m_nextConnectTimer, m_watchdog, m_subscribeRetryTimer,
             m_subscribeWatchdog })
        timer->setSingleShot(true);
    QObject::connect(m_retryTimer, &QTimer::timeout, this, &BayeuxClient::retryNow);
    // Every scheduled connect is a held one, answered only when the server has something or its
    // advised timeout runs out.
    QObject::connect(m_nextConnectTimer, &QTimer::timeout, this, [this] { sendConnect(false); });
    QObject::connect(m_watchdog, &QTimer::timeout, this, &BayeuxClient::onWatchdog);
    QObject::connect(
        m_subscribeRetryTimer, &QTimer::timeout, this, &BayeuxClient::retryFailedSubscriptions);
    // One watchdog covers all outstanding subscribes; sendSubscribe restarts it, so it fires
    // connectTimeout after the latest one and fails every channel still unanswered. std::exchange
    // empties the map before the signals, so a slot that subscribes again adds to a fresh map.
    QObject::connect(m_subscribeWatchdog, &QTimer::timeout, this, [this] {
        const QHash<QString, QString> unanswered = std::exchange(m_pendingSubscribes, {});
        for (const QString &channel : unanswered) {
            m_failedSubscriptions.insert(channel);
            Q_EMIT subscribeFailed(channel, QStringLiteral("the server did not answer"));
        }
        // The retry is scheduled only when something was actually pending.
        if (!unanswered.isEmpty())
            m_subscribeRetryTimer->start(retryDelay(++m_subscribeFailures));
    });

    // The endpoint's query carries the session id; so do the channels (see subscribe()).
    const QUrlQuery query(endpoint);
    // Each decoded query value and the whole encoded query are masked; for "?sid=abc123" both
    // "abc123" and "sid=abc123" are remembered.
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        rememberSecret(item.second);
    rememberSecret(endpoint.query(QUrl::FullyEncoded));
}

BayeuxClient::~BayeuxClient()
{
    // The socket is a child and dies with us; it must not call back into a half-destroyed client.
    if (m_socket)
        m_socket->disconnect(this);
}

Result<QUrl> BayeuxClient::webSocketUrl(const QUrl &endpoint)
{
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return Error::invalid(QStringLiteral("the real-time address is not a valid URL"));
    QUrl url = endpoint;
    url.setFragment(QString());
    const QString scheme = endpoint.scheme().toLower();
    if (scheme == QLatin1String("wss") || scheme == QLatin1String("https")) {
        url.setScheme(QStringLiteral("wss"));
        return url;
    }
    if (scheme == QLatin1String("ws") || scheme == QLatin1String("http")) {
        // Plain text is acceptable only where it never leaves this computer.
        if (!isLoopbackHost(endpoint.host()))
            return Error::invalid(
                QStringLiteral("the real-time address must be secure (wss://), got %1://%2")
                    .arg(scheme, endpoint.host()));
        url.setScheme(QStringLiteral("ws"));
        return url;
    }
    return Error::invalid(
        QStringLiteral("the real-time address has an unsupported scheme \"%1\"").arg(scheme));
}

// Both failure counters restart, so a fresh start begins at firstRetryDelay. A call while running,
// including while waiting to retry, changes nothing and still reports success.
Result<void> BayeuxClient::connectToServer()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_socketUrl)
        return m_socketUrl.error();
    if (m_state != State::Idle)
        return {};
    m_failures = 0;
    m_subscribeFailures = 0;
    VLOG_D(QStringLiteral("Real-time channel: connecting to %1").arg(redactedEndpoint()));
    startAttempt();
    return {};
}

void BayeuxClient::disconnectFromServer()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_state == State::Idle)
        return;
    // The goodbye needs a client id, and it is sent before teardownSocket(true), so it is buffered
    // ahead of the close handshake.
    if (m_socket && !m_clientId.isEmpty())
        send(BayeuxMessage::disconnect(nextId(), m_clientId));
    teardownSocket(true);
    stopTimers();
    m_clientId.clear();
    m_state = State::Idle;
    VLOG_D(QStringLiteral("Real-time channel: disconnected on request"));
    Q_EMIT disconnected();
}

Result<void> BayeuxClient::subscribe(const QString &channel)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Refuses "/" alone, names without a leading slash, and every "/meta/" channel.
    if (!channel.startsWith(QLatin1Char('/')) || channel.size() < 2
        || channel.startsWith(QLatin1String("/meta/")))
        return Error::invalid(QStringLiteral("not a channel one can subscribe to"));
    rememberSecret(channel.mid(1));
    if (m_channels.contains(channel))
        return {};
    m_channels.append(channel);
    // Sent only once a handshake has given a client id; otherwise the next handshake reply
    // subscribes everything in m_channels.
    if ((m_state == State::Connecting || m_state == State::Connected) && !m_clientId.isEmpty())
        sendSubscribe(channel);
    return {};
}

void BayeuxClient::unsubscribe(const QString &channel)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_channels.removeOne(channel))
        return;
    m_failedSubscriptions.remove(channel);
    // Drops any outstanding subscribe for this channel, so its late reply finds no entry and
    // handleSubscribeReply ignores it.
    for (auto it = m_pendingSubscribes.begin(); it != m_pendingSubscribes.end();)
        it = it.value() == channel ? m_pendingSubscribes.erase(it) : std::next(it);
    if ((m_state == State::Connecting || m_state == State::Connected) && !m_clientId.isEmpty())
        send(BayeuxMessage::unsubscribe(nextId(), m_clientId, channel));
}

bool BayeuxClient::isRunning() const
{
    return m_state != State::Idle;
}

bool BayeuxClient::isConnected() const
{
    return m_state == State::Connected;
}

// Each attempt uses a brand-new socket. The old one is torn down first so none of its signals
// reach this client.
void BayeuxClient::startAttempt()
{
    teardownSocket(false);
    m_clientId.clear();
    m_state = State::Opening;

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    ++m_generation;
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    // Bypasses any application proxy when the server is on this computer.
    if (isLoopbackHost(m_socketUrl->host()))
        socket->setProxy(QNetworkProxy::NoProxy);

    QObject::connect(socket, &QWebSocket::connected, this, &BayeuxClient::onSocketConnected);
    QObject::connect(socket, &QWebSocket::disconnected, this, &BayeuxClient::onSocketClosed);
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &BayeuxClient::onTextMessage);
    // Any binary frame counts as a protocol fault and starts the connection over.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this] { fail(QStringLiteral("the server sent a binary frame"), Recovery::Rehandshake); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) {
            fail(m_socket ? m_socket->errorString() : QStringLiteral("socket error"),
                Recovery::Rehandshake);
        });
    // Not ignored: QWebSocket then fails the handshake and error() above takes over. Logged here
    // because the error text alone does not say which check failed.
    QObject::connect(socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &error : errors)
            texts.append(error.errorString());
        VLOG_W(scrubbed(QStringLiteral("Real-time channel: TLS check failed: %1")
                            .arg(texts.join(QStringLiteral("; ")))));
    });

    // Bounds the socket opening. onSocketConnected restarts the watchdog for the handshake reply,
    // and expiry becomes a rehandshake failure.
    m_watchdog->start(m_timings.connectTimeout);
    socket->open(QNetworkRequest(*m_socketUrl));
}

void BayeuxClient::onSocketConnected()
{
    m_state = State::Handshaking;
    // Remembered so that only the reply to this handshake is accepted.
    m_handshakeId = nextId();
    m_watchdog->start(m_timings.connectTimeout);
    send(BayeuxMessage::handshake(m_handshakeId));
}

void BayeuxClient::onSocketClosed()
{
    QString reason = QStringLiteral("the connection was closed");
    if (m_socket && !m_socket->closeReason().isEmpty())
        reason += QStringLiteral(" (%1)").arg(m_socket->closeReason());
    fail(reason, Recovery::Rehandshake);
}

void BayeuxClient::onTextMessage(const QString &text)
{
    auto frame = BayeuxMessage::parseFrame(text);
    if (!frame) {
        // The unreadable frame may have been the reply the connection waits on, after which
        // nothing would move again: start over rather than guess.
        fail(QStringLiteral("unreadable message from the server: %1").arg(frame.error().detail),
            Recovery::Rehandshake);
        return;
    }
    if (frame->skipped > 0)
        VLOG_W(QStringLiteral("Real-time channel: skipped %1 malformed element(s) of a frame")
                   .arg(frame->skipped));
    // Snapshot taken before dispatching. A handler that fails the connection tears the socket
    // down, which bumps the generation.
    const quint64 generation = m_generation;
    for (const BayeuxMessage &message : std::as_const(frame->messages)) {
        dispatch(message);
        if (generation != m_generation || m_state == State::Idle)
            return; // a reply failed the connection; the rest belongs to the dead one
    }
}

void BayeuxClient::dispatch(const BayeuxMessage &message)
{
    // Replies to handshake, connect and subscribe drive the state machine. Unsubscribe and
    // disconnect replies are only logged when refused, other meta channels are ignored, and
    // everything else is a publication.
    if (message.channel == kHandshake)
        handleHandshakeReply(message);
    else if (message.channel == kConnect)
        handleConnectReply(message);
    else if (message.channel == kSubscribe)
        handleSubscribeReply(message);
    else if (message.channel == kUnsubscribe || message.channel == kDisconnect) {
        if (!message.successful)
            VLOG_D(scrubbed(QStringLiteral("Real-time channel: %1 refused: %2")
                                .arg(message.channel, replyError(message))));
    } else if (!message.isMeta())
        handlePublished(message);
}

void BayeuxClient::handleHandshakeReply(const BayeuxMessage &message)
{
    if (m_state != State::Handshaking || message.id != m_handshakeId)
        return; // a late answer to an attempt already given up
    applyAdvice(message);
    // A success without a client id is treated as a refusal too. Only a "none" advice stops; a
    // "retry" advice still rehandshakes, because there is no client id to retry a connect with.
    if (!message.successful || message.clientId.isEmpty()) {
        fail(QStringLiteral("handshake refused: %1").arg(replyError(message)),
            recoveryFor(message, Recovery::Rehandshake) == Recovery::Stop ? Recovery::Stop
                                                                          : Recovery::Rehandshake);
        return;
    }
    m_clientId = message.clientId;
    // The state stays Connecting until the first connect reply. sendConnect(true) asks for an
    // immediate answer, bounded by connectTimeout.
    m_state = State::Connecting;
    sendConnect(true);

    // A new client id has no subscriptions on the server: ask for all of them again.
    m_pendingSubscribes.clear();
    m_failedSubscriptions.clear();
    m_subscribeRetryTimer->stop();
    m_subscribeWatchdog->stop();
    for (const QString &channel : std::as_const(m_channels))
        sendSubscribe(channel);
}

void BayeuxClient::handleConnectReply(const BayeuxMessage &message)
{
    // Only the reply to the outstanding connect counts. m_connectId is cleared here and in fail(),
    // so a duplicate or late reply is dropped.
    if (message.id != m_connectId || m_connectId.isEmpty())
        return;
    m_connectId.clear();
    // The watchdog is re-armed by the next sendConnect once the advised interval passes.
    m_watchdog->stop();
    applyAdvice(message);
    if (!message.successful) {
        fail(QStringLiteral("connect refused: %1").arg(replyError(message)),
            recoveryFor(message, Recovery::RetryConnect));
        return;
    }
    if (m_state == State::Connecting) {
        m_state = State::Connected;
        VLOG_D(QStringLiteral("Real-time channel: connected to %1").arg(redactedEndpoint()));
        Q_EMIT connected();
        if (m_state != State::Connected)
            return; // a slot disconnected us
    } else {
        // A held connect came back: the connection has lasted a full hold, so the next failure
        // is a fresh one and retries start from the shortest delay again. Resetting this only
        // at connected() would let a server that drops every new connection be hammered.
        m_failures = 0;
    }
    // The next connect goes out after the advised interval, which is 0 until the server advises
    // one, so it is sent on the next event-loop turn.
    m_nextConnectTimer->start(std::chrono::milliseconds(m_adviceIntervalMs));
}

void BayeuxClient::handleSubscribeReply(const BayeuxMessage &message)
{
    // take() removes the id whether or not the channel is still wanted. Once the map is empty, the
    // watchdog has nothing left to guard.
    const QString channel = m_pendingSubscribes.take(message.id);
    if (m_pendingSubscribes.isEmpty())
        m_subscribeWatchdog->stop();
    if (channel.isEmpty() || !m_channels.contains(channel))
        return; // unsubscribed meanwhile, or an answer for an earlier client id
    if (message.successful) {
        // The subscribe back-off restarts only when no channel is still failing, so one success
        // does not shorten the others' delay.
        if (m_failedSubscriptions.isEmpty())
            m_subscribeFailures = 0;
        VLOG_D(QStringLiteral("Real-time channel: subscribed"));
        Q_EMIT subscribed(channel);
        return;
    }
    const QString reason = scrubbed(replyError(message));
    VLOG_I(
        QStringLiteral("Real-time channel: subscription refused (%1); asking again").arg(reason));
    m_failedSubscriptions.insert(channel);
    // A slot of subscribeFailed may disconnect or fail the connection, so the generation and state
    // are checked again before going on.
    const quint64 generation = m_generation;
    Q_EMIT subscribeFailed(channel, reason);
    if (generation != m_generation || m_state == State::Idle)
        return;
    if (recoveryFor(message, Recovery::RetryConnect) == Recovery::Rehandshake) {
        // The server no longer knows our client id; a new handshake subscribes everything.
        fail(QStringLiteral("subscription refused: %1").arg(reason), Recovery::Rehandshake);
        return;
    }
    // All failed channels share one timer; a timer already running will resubscribe this channel
    // too, because retryFailedSubscriptions takes the whole failed set.
    if (!m_subscribeRetryTimer->isActive())
        m_subscribeRetryTimer->start(retryDelay(++m_subscribeFailures));
}

void BayeuxClient::handlePublished(const BayeuxMessage &message)
{
    // Drops publications on channels no longer in m_channels, such as one arriving just after
    // unsubscribe().
    if (!m_channels.contains(message.channel)) {
        VLOG_V(QStringLiteral("Real-time channel: ignored a message on a channel not subscribed"));
        return;
    }
    Q_EMIT messageReceived(message.channel, message.dataText());
}

// An immediate connect waits connectTimeout. A held connect waits the advised timeout plus
// replyGrace, 30000 + 10000 = 40000 ms with the defaults, before the watchdog calls the connection
// dead.
void BayeuxClient::sendConnect(bool immediate)
{
    // A timer firing after teardown finds no socket or client id and sends nothing, arming no
    // watchdog.
    if (!m_socket || m_clientId.isEmpty())
        return;
    m_connectId = nextId();
    const auto wait = immediate
        ? m_timings.connectTimeout
        : std::chrono::milliseconds(m_adviceTimeoutMs) + m_timings.replyGrace;
    m_watchdog->start(wait);
    send(BayeuxMessage::connect(m_connectId, m_clientId, immediate));
}

void BayeuxClient::sendSubscribe(const QString &channel)
{
    // Each subscribe gets its own id so its reply maps back to the channel. Restarting the shared
    // watchdog pushes back the deadline of every outstanding subscribe.
    const QString id = nextId();
    m_pendingSubscribes.insert(id, channel);
    m_subscribeWatchdog->start(m_timings.connectTimeout);
    send(BayeuxMessage::subscribe(id, m_clientId, channel));
}

void BayeuxClient::send(const QJsonObject &message)
{
    // Without a socket the message is dropped silently.
    if (m_socket)
        m_socket->sendTextMessage(BayeuxMessage::encodeFrame(message));
}

// Ids are the decimal texts of one increasing counter ("1", "2", …), shared by every message kind
// and never reused while the client lives.
QString BayeuxClient::nextId()
{
    return QString::number(++m_lastId);
}

void BayeuxClient::fail(const QString &message, Recovery recovery)
{
    // Once the state is Idle or WaitingToRetry, later calls are ignored until retryNow moves the
    // state on.
    if (m_state == State::Idle || m_state == State::WaitingToRetry)
        return; // already handled: one failure often arrives as several socket signals
    // Decides whether the failure is reported as streamFailed or as connectFailed.
    const bool wasConnected = m_state == State::Connected;
    const QString text = scrubbed(message);
    m_watchdog->stop();
    m_nextConnectTimer->stop();
    m_connectId.clear();

    // Signals are emitted only after the state is Idle. disconnected() follows only when no slot
    // has restarted the client meanwhile.
    if (recovery == Recovery::Stop) {
        teardownSocket(false);
        stopTimers();
        m_clientId.clear();
        m_state = State::Idle;
        VLOG_W(
            QStringLiteral("Real-time channel: %1; the server advised not to reconnect").arg(text));
        if (wasConnected)
            Q_EMIT streamFailed(text);
        else
            Q_EMIT connectFailed(text);
        if (m_state == State::Idle)
            Q_EMIT disconnected();
        return;
    }

    // The socket and client id survive only a RetryConnect failure while the socket is still open.
    // Every other failure needs a new socket and handshake, so pending subscribes go too; the
    // handshake resends them all.
    const bool keepSocket = recovery == Recovery::RetryConnect && m_socket
        && m_socket->state() == QAbstractSocket::ConnectedState && !m_clientId.isEmpty();
    if (!keepSocket) {
        teardownSocket(false);
        m_clientId.clear();
        m_pendingSubscribes.clear();
        m_subscribeWatchdog->stop();
        m_subscribeRetryTimer->stop();
    }
    m_pendingRecovery = keepSocket ? Recovery::RetryConnect : Recovery::Rehandshake;
    m_state = State::WaitingToRetry;
    // m_failures counts failures in a row; it is reset by connectToServer and when a held connect
    // returns.
    const auto delay = retryDelay(++m_failures);
    m_retryTimer->start(delay);
    VLOG_I(QStringLiteral("Real-time channel: %1 (%2); retrying in %3 ms")
               .arg(wasConnected ? QStringLiteral("connection lost")
                                 : QStringLiteral("connecting failed"),
                   text)
               .arg(delay.count()));
    // Emitted last, after the state and retry timer are set, so a slot calling
    // disconnectFromServer finds WaitingToRetry and stops the retry.
    if (wasConnected)
        Q_EMIT streamFailed(text);
    else
        Q_EMIT connectFailed(text);
}

void BayeuxClient::retryNow()
{
    if (m_state != State::WaitingToRetry)
        return;
    // The socket may have closed while waiting, since fail() ignored that close. In that case a
    // RetryConnect falls back to a full new attempt.
    if (m_pendingRecovery == Recovery::RetryConnect && m_socket && !m_clientId.isEmpty()
        && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_state = State::Connecting;
        sendConnect(true);
        return;
    }
    startAttempt();
}

void BayeuxClient::retryFailedSubscriptions()
{
    // Resends only channels that are both still subscribed and failed, in subscription order. The
    // set is emptied first so new failures collect afresh.
    if ((m_state != State::Connecting && m_state != State::Connected) || m_clientId.isEmpty())
        return; // the next handshake subscribes them all
    const QSet<QString> failed = std::exchange(m_failedSubscriptions, {});
    for (const QString &channel : std::as_const(m_channels))
        if (failed.contains(channel))
            sendSubscribe(channel);
}

void BayeuxClient::onWatchdog()
{
    // Any expiry, including a held connect overdue past replyGrace, rehandshakes on a new socket,
    // since the old one may be half-open.
    fail(QStringLiteral("no answer from the server in time"), Recovery::Rehandshake);
}

// Keeps m_channels, m_failures and the advice values, so a later connectToServer resubscribes the
// same channels.
void BayeuxClient::stopTimers()
{
    for (QTimer *timer : { m_retryTimer, m_nextConnectTimer, m_watchdog, m_subscribeRetryTimer,
             m_subscribeWatchdog })
        timer->stop();
    m_pendingSubscribes.clear();
    m_failedSubscriptions.clear();
}

// The socket is detached before it is closed, so its disconnected and error signals cannot reach
// fail(). The generation bump tells onTextMessage to stop.
void BayeuxClient::teardownSocket(bool graceful)
{
    if (!m_socket)
        return;
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    ++m_generation;
    socket->disconnect(this);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Deleting the socket at once would drop what is still buffered (the goodbye): let the
        // close handshake finish, with a bound in case the server never answers it.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(m_timings.connectTimeout, socket, &QObject::deleteLater);
        socket->close();
        return;
    }
    // deleteLater instead of delete, since this may run inside one of the socket's own signals.
    socket->abort();
    socket->deleteLater();
}

// With the defaults and no advice: 1 failure gives 1000 ms, 2 give 2000, 3 give 4000, 4 give 8000,
// and 5 or more give 10000 (16000 capped). An advised interval of 5000 raises the first three to
// 5000.
std::chrono::milliseconds BayeuxClient::retryDelay(int failures) const
{
    auto delay = m_timings.firstRetryDelay;
    for (int i = 1; i < failures && delay < m_timings.maxRetryDelay; ++i)
        delay *= 2;
    delay = std::min(delay, m_timings.maxRetryDelay);
    const auto advised
        = std::min(std::chrono::milliseconds(m_adviceIntervalMs), m_timings.maxRetryDelay);
    return std::max(delay, advised);
}

BayeuxClient::Recovery BayeuxClient::recoveryFor(const BayeuxMessage &reply, Recovery fallback)
{
    // Without a reconnect advice the caller's fallback applies; retry, handshake and none map to
    // RetryConnect, Rehandshake and Stop.
    if (!reply.advice || !reply.advice->reconnect)
        return fallback;
    switch (*reply.advice->reconnect) {
    case BayeuxMessage::Advice::Reconnect::Retry:
        return Recovery::RetryConnect;
    case BayeuxMessage::Advice::Reconnect::Handshake:
        return Recovery::Rehandshake;
    case BayeuxMessage::Advice::Reconnect::None:
        return Recovery::Stop;
    }
    return fallback;
}

void BayeuxClient::applyAdvice(const BayeuxMessage &reply)
{
    if (!reply.advice)
        return;
    // A field the reply leaves out keeps its earlier value. A present one is capped at kMaxHoldMs
    // (600000 ms) and has no lower bound.
    if (reply.advice->intervalMs)
        m_adviceIntervalMs = std::min(*reply.advice->intervalMs, kMaxHoldMs);
    if (reply.advice->timeoutMs)
        m_adviceTimeoutMs = std::min(*reply.advice->timeoutMs, kMaxHoldMs);
}

void BayeuxClient::rememberSecret(const QString &text)
{
    // Very short texts would garble every message they happen to occur in.
    if (text.size() >= 3 && !m_secrets.contains(text))
        m_secrets.append(text);
}

QString BayeuxClient::scrubbed(QString text) const
{
    // Replaces in the order the secrets were remembered, ignoring case. "sid=abc123" becomes
    // "sid=***" through its value before the whole query is tried.
    for (const QString &secret : m_secrets)
        text.replace(secret, QStringLiteral("***"), Qt::CaseInsensitive);
    return text;
}

QString BayeuxClient::redactedEndpoint() const
{
    // Keeps scheme, host, port and path, so the log shows where the client connects without any
    // session id.
    return m_endpoint.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

} // namespace velmora
