#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/Rem.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmora {

class SyncChangeList;

// The server messages one sync run sends, each as one asynchronous call.
//
// A run creates its transport through a Factory on the run's own thread, with the run's own
// QNetworkAccessManager, and keeps it for the run's life. Every call ends in exactly one call of
// its completion, with the reply or a velmora::Error (domain and code: the server's
// "SDSoapRequestErrorDomain" codes, 1 for local protocol failures, 22222 for a reply that is no
// object, and the transport codes -1001 time-out, -1003 host not found, -1004 refused, -1009 no
// network). The completion must run on the run's thread, after the call has returned; replies
// that are change documents are applied to the database before it runs.
//
// Thread: every member is called on the run's thread only.
class SyncTransport
{
public:
    template <typename T> using Completion = std::function<void(Result<T>)>;
    using Factory = std::function<std::unique_ptr<SyncTransport>(QNetworkAccessManager &network)>;

    // A reply handed through to the sign-in's callbacks as it came (the message's reply object).
    struct Reply
    {
        std::any response;
    };

    struct CreateSessionRequest
    {
        // Either the provider identifier alone, or the login and the password.
        std::optional<QString> login;
        std::optional<QString> password;
        std::optional<QString> appleId;
    };

    struct CreateSessionReply
    {
        std::optional<QString> uidSession;
        Reply reply;
    };

    // The uids of one removal table that a message's body carried.
    struct RemovalsSent
    {
        const Rem::Meta *meta = nullptr;
        QStringList uids;
    };

    // What an applied change document yields besides its data.
    struct ChangeDocumentResult
    {
        // The document's order mark, absent when it had none.
        std::optional<QString> strOrder;
        // ProcessAll and PutAll: the removals their body carried (the run lets go of those the
        // server has not confirmed once it ends well).
        std::vector<RemovalsSent> removalsSent;
    };

    // Rows of one record class that were sent only because the server asked for them again
    // (needSendObject): their marks are cleared once the server has accepted the upload.
    struct ForcedSend
    {
        const EntityWithUid::Meta *meta = nullptr;
        QStringList uids;
    };

    struct PutAllResult
    {
        ChangeDocumentResult document;
        std::vector<ForcedSend> forcedSends;
    };

    virtual ~SyncTransport() = default;

    // Read while a reply's change document is applied: once true (the run was cancelled), the
    // document is abandoned and rolled back, and the call reports SDTransportError::cancelled().
    // A transport without appliers ignores it.
    virtual void setStopCheck(std::function<bool()> stopped) { static_cast<void>(stopped); }

    // "CreateSession": a new session id for the credentials.
    virtual void createSession(
        const CreateSessionRequest &request, Completion<CreateSessionReply> done)
        = 0;
    // "VerifyUser" with the session id; its reply applies the account data itself.
    virtual void verifyUser(const QString &uidSession, Completion<Reply> done) = 0;
    // "ProcessAll": the removal lists and, in a full sync, every record's uid and counter.
    virtual void processAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<ChangeDocumentResult> done)
        = 0;
    // "GetSessionChanges": what other sessions changed since the last acknowledgement.
    virtual void getSessionChanges(
        const QString &uidSession, SyncChangeList *changes, Completion<ChangeDocumentResult> done)
        = 0;
    // "ClearSessionChanges": acknowledges the order mark of the last GetSessionChanges.
    virtual void clearSessionChanges(const QString &uidSession, const QString &strOrder,
        SyncChangeList *changes, Completion<void> done)
        = 0;
    // "PutAll": the local changes, removals, synchronised settings and push token. The body
    // must not clear needSendObject itself: the run clears the marks it reports, after success.
    virtual void putAll(const QString &uidSession, bool isFullSync, SyncChangeList *changes,
        Completion<PutAllResult> done)
        = 0;
};

} // namespace velmora
