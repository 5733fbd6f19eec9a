#pragma once

#include "Platform/Secrets/KeyringBackend.h"
#include "Platform/Secrets/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmora {

// Secrets held in memory, read once from the desktop keyring at start-up and written through
// to it.
//
// When no keyring answers (a bare session, CI) the store keeps secrets in memory for the life
// of the process and says so with one warning; it never writes them anywhere else.
//
// Thread: read, write and removeAll may be called from any thread and return at once; the
// keyring requests run on the thread that owns this object, which must run an event loop.
// load() and flush() are called on that thread.
class KeychainSecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    // Uses the system keyring through QtKeychain; `service` names the entries.
    KeychainSecretStore(const QString &service, QStringList keys, QObject *parent = nullptr);
    KeychainSecretStore(std::unique_ptr<KeyringBackend> backend, QStringList keys,
                        QObject *parent = nullptr);
    // Waits briefly for writes still on their way to the keyring.
    ~KeychainSecretStore() override;

    // Reads every key once. Runs a local event loop until the keyring answered or `timeoutMs`
    // passed (a locked keyring may ask the user to unlock it); this happens at start-up, before
    // any window exists. Returns true when the keyring is in use, false when secrets stay in
    // memory only.
    bool load(int timeoutMs = 30000);
    bool isKeyringInUse() const;
    // Waits, up to `timeoutMs`, until every write handed to the keyring has finished. True when
    // none is left.
    bool flush(int timeoutMs = 5000);

    std::optional<QString> read(const QString &key) const override;
    void write(const QString &key, const std::optional<QString> &value) override;
    void removeAll() override;
    bool keepsSecretsAcrossRuns() const override { return isKeyringInUse(); }

Q_SIGNALS:
    // Every request handed to the keyring has finished; emitted on the owner's thread.
    void requestsFinished();

private:
    enum class Mode { NotLoaded, Keyring, MemoryOnly };

    void enterMemoryOnly(const QString &reason);
    // On the owner's thread.
    void sendToKeyring(const QString &key, const std::optional<QString> &value);
    void finishRequest();

    std::unique_ptr<KeyringBackend> m_backend;
    const QStringList m_keys;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_idle;
    Mode m_mode = Mode::NotLoaded;
    QHash<QString, QString> m_values;
    QSet<QString> m_changedBeforeLoad;
    int m_pending = 0;
    bool m_warned = false;
};

} // namespace velmora
