#pragma once

#include "Core/Sync/SDSync.h"
#include "Core/Sync/SyncTransport.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmora::test {

// A scripted SyncTransport: every message is recorded and answered from a script, on the run's
// thread, after the call has returned. The Script is shared between the test (GUI thread) and
// the transports the runs create (their threads); every member is thread-safe.
//
// Message names: "CreateSession", "VerifyUser", "ProcessAll", "GetSessionChanges",
// "ClearSessionChanges", "PutAll", and the transfer steps "downloadPhotos" and "uploadFiles".
class FakeSyncTransport final : public SyncTransport
{
public:
    struct Call
    {
        QString message;
        QString uidSession;
        bool isFullSync = false;
        std::optional<QString> login;
        std::optional<QString> password;
        std::optional<QString> appleId;
        std::optional<QString> strOrder;
        bool onGuiThread = false;
        bool cancelledAtStart = false; // transfer steps: the run was cancelled already
    };

    // How one message ends.
    struct Outcome
    {
        std::optional<Error> error;
        std::optional<QString> uidSession; // CreateSession
        std::optional<QString> strOrder; // change documents
        std::vector<ForcedSend> forcedSends; // PutAll
        std::vector<RemovalsSent> removalsSent; // ProcessAll, PutAll: what the body carried
        // Completes only when the test calls release().
        bool hold = false;
        // Runs on the run's thread right before the completion (the moment a reply arrives).
        std::function<void()> beforeCompletion;

        static Outcome failure(
            int code, const QString &domain = QStringLiteral("SDSoapRequestErrorDomain"))
        {
            Outcome o;
            o.error
                = Error::inDomain(Error::Kind::Server, domain, code, QStringLiteral("scripted"));
            return o;
        }
        static Outcome held()
        {
            Outcome o;
            o.hold = true;
            return o;
        }
    };

    class Script
    {
    public:
        // Defaults: CreateSession gives "SESSION-NEW", GetSessionChanges and PutAll give the
        // order mark "42"; everything else succeeds.
        Script();

        // The answer of every call of `message` that finds no queued one.
        void setDefault(const QString &message, Outcome outcome);
        // The answer of the next call of `message` (first in, first out).
        void enqueue(const QString &message, Outcome outcome);

        std::vector<Call> calls() const;
        QStringList messages() const;
        int count(const QString &message) const;
        void clearCalls();

        // Held calls, completed in order by release() on the run's thread.
        int heldCount(const QString &message) const;
        bool release(const QString &message);

        SyncTransport::Factory factory();
        SDSync::TransferStep transferStep(const QString &message);

        struct State;

    private:
        std::shared_ptr<State> m_state;
    };

    FakeSyncTransport(std::shared_ptr<Script::State> state, QNetworkAccessManager &network);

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

private:
    // Records the call, takes its outcome and completes through `fire` (now or on release).
    void answer(Call call, const std::function<void(const Outcome &)> &fire);

    std::shared_ptr<Script::State> m_state;
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace velmora::test
