#include "Core/Sync/SDRealTimeChannel.h"

#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Log/Log.h"
#include "Core/Utils/Utils.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Constants.h"

#include <QCoreApplication>
#include <QUrl>

#include <deque>
#include <mutex>

namespace velmora {

// The documents waiting to be applied, shared with the pool's worker so that it outlives the
// channel: a document being applied when the channel stops is finished, the rest are dropped
// (the next sync brings them). While documents are applied the worker holds a ticket of the
// write drain, so that a quit, and a sign-out's wipe, wait for the document under way: one that
// landed after the wipe would put a signed-out account's rows into the next account's data.
struct SDRealTimeChannel::Worker
{
    SDJSONParser2::Environment applier;
    WriteDrain *writes = nullptr;
    // Read and written on the GUI thread only.
    QPointer<SDRealTimeChannel> channel;

    std::mutex mutex;
    std::deque<QByteArray> pending;
    bool running = false;
    bool closed = false;
    WriteDrain::Ticket ticket;

    static void enqueue(const std::shared_ptr<Worker> &worker, QByteArray message)
    {
        {
            std::lock_guard lock(worker->mutex);
            if (worker->closed)
                return;
            worker->pending.push_back(std::move(message));
            if (worker->running)
                return;
            worker->running = true;
            // Waited for, never named or counted as the person's change: the server's.
            worker->ticket = worker->writes->enter(QString(), [] { return false; });
        }
        WorkerPools::shared().start(WorkerPools::Kind::Database, [worker] { drain(worker); });
    }

    // No document starts from now on; the one being applied finishes.
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        pending.clear();
    }

    // On a pool thread: one document after another, in arrival order.
    static void drain(const std::shared_ptr<Worker> &worker)
    {
        for (;;) {
            QByteArray message;
            {
                std::lock_guard lock(worker->mutex);
                if (worker->closed || worker->pending.empty()) {
                    worker->running = false;
                    // After the outcome of the last document was posted, as every write does.
                    worker->ticket.release();
                    return;
                }
                message = std::move(worker->pending.front());
                worker->pending.pop_front();
            }
            const SDJSONParser2::RealTimeOutcome outcome
                = SDJSONParser2(worker->applier).applyRealTimeMessage(message);
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                continue;
            // The application object lives on the GUI thread for the whole run; the channel
            // itself may be gone when the result arrives there.
            QMetaObject::invokeMethod(
                app,
                [worker, outcome] {
                    if (worker->channel)
                        worker->channel->handleOutcome(outcome);
                },
                Qt::QueuedConnection);
        }
    }
};

