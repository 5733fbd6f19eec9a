#pragma once

#include "Core/Settings/SETTINGS_KEY.h"
#include "Core/Utils/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace velmora {

class SDSyncSettings;
class SecretStore;

// A batch of values for setDic(), one per key.
using SettingsDic = QMap<SETTINGS_KEY, QVariant>;

// The working day, as four integers.
struct WorkTime
{
    int beginHour = 9;
    int beginMinute = 0;
    int endHour = 20;
    int endMinute = 0;

    bool operator==(const WorkTime &) const = default;
};

// The settings store: every locally remembered setting by its SETTINGS_KEY.
//
// Values keep their type across a restart (see SettingsFile). The secrets (Password,
// uidSession, uniqueAppleIDIdentifier) never reach the settings file: they go to the
// SecretStore given at construction and are registered with the log's mask.
//
// Thread: every member may be called from any thread. One read-write lock guards the values
// and the cached login; each change is written to disk before the call returns. Hooks and the
// attached SDSyncSettings are called without the lock held.
class SDUserDefaults
{
public:
    // `filePath` empty: nothing is written to disk (tests, and the fallback below).
    // `secrets` null: secrets are held by this instance in memory only. Not owned; it must
    // outlive this object.
    SDUserDefaults(QString filePath, SecretStore *secrets, const Clock &clock = Clock::system());
    ~SDUserDefaults();
    SDUserDefaults(const SDUserDefaults &) = delete;
    SDUserDefaults &operator=(const SDUserDefaults &) = delete;

    // The instance App installs. Before that (tools, tests of other areas) a memory-only store
    // answers, and one warning says so.
    static SDUserDefaults &shared();
    // Not owned; pass nullptr to uninstall before the instance dies.
    static void setShared(SDUserDefaults *instance);
    // Where the store lives by default: the application's config folder. None when the system
    // names no such folder.
    static std::optional<QString> defaultFilePath();

    QString filePath() const;
    // Registers every secret held now with the log's mask. Done at construction; called again
    // once the keyring has been read.
    void maskSecretsInLog() const;

    // The stored value, or an invalid QVariant when unset.
    QVariant value(SETTINGS_KEY key) const;
    // The same by key text, for callers that hold the text ("Login", "Password", ...).
    QVariant value(const QString &rawKey) const;
    // The value when it is a Boolean; false when unset or of another type (a text "YES" too).
    bool boolValue(SETTINGS_KEY key) const;
    // Typed reads; none when unset or of another type.
    std::optional<QString> stringValue(SETTINGS_KEY key) const;
    // An integer that fits 32 bits (Booleans and doubles are not integers).
    std::optional<qint32> int32Value(SETTINGS_KEY key) const;
    // Any integer, or a double cut toward zero.
    std::optional<qint64> integerValue(SETTINGS_KEY key) const;
    // Any number.
    std::optional<double> doubleValue(SETTINGS_KEY key) const;
    std::optional<QDateTime> dateValue(SETTINGS_KEY key) const;

    // An invalid QVariant removes the key. Values of a type the file cannot keep are refused
    // with a warning.
    void setValue(const QVariant &value, SETTINGS_KEY key);
    // Every pair, written to disk once.
    void setDic(const SettingsDic &dic);

    // The signed-in login, cached: filled from "Login" on the first read that finds it stored.
    // Setting it changes only the cached copy; none empties it so the next read loads again.
    std::optional<QString> login() const;
    void setLogin(const std::optional<QString> &login);

    // Writes the default of every unset key, then reloads the attached synchronised settings.
    void setUpDefaults();
    // Wipes every key except Locale, clientUidForEvents and cidIdentificator (secrets
    // included), writes the defaults again and reloads the synchronised settings.
    void removeAllValues();
    // Writes the values to disk again; false when the file cannot be written.
    [[nodiscard]] bool synchronize();

    // The working day from "cal_work_time"; 09:00-20:00 when unset or unreadable.
    WorkTime fetchWorkTime() const;
    static WorkTime parseWorkTime(const QVariant &stored);
    // Whether the server's information message is due now.
    bool getPresentInformationMessage() const;

    // The keys and values setUpDefaults() writes, in its order.
    static const std::vector<std::pair<SETTINGS_KEY, QVariant>> &defaultValues();

    // Empties the task cache before a wipe (wired by App).
    void setTasksCacheReset(std::function<void()> reset);
    bool hasTasksCacheReset() const;
    // SDSyncSettings attaches itself so setUpDefaults() and the wipe reload it.
    void attachSyncSettings(SDSyncSettings *syncSettings);
    void detachSyncSettings(SDSyncSettings *syncSettings);

private:
    void load();
    QVariant valueForRaw(const QString &raw, std::optional<SETTINGS_KEY> key) const;
    void writeSecret(SETTINGS_KEY key, const QVariant &value);
    std::optional<QString> readSecret(SETTINGS_KEY key) const;
    // Applies one pair to m_values (not to secrets); false when the value was refused.
    bool applyLocked(SETTINGS_KEY key, const QVariant &value, QStringList *refused);
    // Writes m_values to disk; the log entry, if any, for after the lock is released.
    std::optional<QString> persistLocked();
    void reportPersist(const std::optional<QString> &problem, const QStringList &refused);
    void reloadSyncSettings();

    const QString m_filePath;
    SecretStore *const m_secrets;
    const Clock &m_clock;

    // std::shared_mutex rather than QReadWriteLock: the thread checker sees through it.
    mutable std::shared_mutex m_lock; // guards everything below
    QVariantMap m_values;
    QHash<QString, QString> m_memorySecrets; // only when m_secrets is null
    mutable std::optional<QString> m_login;
    bool m_lastWriteFailed = false;
    std::function<void()> m_tasksCacheReset;
    SDSyncSettings *m_syncSettings = nullptr;
};

} // namespace velmora
