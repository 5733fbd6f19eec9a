/*
 * Every scripted message, whether a SyncTransport call or a transfer step, passes through one
 * shared State. take() records the call and picks its outcome, a queued one before the default.
 * complete() then either parks the completion as held or posts it to its context object's thread
 * with a queued invocation. Script is only a handle on that State, and factory() and
 * transferStep() capture the same shared pointer, so transports a run builds on its own thread
 * share the test's queues and call log. The mutex guards State's containers; completions run
 * outside it.
 */
#include "support/FakeSyncTransport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QThread>

namespace velmora::test {

struct FakeSyncTransport::Script::State
{
    mutable std::mutex mutex;
    std::map<QString, Outcome> defaults;
    std::map<QString, std::deque<Outcome>> queued;
    std::vector<Call> calls;
    // Held completions per message, each kept with the object whose thread will run it; the
    // QPointer lets release() see that the object has gone.
    std::map<QString, std::deque<std::pair<QPointer<QObject>, std::function<void()>>>> held;

    Outcome take(Call call)
    {
        QCoreApplication *app = QCoreApplication::instance();
        // Worked out on the calling thread before locking; with no application instance it is
        // false.
        call.onGuiThread = app && QThread::currentThread() == app->thread();
        std::lock_guard lock(mutex);
        calls.push_back(call);
        // operator[] makes an empty queue for a message never enqueued, which then falls through
        // to the default.
        auto &queue = queued[call.message];
        if (!queue.empty()) {
            Outcome outcome = std::move(queue.front());
            queue.pop_front();
            return outcome;
        }
        const auto it = defaults.find(call.message);
        // A message with neither a queued nor a default outcome gets an empty Outcome, which every
        // fire callback reads as success.
        return it == defaults.end() ? Outcome() : it->second;
    }

    // Completes now (queued on the context's thread) or when released.
    void complete(const QString &message, const Outcome &outcome, QPointer<QObject> context,
        std::function<void()> completion)
    {
        // Held entries are appended in arrival order, so successive release() calls complete them
        // first in, first out.
        if (outcome.hold) {
            std::lock_guard lock(mutex);
            held[message].emplace_back(std::move(context), std::move(completion));
            return;
        }
        // With the context object already destroyed the completion is dropped, and the caller's
        // callback never runs.
        if (context)
            QMetaObject::invokeMethod(context.data(), std::move(completion), Qt::QueuedConnection);
    }
};

FakeSyncTransport::Script::Script()
    : m_state(std::make_shared<State>())
{
    Outcome session;
    session.uidSession = QStringLiteral("SESSION-NEW");
    setDefault(QStringLiteral("CreateSession"), session);
    Outcome document;
    document.strOrder = QStringLiteral("42");
    setDefault(QStringLiteral("GetSessionChanges"), document);
    setDefault(QStringLiteral("PutAll"), document);
}

void FakeSyncTransport::Script::setDefault(const QString &message, Outcome outcome)
{
    std::lock_guard lock(m_state->mutex);
    m_state->defaults[message] = std::move(outcome);
}

void FakeSyncTransport::Script::enqueue(const QString &message, Outcome outcome)
{
    std::lock_guard lock(m_state->mutex);
    m_state->queued[message].push_back(std::move(outcome));
}

std::vector<FakeSyncTransport::Call> FakeSyncTransport::Script::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

QStringList FakeSyncTransport::Script::messages() const
{
    QStringList out;
    for (const Call &call : calls())
        out << call.message;
    return out;
}

int FakeSyncTransport::Script::count(const QString &message) const
{
    // Counts a snapshot of the log, so calls still arriving on other threads may not be included
    // yet.
    return int(messages().count(message));
}

void FakeSyncTransport::Script::clearCalls()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.clear();
}

int FakeSyncTransport::Script::heldCount(const QString &message) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->held.find(message);
    return it == m_state->held.end() ? 0 : int(it->second.size());
}

bool FakeSyncTransport::Script::release(const QString &message)
{
    std::pair<QPointer<QObject>, std::function<void()>> entry;
    {
        std::lock_guard lock(m_state->mutex);
        // operator[] lets an unknown message find an empty queue and answer false.
        auto &queue = m_state->held[message];
        if (queue.empty())
            return false;
        entry = std::move(queue.front());
        queue.pop_front();
    }
    // The entry is already popped, so a held call whose context died is discarded, not kept for a
    // later release.
    if (!entry.first)
        return false;
    // Queued even on the caller's thread: the completion runs later from that object's event loop,
    // never inside release().
    QMetaObject::invokeMethod(entry.first.data(), std::move(entry.second), Qt::QueuedConnection);
    return true;
}

SyncTransport::Factory FakeSyncTransport::Script::factory()
{
    // Each transport the factory builds shares this State and keeps it alive, even after the
    // Script itself is destroyed.
    auto state = m_state;
    return [state](QNetworkAccessManager &network) -> std::unique_ptr<SyncTransport> {
        return std::make_unique<FakeSyncTransport>(state, network);
    };
}

