/*
 * Mirrors a fixed list of secret keys in memory, read from a keyring backend once by load() and
 * written through afterwards. The mode goes from NotLoaded to Keyring or MemoryOnly, and only
 * Keyring mode sends writes to the backend. Changes made before load are noted by key and replayed
 * once the read succeeds. Each request sent raises m_pending under the mutex, and its reply lowers
 * it in finishRequest(), which wakes flush() waiters. Backend calls run only on the owning thread.
 */
#include "Platform/Secrets/KeychainSecretStore.h"

#include "Core/Log/Log.h"
#include "Platform/Secrets/QtKeychainBackend.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace velmora {

using Status = KeyringBackend::Status;

KeychainSecretStore::KeychainSecretStore(const QString &service, QStringList keys,
                                         QObject *parent)
    : KeychainSecretStore(std::make_unique<QtKeychainBackend>(service), std::move(keys), parent)
{
}

KeychainSecretStore::KeychainSecretStore(std::unique_ptr<KeyringBackend> backend,
                                         QStringList keys, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_keys(std::move(keys))
{
}

// Replies arrive only as events of the owner's thread, so only there can the destructor wait for
// them.
KeychainSecretStore::~KeychainSecretStore()
{
    if (QThread::currentThread() == thread())
        flush(2000);
}

bool KeychainSecretStore::isKeyringInUse() const
{
    std::lock_guard lock(m_mutex);
    return m_mode == Mode::Keyring;
}

void KeychainSecretStore::enterMemoryOnly(const QString &reason)
{
    bool warn = false;
    {
        std::lock_guard lock(m_mutex);
        m_mode = Mode::MemoryOnly;
        warn = !m_warned;
        m_warned = true;
    }
    if (warn)
        VLOG_W(QStringLiteral("no keyring answered (%1); passwords and session ids are kept in "
                              "memory for this run only and must be entered again next time")
                   .arg(reason));
}

bool KeychainSecretStore::load(int timeoutMs)
{
    Q_ASSERT(QThread::currentThread() == thread());
    {
        std::lock_guard lock(m_mutex);
        // A second call reads nothing again and reports the mode the first one settled on, so a
        // failed load stays memory-only.
        if (m_mode != Mode::NotLoaded)
            return m_mode == Mode::Keyring;
    }

    struct LoadState
    {
        int remaining = 0;
        QString failure;
        QHash<QString, QString> found;
        bool abandoned = false;
    };
    // Shared, because replies after the deadline run after this returns; abandoned makes them stop
    // before touching the dead loop.
    auto state = std::make_shared<LoadState>();
    state->remaining = static_cast<int>(m_keys.size());

    QEventLoop loop;
    for (const QString &key : m_keys) {
        m_backend->read(key, [state, key, &loop](const KeyringBackend::Reply &reply) {
            // An answer after the deadline finds the loop gone and is dropped.
            if (state->abandoned)
                return;
            // NotFound just leaves the key empty; any other non-Ok status is a failure, and the
            // first one's message becomes the memory-only reason.
            if (reply.status == Status::Ok)
                state->found.insert(key, reply.value);
            else if (reply.status != Status::NotFound && state->failure.isEmpty())
                state->failure = reply.message.isEmpty() ? QStringLiteral("keyring error")
                                                         : reply.message;
            if (--state->remaining == 0)
                loop.quit();
        });
    }
    bool timedOut = false;
    // Replies never arrive inside read(), so remaining is zero here only for an empty key list,
    // which then goes straight to Keyring mode without waiting.
    if (state->remaining > 0) {
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, [&loop, &timedOut] {
            timedOut = true;
            loop.quit();
        });
        deadline.start(timeoutMs);
        loop.exec();
    }
    state->abandoned = true;

    if (timedOut || !state->failure.isEmpty()) {
        enterMemoryOnly(timedOut ? QStringLiteral("no answer within %1 ms").arg(timeoutMs)
                                 : state->failure);
        return false;
    }

    QHash<QString, std::optional<QString>> toSend;
    {
        std::lock_guard lock(m_mutex);
        m_mode = Mode::Keyring;
        // Keyring values fill only keys unchanged before load: a key written as 'x' before load
        // stays 'x' even though the keyring held 'y'.
        for (auto it = state->found.cbegin(); it != state->found.cend(); ++it)
            if (!m_changedBeforeLoad.contains(it.key()))
                m_values.insert(it.key(), it.value());
        // Changes made before the keyring was read win over what it held.
        for (const QString &key : std::as_const(m_changedBeforeLoad)) {
            // Each such key is replayed as its current value, or as a removal when memory no
            // longer holds it, so the keyring comes to match memory.
            const auto it = m_values.constFind(key);
            toSend.insert(key, it == m_values.constEnd() ? std::nullopt
                                                         : std::optional<QString>(*it));
        }
        m_changedBeforeLoad.clear();
        m_pending += static_cast<int>(toSend.size());
    }
    for (auto it = toSend.cbegin(); it != toSend.cend(); ++it)
        sendToKeyring(it.key(), it.value());
    return true;
}

