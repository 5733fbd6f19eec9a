/*
 * Implements SyncTransport by building one JSON request object per call, tracking it weakly, and
 * starting it on the shared network manager. Each request's result is turned into the transport's
 * reply types and passed to the caller's completion. processAll, getSessionChanges and putAll also
 * get a ParserChangeDocumentApplier built from the run's change list, the parser environment and
 * the stop check. The destructor cancels every tracked request that is still alive.
 */
#include "Core/Sync/MessageSyncTransport.h"

#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/ParserChangeDocumentApplier.h"
#include "Core/Sync/SDClearSessionChangesRequestJSON.h"
#include "Core/Sync/SDCreateSessionRequestJSON.h"
#include "Core/Sync/SDCreateSessionResponseJSON.h"
#include "Core/Sync/SDGetSessionChangesRequestJSON.h"
#include "Core/Sync/SDProcessAllRequestJSON.h"
#include "Core/Sync/SDPutAllRequestJSON.h"
#include "Core/Sync/SDVerifyUserRequestJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/SyncChangeList.h"

#include <QNetworkAccessManager>

#include <algorithm>

namespace velmora {

namespace {

// Turns a typed completion into the request's error callback, passing the Error straight to it, so
// each call reports both outcomes through one completion.
template <typename T> SDSoapRequestJSON::ErrorBlock failWith(SyncTransport::Completion<T> done)
{
    return [done = std::move(done)](const Error &error) { done(error); };
}

SyncTransport::ChangeDocumentResult documentResult(const ResultJSONData &result)
{
    // Only str_order is taken from the reply; the second member starts empty and is filled by the
    // callers that have removals to report.
    return SyncTransport::ChangeDocumentResult { result.str_order, {} };
}

} // namespace

MessageSyncTransport::MessageSyncTransport(QNetworkAccessManager &network, Options options)
    : m_network(network)
    , m_context(options.context ? *options.context : SDSoapContext::shared())
    , m_parserEnvironment(std::move(options.parserEnvironment))
    , m_pushToken(std::move(options.pushToken))
{ }

MessageSyncTransport::~MessageSyncTransport()
{
    // Only weak pointers are held, so the transport never keeps a message alive; messages already
    // gone are skipped.
    for (const std::weak_ptr<SDSoapRequestJSON> &weak : m_underWay) {
        if (const std::shared_ptr<SDSoapRequestJSON> message = weak.lock())
            message->cancel();
    }
}

SyncTransport::Factory MessageSyncTransport::factory(Options options)
{
    // The factory keeps the options, and each call builds a new transport with them on the manager
    // it is given.
    return [options = std::move(options)](QNetworkAccessManager &network) {
        return std::unique_ptr<SyncTransport>(new MessageSyncTransport(network, options));
    };
}

std::shared_ptr<ChangeDocumentApplier> MessageSyncTransport::applierFor(
    SyncChangeList *changes) const
{
    // The run's change list collects the applied records when it is an observer as well.
    auto *observer = dynamic_cast<ChangeApplyObserver *>(changes);
    return std::make_shared<ParserChangeDocumentApplier>(observer, m_parserEnvironment, m_stopped);
}

void MessageSyncTransport::setStopCheck(std::function<bool()> stopped)
{
    // This affects only the appliers built after the call, since applierFor reads m_stopped when
    // each request starts.
    m_stopped = std::move(stopped);
}

void MessageSyncTransport::track(const std::shared_ptr<SDSoapRequestJSON> &message)
{
    // Expired entries are pruned on every call, so the list holds at most the finished messages
    // since the last call plus the live ones.
    m_underWay.erase(std::remove_if(m_underWay.begin(), m_underWay.end(),
                         [](const auto &weak) { return weak.expired(); }),
        m_underWay.end());
    m_underWay.push_back(message);
}

void MessageSyncTransport::createSession(
    const CreateSessionRequest &request, Completion<CreateSessionReply> done)
{
    auto message = std::make_shared<SDCreateSessionRequestJSON>(
        request.login, request.password, request.appleId, m_context);
    track(message);
    message->startWithSaveToDataJSON(
        &m_network,
        [done](const std::shared_ptr<SDSoapResponseJSON> &reply) {
            CreateSessionReply result;
            // uidSession is set only when the reply has the create-session type; otherwise it
            // stays empty while the raw response is still passed on.
            if (const auto session = std::dynamic_pointer_cast<SDCreateSessionResponseJSON>(reply))
                result.uidSession = session->uid_session();
            result.reply.response = reply;
            done(std::move(result));
        },
        failWith(done));
}

void MessageSyncTransport::verifyUser(const QString &uidSession, Completion<Reply> done)
{
    auto message = std::make_shared<SDVerifyUserRequestJSON>(
        uidSession, std::nullopt, std::nullopt, m_context);
    track(message);
    message->startWithSaveToDataJSON(
        &m_network,
        [done](const std::shared_ptr<SDSoapResponseJSON> &reply) { done(Reply { reply }); },
        failWith(done));
}

void MessageSyncTransport::processAll(const QString &uidSession, bool isFullSync,
    SyncChangeList *changes, Completion<ChangeDocumentResult> done)
{
    auto message = std::make_shared<SDProcessAllRequestJSON>(uidSession, isFullSync, m_context);
    track(message);
    message->startWithSaveToBaseJSON(
        &m_network, applierFor(changes),
        [done, removals = message->removalsSent()](
            const std::shared_ptr<SDSoapResponseJSON> &, const ResultJSONData &result) {
            ChangeDocumentResult applied = documentResult(result);
            applied.removalsSent = removals;
            done(std::move(applied));
        },
        failWith(done));
}

void MessageSyncTransport::getSessionChanges(
    const QString &uidSession, SyncChangeList *changes, Completion<ChangeDocumentResult> done)
{
    auto message = std::make_shared<SDGetSessionChangesRequestJSON>(uidSession, false, m_context);
    track(message);
    message->startWithSaveToBaseJSON(
        &m_network, applierFor(changes),
        [done](const std::shared_ptr<SDSoapResponseJSON> &, const ResultJSONData &result) {
            done(documentResult(result));
        },
        failWith(done));
}

void MessageSyncTransport::clearSessionChanges(
    const QString &uidSession, const QString &strOrder, SyncChangeList *, Completion<void> done)
{
    auto message = std::make_shared<SDClearSessionChangesRequestJSON>(
        uidSession, false, strOrder, m_context);
    track(message);
    // The change list is not used here, and success carries no data beyond an empty Result.
    message->startWithSaveToDataJSON(
        &m_network, [done](const std::shared_ptr<SDSoapResponseJSON> &) { done(Result<void>()); },
        failWith(done));
}

void MessageSyncTransport::putAll(const QString &uidSession, bool isFullSync,
    SyncChangeList *changes, Completion<PutAllResult> done)
{
    // A push-token provider in the options takes precedence over ServerAPI::deviceToken().
    const std::optional<QString> token = m_pushToken ? m_pushToken() : ServerAPI::deviceToken();
    auto message = std::make_shared<SDPutAllRequestJSON>(uidSession, isFullSync, token, m_context);
    track(message);
    // Taken now: the completion must not keep the message alive through its own callback.
    std::vector<ForcedSend> forced = forcedSends(message->sent());
    std::vector<RemovalsSent> removals = removalsSent(message->sent());
    message->startWithSaveToBaseJSON(
        &m_network, applierFor(changes),
        [done, forced = std::move(forced), removals = std::move(removals)](
            const std::shared_ptr<SDSoapResponseJSON> &, const ResultJSONData &result) {
            ChangeDocumentResult applied = documentResult(result);
            applied.removalsSent = removals;
            done(PutAllResult { std::move(applied), forced });
        },
        failWith(done));
}

std::vector<SyncTransport::ForcedSend> MessageSyncTransport::forcedSends(
    const SDPutAllBody::Sent &sent)
{
    std::vector<ForcedSend> forced;
    // The output follows the order of standardRecordLists, not the hash order of sent.forced.
    // Lists that are absent or empty are left out: if list A is empty and list B holds uids, only
    // B is returned.
    for (const SDPutAllBody::RecordList &list : SDPutAllBody::standardRecordLists()) {
        const auto it = sent.forced.constFind(list.key);
        if (it != sent.forced.constEnd() && !it->isEmpty())
            forced.push_back(ForcedSend { list.meta, *it });
    }
    return forced;
}

std::vector<SyncTransport::RemovalsSent> MessageSyncTransport::removalsSent(
    const SDPutAllBody::Sent &sent)
{
    std::vector<RemovalsSent> removals;
    // As in forcedSends, the order is that of standardRemovalLists, and empty or absent removal
    // lists are skipped.
    for (const SDPutAllBody::RemovalList &list : SDPutAllBody::standardRemovalLists()) {
        const auto it = sent.removals.constFind(list.key);
        if (it != sent.removals.constEnd() && !it->isEmpty())
            removals.push_back(RemovalsSent { list.meta, *it });
    }
    return removals;
}

} // namespace velmora