SDSync::TransferStep FakeSyncTransport::Script::transferStep(const QString &message)
{
    auto state = m_state;
    return [state, message](const SDSync::TransferContext &context, std::function<void()> done) {
        Call call;
        call.message = message;
        call.uidSession = context.uidSession;
        // Sampled once as the step starts; a cancellation after this point is not recorded in the
        // call.
        call.cancelledAtStart = context.isCancelled && context.isCancelled();
        const Outcome outcome = state->take(call);
        // The run's network manager is the context, so the step completes on that object's thread.
        state->complete(message, outcome, QPointer<QObject>(context.network),
            [outcome, done = std::move(done)]() {
                // The hook runs inside the completion, just before done(), both for immediate and
                // for released calls.
                if (outcome.beforeCompletion)
                    outcome.beforeCompletion();
                done();
            });
    };
}

FakeSyncTransport::FakeSyncTransport(
    std::shared_ptr<Script::State> state, QNetworkAccessManager &network)
    : m_state(std::move(state))
    , m_network(&network)
{ }

void FakeSyncTransport::answer(Call call, const std::function<void(const Outcome &)> &fire)
{
    // Copied before the call is moved into take(), so it stays usable as the held-queue key.
    const QString message = call.message;
    const Outcome outcome = m_state->take(std::move(call));
    // m_network is a QPointer, so once the manager is gone complete() drops the completion.
    m_state->complete(message, outcome, QPointer<QObject>(m_network.data()), [outcome, fire]() {
        if (outcome.beforeCompletion)
            outcome.beforeCompletion();
        fire(outcome);
    });
}

void FakeSyncTransport::createSession(
    const CreateSessionRequest &request, Completion<CreateSessionReply> done)
{
    Call call;
    call.message = QStringLiteral("CreateSession");
    call.login = request.login;
    call.password = request.password;
    call.appleId = request.appleId;
    answer(call, [done](const Outcome &o) {
        // An error wins over every other field of the Outcome.
        if (o.error) {
            done(*o.error);
            return;
        }
        CreateSessionReply reply;
        reply.uidSession = o.uidSession;
        reply.reply.response = QStringLiteral("CreateSession reply");
        done(reply);
    });
}

void FakeSyncTransport::verifyUser(const QString &uidSession, Completion<Reply> done)
{
    Call call;
    call.message = QStringLiteral("VerifyUser");
    call.uidSession = uidSession;
    answer(call, [done](const Outcome &o) {
        if (o.error) {
            done(*o.error);
            return;
        }
        Reply reply;
        reply.response = QStringLiteral("VerifyUser reply");
        done(reply);
    });
}

void FakeSyncTransport::processAll(const QString &uidSession, bool isFullSync, SyncChangeList *,
    Completion<ChangeDocumentResult> done)
{
    Call call;
    call.message = QStringLiteral("ProcessAll");
    call.uidSession = uidSession;
    call.isFullSync = isFullSync;
    // Forwards both the order mark and the removals; an empty Outcome gives empty ones.
    answer(call, [done](const Outcome &o) {
        if (o.error)
            done(*o.error);
        else
            done(ChangeDocumentResult { o.strOrder, o.removalsSent });
    });
}

void FakeSyncTransport::getSessionChanges(
    const QString &uidSession, SyncChangeList *, Completion<ChangeDocumentResult> done)
{
    Call call;
    call.message = QStringLiteral("GetSessionChanges");
    call.uidSession = uidSession;
    // Removals are never reported for this message, whatever the Outcome holds.
    answer(call, [done](const Outcome &o) {
        if (o.error)
            done(*o.error);
        else
            done(ChangeDocumentResult { o.strOrder, {} });
    });
}

void FakeSyncTransport::clearSessionChanges(
    const QString &uidSession, const QString &strOrder, SyncChangeList *, Completion<void> done)
{
    Call call;
    call.message = QStringLiteral("ClearSessionChanges");
    call.uidSession = uidSession;
    call.strOrder = strOrder;
    // Nothing comes back on success: a default-constructed Result<void> is the success value.
    answer(call, [done](const Outcome &o) {
        if (o.error)
            done(*o.error);
        else
            done(Result<void>());
    });
}

void FakeSyncTransport::putAll(
    const QString &uidSession, bool isFullSync, SyncChangeList *, Completion<PutAllResult> done)
{
    Call call;
    call.message = QStringLiteral("PutAll");
    call.uidSession = uidSession;
    call.isFullSync = isFullSync;
    answer(call, [done](const Outcome &o) {
        if (o.error) {
            done(*o.error);
            return;
        }
        PutAllResult result;
        result.document.strOrder = o.strOrder;
        result.document.removalsSent = o.removalsSent;
        // Only PutAll passes forced sends through.
        result.forcedSends = o.forcedSends;
        done(result);
    });
}

} // namespace velmora::test
