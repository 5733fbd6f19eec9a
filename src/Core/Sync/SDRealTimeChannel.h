#pragma once

#include "Core/Realtime/BayeuxClient.h"
#include "Core/Sync/SDJSONParser2.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class WriteDrain;

// The real-time change channel of one session: a Bayeux client connected to the sync host's
// "websync.ashx?uid_session=<id>" and subscribed to "/<id>" (the id in lower case in both).
// Documents published there are applied at once through the change-document applier; the
// reactions belong to the scheduler, reached through the environment's hooks:
//   - a document applied: documentApplied (the views refresh, reminders are rebuilt), then
//     startSync(false) when applying it cut a parent ring (a local edit to upload);
//   - a document refused for code 25: sessionRejected (the session is renewed);
//   - a message without a usable document, a document that could not be applied, a broken
//     stream and every reconnection after a broken stream: startSync(false);
//   - every connection: serverAnswered (what waits for a server that was away goes at once).
// The client reconnects by itself; the channel lives until its owner destroys it (the scheduler
// keeps it as its client and drops it to close it).
//
// Documents are applied off the GUI thread, one at a time in arrival order, by a worker of the
// global thread pool, which holds a ticket of the write drain while it applies them: a quit and
// a sign-out's wipe wait for the document under way like for any write. stopApplying() (the
// scheduler's drop of the channel) lets no further document start. The session id never reaches
// the log.
//
// Thread: create, use and destroy it on the GUI thread; every hook and signal comes there.
class SDRealTimeChannel : public QObject
{
    Q_OBJECT

public:
    struct Environment
    {
        // The sync host's fixed address ("https://host/"; http only for a loopback host).
        // None: Constants::accountHostUrl().
        std::optional<QString> hostUrl;
        BayeuxTimings timings;
        // How documents are applied (queue, entities, task cache). Used from a worker thread.
        SDJSONParser2::Environment applier;
        // None: ServerAPI::shared().startSync(needFullSync).
        std::function<void(bool needFullSync)> startSync;
        // None: ServerAPI::shared().sessionRejected().
        std::function<void()> sessionRejected;
        // The server answered (the channel connected). None: ServerAPI::shared().serverAnswered().
        std::function<void()> serverAnswered;
        // After a document was committed: SDChangingList::updateAll() and the rebuild of the
        // reminders. None: nothing.
        std::function<void()> documentApplied;
        // Where the applying worker takes its ticket; null: WriteDrain::shared().
        WriteDrain *drain = nullptr;
    };

    SDRealTimeChannel(
        const QString &uidSession, Environment environment, QObject *parent = nullptr);
    ~SDRealTimeChannel() override;

    // What ServerAPI::Hooks::openChannel wants: a new connected channel per session id.
    static std::function<std::unique_ptr<QObject>(const QString &uidSession)> opener(
        Environment environment);

    // "<host>websync.ashx?uid_session=<id in lower case>"
    static QUrl endpointFor(const QString &hostUrl, const QString &uidSession);
    // "/" + the id in lower case
    static QString channelFor(const QString &uidSession);

    // No document starts being applied from now on (those waiting are dropped: the next sync
    // brings them); the one under way finishes, holding its drain ticket. The destructor does
    // the same.
    void stopApplying();

    BayeuxClient *client() const { return m_client; }
    bool needAddSync() const { return m_needAddSync; }

Q_SIGNALS:
    // A message was handled to its end (applied, refused, or answered with a sync request),
    // after the hook its outcome calls for.
    void messageHandled();

private:
    struct Worker;

    void onConnected();
    void onConnectFailed(const QString &message);
    void onStreamFailed(const QString &message);
    void onMessage(const QString &channel, const QString &dataText);
    void handleOutcome(const SDJSONParser2::RealTimeOutcome &outcome);
    void startSync();

    Environment m_env;
    BayeuxClient *m_client = nullptr;
    std::shared_ptr<Worker> m_worker;
    bool m_needAddSync = false;
};

} // namespace velmora
