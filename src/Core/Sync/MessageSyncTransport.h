#pragma once

#include "Core/Sync/SDJSONParser2.h"
#include "Core/Sync/SDSoapContext.h"
#include "Core/Sync/SyncTransport.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmora {

class ChangeDocumentApplier;
class SDSoapRequestJSON;

// The sync run's transport over the real server messages: CreateSession, VerifyUser and
// ClearSessionChanges read in memory; ProcessAll, GetSessionChanges and PutAll downloaded to a
// file and applied by SDJSONParser2 (ParserChangeDocumentApplier) before their completion runs.
//
// What the run learns:
//   - CreateSession: the session id, and the SDCreateSessionResponseJSON as the Reply
//     (std::shared_ptr<SDSoapResponseJSON> inside Reply::response); VerifyUser likewise with
//     its SDVerifyUserResponseJSON, which has applied the account data;
//   - change documents: their order mark ("str_order", a batch document's integer as text);
//   - PutAll: the rows the body listed only because the server asked for them again, for the
//     run to clear once the upload succeeded (nothing is cleared here or when building).
// The run's change list reaches the applier when its object is also a ChangeApplyObserver.
//
// Thread: create and call it on the thread that owns `network` (the run's thread); each
// completion runs there, after the call returned, once. Destroying the transport cancels the
// messages still under way; their completions then report a cancel.
class MessageSyncTransport final : public SyncTransport
{
public:
    struct Options
    {
        // Where and how the messages go, and what their replies reach; none: the context App
        // installed (SDSoapContext::shared()), read when the transport is created.
        std::optional<SDSoapContext> context;
        // The applier's environment; none: the one App installed
        // (SDJSONParser2::setSharedEnvironment), read for every document.
        std::optional<SDJSONParser2::Environment> parserEnvironment;
        // The push token PutAll sends; none: ServerAPI::deviceToken(), read for every PutAll.
        std::function<std::optional<QString>()> pushToken;
    };

    MessageSyncTransport(QNetworkAccessManager &network, Options options);
    ~MessageSyncTransport() override;
    MessageSyncTransport(const MessageSyncTransport &) = delete;
    MessageSyncTransport &operator=(const MessageSyncTransport &) = delete;

    // Makes one transport per run with these options.
    static Factory factory(Options options = {});

    void setStopCheck(std::function<bool()> stopped) override;
    void createSession(
        const CreateSessionRequest &request, Completion<CreateSessionReply> done) override;
    void verifyUser(const QString &uidSession, Completion<Reply> done) override;
    void processAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<ChangeDocumentResult> done) override;
    void getSessionChanges(const QString &uidSession, SyncChangeList *changes,
        Completion<ChangeDocumentResult> done) override;
    void clearSessionChanges(const QString &uidSession, const QString &strOrder,
        SyncChangeList *changes, Completion<void> done) override;
    void putAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<PutAllResult> done) override;

    // The forced rows of a PutAll body as the run clears them: one entry per record class.
    static std::vector<ForcedSend> forcedSends(const SDPutAllBody::Sent &sent);
    // The removal lists of a PutAll body: one entry per removal table that sent any.
    static std::vector<RemovalsSent> removalsSent(const SDPutAllBody::Sent &sent);

private:
    std::shared_ptr<ChangeDocumentApplier> applierFor(SyncChangeList *changes) const;
    // Keeps a message to cancel should the transport die first.
    void track(const std::shared_ptr<SDSoapRequestJSON> &message);

    QNetworkAccessManager &m_network;
    const SDSoapContext m_context;
    const std::optional<SDJSONParser2::Environment> m_parserEnvironment;
    const std::function<std::optional<QString>()> m_pushToken;
    std::vector<std::weak_ptr<SDSoapRequestJSON>> m_underWay;
    std::function<bool()> m_stopped;
};

} // namespace velmora