SDRealTimeChannel::SDRealTimeChannel(
    const QString &uidSession, Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_worker(std::make_shared<Worker>())
{
    m_worker->applier = m_env.applier;
    m_worker->writes = m_env.drain ? m_env.drain : &WriteDrain::shared();
    m_worker->channel = this;

    // Both spellings travel: the channel's name and the endpoint carry the lower-case one.
    Log::registerSecret(uidSession);
    Log::registerSecret(uidSession.toLower());

    const QString host = m_env.hostUrl.value_or(Constants::accountHostUrl());
    m_client = new BayeuxClient(endpointFor(host, uidSession), m_env.timings, this);
    connect(m_client, &BayeuxClient::connected, this, &SDRealTimeChannel::onConnected);
    connect(m_client, &BayeuxClient::connectFailed, this, &SDRealTimeChannel::onConnectFailed);
    connect(m_client, &BayeuxClient::streamFailed, this, &SDRealTimeChannel::onStreamFailed);
    connect(m_client, &BayeuxClient::subscribed, this,
        [](const QString &) { VLOG_D(QStringLiteral("real-time channel subscribed")); });
    connect(m_client, &BayeuxClient::subscribeFailed, this,
        [](const QString &, const QString &message) {
            VLOG_E(QStringLiteral("real-time subscription failed: ") + Utils::excerpt(message));
        });
    connect(m_client, &BayeuxClient::messageReceived, this, &SDRealTimeChannel::onMessage);

    if (Result<void> subscribed = m_client->subscribe(channelFor(uidSession)); !subscribed.ok())
        VLOG_E(QStringLiteral("real-time subscription failed: ") + subscribed.error().detail);
    if (Result<void> started = m_client->connectToServer(); !started.ok())
        VLOG_E(QStringLiteral("real-time connection failed: ") + started.error().detail);
}

SDRealTimeChannel::~SDRealTimeChannel()
{
    m_worker->close();
}

void SDRealTimeChannel::stopApplying()
{
    m_worker->close();
}

std::function<std::unique_ptr<QObject>(const QString &uidSession)> SDRealTimeChannel::opener(
    Environment environment)
{
    return [environment](const QString &uidSession) -> std::unique_ptr<QObject> {
        return std::make_unique<SDRealTimeChannel>(uidSession, environment);
    };
}

QUrl SDRealTimeChannel::endpointFor(const QString &hostUrl, const QString &uidSession)
{
    return QUrl(hostUrl + QStringLiteral("websync.ashx?uid_session=")
        + QString::fromLatin1(QUrl::toPercentEncoding(uidSession.toLower())));
}

QString SDRealTimeChannel::channelFor(const QString &uidSession)
{
    return QLatin1Char('/') + uidSession.toLower();
}

void SDRealTimeChannel::startSync()
{
    if (m_env.startSync)
        m_env.startSync(false);
    else
        ServerAPI::shared().startSync(false);
}

void SDRealTimeChannel::onConnected()
{
    VLOG_D(QStringLiteral("real-time channel connected"));
    // Changes published while the stream was broken are lost: each reconnection after a break
    // fetches them with a sync, until the channel is opened anew.
    if (m_needAddSync)
        startSync();
    // After the run just asked for, if any: the scheduler starts one only when none runs.
    if (m_env.serverAnswered)
        m_env.serverAnswered();
    else
        ServerAPI::shared().serverAnswered();
}

void SDRealTimeChannel::onConnectFailed(const QString &message)
{
    // The client tries again by itself.
    VLOG_E(QStringLiteral("real-time connection failed: ") + Utils::excerpt(message));
}

void SDRealTimeChannel::onStreamFailed(const QString &message)
{
    VLOG_E(QStringLiteral("Temporary stream failure. Reconnecting... ") + Utils::excerpt(message));
    m_needAddSync = true;
    startSync();
}

void SDRealTimeChannel::onMessage(const QString &, const QString &dataText)
{
    VLOG_I(QStringLiteral("real-time: new changes arrived (%1 characters)").arg(dataText.size()));
    VLOG_V(dataText);
    if (dataText.isNull()) {
        SDJSONParser2::RealTimeOutcome unusable;
        unusable.kind = SDJSONParser2::RealTimeOutcome::Kind::Unusable;
        handleOutcome(unusable);
        return;
    }
    Worker::enqueue(m_worker, dataText.toUtf8());
}

void SDRealTimeChannel::handleOutcome(const SDJSONParser2::RealTimeOutcome &outcome)
{
    using Kind = SDJSONParser2::RealTimeOutcome::Kind;
    if (outcome.sessionRejected()) {
        VLOG_W(QStringLiteral("real-time document refused: the session is no longer valid"));
        if (m_env.sessionRejected)
            m_env.sessionRejected();
        else
            ServerAPI::shared().sessionRejected();
    } else if (outcome.kind == Kind::Applied) {
        if (m_env.documentApplied)
            m_env.documentApplied();
        // A parent ring cut while applying is a local edit that waits for an upload.
        if (outcome.needsSync())
            startSync();
    } else if (outcome.needsSync()) {
        startSync();
    } else {
        VLOG_W(QStringLiteral("real-time document refused with code %1").arg(outcome.errorCode));
    }
    Q_EMIT messageHandled();
}

} // namespace velmora