std::optional<QString> KeychainSecretStore::read(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void KeychainSecretStore::write(const QString &key, const std::optional<QString> &value)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        // Computed before the update, so a write that changes nothing, such as removing an absent
        // key, sends no request once loaded.
        const bool same = value ? (it != m_values.constEnd() && *it == *value)
                                : it == m_values.constEnd();
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
        if (m_mode == Mode::NotLoaded)
            m_changedBeforeLoad.insert(key);
        // Pending is raised before the lock is released, so a flush() elsewhere already waits for
        // this request.
        if (m_mode != Mode::Keyring || same)
            return;
        ++m_pending;
    }
    if (QThread::currentThread() == thread()) {
        sendToKeyring(key, value);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, key, value] { sendToKeyring(key, value); }, Qt::QueuedConnection);
}

void KeychainSecretStore::removeAll()
{
    QStringList keys;
    {
        std::lock_guard lock(m_mutex);
        // Every fixed key plus any other key held in memory gets a delete, stored value or not:
        // three fixed keys and one extra raise pending by four.
        keys = m_keys;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            if (!keys.contains(it.key()))
                keys.append(it.key());
        m_values.clear();
        if (m_mode == Mode::NotLoaded)
            for (const QString &key : std::as_const(keys))
                m_changedBeforeLoad.insert(key);
        if (m_mode != Mode::Keyring)
            return;
        m_pending += static_cast<int>(keys.size());
    }
    for (const QString &key : std::as_const(keys)) {
        if (QThread::currentThread() == thread())
            sendToKeyring(key, std::nullopt);
        else
            QMetaObject::invokeMethod(
                this, [this, key] { sendToKeyring(key, std::nullopt); }, Qt::QueuedConnection);
    }
}

void KeychainSecretStore::sendToKeyring(const QString &key, const std::optional<QString> &value)
{
    QPointer<KeychainSecretStore> self(this);
    // The QPointer makes a reply that finds the store destroyed do nothing.
    auto done = [self, key, removing = !value.has_value()](const KeyringBackend::Reply &reply) {
        if (!self)
            return;
        // A refusal is only logged, naming the key and the backend's message, never the value, and
        // it still counts as finished.
        if (reply.status != Status::Ok)
            VLOG_W(QStringLiteral("the keyring refused to %1 %2: %3")
                       .arg(removing ? QStringLiteral("delete") : QStringLiteral("store"), key,
                            reply.message));
        self->finishRequest();
    };
    if (value)
        m_backend->write(key, *value, std::move(done));
    else
        m_backend->remove(key, std::move(done));
}

void KeychainSecretStore::finishRequest()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending > 0)
            --m_pending;
        if (m_pending != 0)
            return;
        // The signal is emitted after the lock is released, so its slots may call back into the
        // store.
        m_idle.notify_all();
    }
    Q_EMIT requestsFinished();
}

bool KeychainSecretStore::flush(int timeoutMs)
{
    if (QThread::currentThread() != thread()) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_pending == 0; });
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_pending == 0)
            return true;
    }
    // The keyring's answers arrive as events of this thread.
    QEventLoop loop;
    connect(this, &KeychainSecretStore::requestsFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends on the signal or the timer, so pending is read again to tell which.
    std::lock_guard lock(m_mutex);
    return m_pending == 0;
}

} // namespace velmora
