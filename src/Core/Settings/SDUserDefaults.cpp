/*
 * Keeps the application's settings as a key/value map stored whole in one file through
 * SettingsFile. Keys listed as secret never enter that map: they go to the SecretStore, or to an
 * in-memory map when there is none. A reader/writer lock guards the map, the cached login and the
 * attached handlers. Writers change the map and save it under the exclusive lock, then log and
 * write secrets after releasing it. The typed getters accept only matching variant types. After it
 * fills in defaults or wipes values, the store reloads the attached SDSyncSettings outside the
 * lock.
 */
#include "Core/Settings/SDUserDefaults.h"

#include "Core/Log/Log.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SettingsFile.h"
#include "Platform/Secrets/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace velmora {

namespace {

// Stays null until setShared() installs an instance, and the destructor clears it only while it
// still points at that instance.
std::atomic<SDUserDefaults *> g_sharedSDUserDefaults{nullptr};

bool isIntegerType(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong;
}

// Accepts only the four integer types. Doubles and strings give none. An unsigned 64-bit value
// above the signed maximum also gives none rather than wrapping.
std::optional<qint64> integerOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::ULongLong) {
        const qulonglong v = value.toULongLong();
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(v);
    }
    if (isIntegerType(type))
        return value.toLongLong();
    return std::nullopt;
}

// One integer of a working-day time; the text as a whole must be a decimal integer.
std::optional<int> timePart(const QString &text)
{
    bool ok = false;
    // Base 10 and the whole part must parse, so "9a" gives none and "09" gives 9.
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<std::pair<int, int>> hourMinute(const QString &text)
{
    // Parts after the second are ignored, so "09:00:30" reads as 9:00. A text without ':' gives
    // none.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return std::nullopt;
    const auto hour = timePart(parts.at(0));
    const auto minute = timePart(parts.at(1));
    // The planner lays hours out on a 24-hour grid: a time outside it is no working day.
    if (!hour || !minute || *hour < 0 || *hour > 24 || *minute < 0 || *minute > 59
        || (*hour == 24 && *minute != 0))
        return std::nullopt;
    return std::pair{*hour, *minute};
}

} // namespace

SDUserDefaults::SDUserDefaults(QString filePath, SecretStore *secrets, const Clock &clock)
    : m_filePath(std::move(filePath)), m_secrets(secrets), m_clock(clock)
{
    // Reads the file at construction, so every getter sees the stored values from the start.
    load();
}

SDUserDefaults::~SDUserDefaults()
{
    SDUserDefaults *self = this;
    g_sharedSDUserDefaults.compare_exchange_strong(self, nullptr);
}

SDUserDefaults &SDUserDefaults::shared()
{
    if (SDUserDefaults *installed = g_sharedSDUserDefaults.load())
        return *installed;
    // An empty path and no secret store: nothing is read or saved, and secrets live only in
    // memory.
    static SDUserDefaults fallback(QString(), nullptr);
    static std::once_flag warned;
    std::call_once(warned, [] {
        VLOG_W(QStringLiteral("settings store used before start-up set it up; values are kept "
                              "in memory only"));
    });
    return fallback;
}

void SDUserDefaults::setShared(SDUserDefaults *instance)
{
    g_sharedSDUserDefaults.store(instance);
}

std::optional<QString> SDUserDefaults::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // No writable configuration folder gives none.
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(QStringLiteral("settings.dat"));
}

QString SDUserDefaults::filePath() const
{
    return m_filePath;
}

void SDUserDefaults::load()
{
    QStringList warnings;
    QVariantMap values;
    // An empty path means memory only: the store starts empty.
    if (!m_filePath.isEmpty()) {
        auto read = SettingsFile::read(m_filePath);
        if (read) {
            values = std::move(read).value();
        } else {
            // Keep the unreadable file aside rather than overwrite it: it may still be
            // recovered by hand, and the store starts empty as on a first launch.
            const QString aside = m_filePath + QStringLiteral(".unreadable");
            // The previous aside copy is removed first, because QFile::rename does not replace an
            // existing file.
            QFile::remove(aside);
            const bool moved = QFile::rename(m_filePath, aside);
            warnings << QStringLiteral("%1; starting with empty settings%2")
                            .arg(read.error().detail,
                                 moved ? QStringLiteral(", old file kept as ") + aside
                                       : QString());
        }
    }

    // A secret found in the file (written by an older build or by hand) moves to the secret
    // store and leaves the file.
    bool migrated = false;
    // A secret already in the secret store wins over the copy in the file. Either way the file's
    // copy is taken out of the map.
    for (SETTINGS_KEY key : secretSettingsKeys()) {
        const QString raw = rawValue(key);
        if (!values.contains(raw))
            continue;
        const QVariant secret = values.take(raw);
        // This runs before the exclusive lock is taken, because readSecret and writeSecret may
        // lock m_lock themselves.
        if (!readSecret(key))
            writeSecret(key, secret);
        migrated = true;
    }

    std::optional<QString> problem;
    {
        std::unique_lock lock(m_lock);
        m_values = std::move(values);
        if (migrated)
            problem = persistLocked();
    }
    for (const QString &warning : warnings)
        VLOG_W(warning);
    if (migrated)
        VLOG_I(QStringLiteral("moved secrets out of the settings file into the keyring"));
    reportPersist(problem, {});
    // Registers each stored secret with the log so that it is masked in log output.
    maskSecretsInLog();
}

void SDUserDefaults::maskSecretsInLog() const
{
    for (SETTINGS_KEY key : secretSettingsKeys())
        if (const auto secret = readSecret(key))
            Log::registerSecret(*secret);
}

std::optional<QString> SDUserDefaults::readSecret(SETTINGS_KEY key) const
{
    const QString raw = rawValue(key);
    // With a secret store, the lock is not taken and the store is asked directly.
    if (m_secrets)
        return m_secrets->read(raw);
    std::shared_lock lock(m_lock);
    const auto it = m_memorySecrets.constFind(raw);
    if (it == m_memorySecrets.constEnd())
        return std::nullopt;
    return *it;
}

void SDUserDefaults::writeSecret(SETTINGS_KEY key, const QVariant &value)
{
    const QString raw = rawValue(key);
    std::optional<QString> text;
    // An invalid variant clears the secret: the store gets no text and the memory map drops the
    // key. A valid value is turned to text and registered with the log before it is written.
    if (value.isValid()) {
        text = value.toString();
        Log::registerSecret(*text);
    }
    if (m_secrets) {
        m_secrets->write(raw, text);
        return;
    }
    std::unique_lock lock(m_lock);
    if (text)
        m_memorySecrets.insert(raw, *text);
    else
        m_memorySecrets.remove(raw);
}

QVariant SDUserDefaults::valueForRaw(const QString &raw, std::optional<SETTINGS_KEY> key) const
{
    // A secret key never reads the file's map, even if a copy were there.
    if (key && isSecretSettingsKey(*key)) {
        const auto secret = readSecret(*key);
        return secret ? QVariant(*secret) : QVariant();
    }
    std::shared_lock lock(m_lock);
    return m_values.value(raw);
}

QVariant SDUserDefaults::value(SETTINGS_KEY key) const
{
    return valueForRaw(rawValue(key), key);
}

QVariant SDUserDefaults::value(const QString &rawKey) const
{
    // A raw key that names a known setting is routed through that setting, so a raw read of a
    // secret also goes to the secret store.
    return valueForRaw(rawKey, settingsKeyFromRawValue(rawKey));
}

bool SDUserDefaults::boolValue(SETTINGS_KEY key) const
{
    const QVariant v = value(key);
    // Only a stored Boolean counts, so an int 1 or the string "true" reads as false.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<QString> SDUserDefaults::stringValue(SETTINGS_KEY key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint32> SDUserDefaults::int32Value(SETTINGS_KEY key) const
{
    const auto v = integerOf(value(key));
    // An integer outside qint32 gives none instead of being cut down.
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*v);
}

std::optional<qint64> SDUserDefaults::integerValue(SETTINGS_KEY key) const
{
    const QVariant v = value(key);
    // Doubles are accepted here and cut toward zero, so 5.9 gives 5.
    if (v.typeId() == QMetaType::Double) {
        const double d = std::trunc(v.toDouble());
        // 2^63 itself is not representable; the bounds keep the cast defined.
        if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    return integerOf(v);
}

std::optional<double> SDUserDefaults::doubleValue(SETTINGS_KEY key) const
{
    const QVariant v = value(key);
    // Integers are widened to double; strings and Booleans give none.
    if (v.typeId() == QMetaType::Double || isIntegerType(v.typeId()))
        return v.toDouble();
    return std::nullopt;
}

std::optional<QDateTime> SDUserDefaults::dateValue(SETTINGS_KEY key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

// The caller must hold the exclusive lock and pass a non-null list for refused entries.
bool SDUserDefaults::applyLocked(SETTINGS_KEY key, const QVariant &value, QStringList *refused)
{
    const QString raw = rawValue(key);
    // An invalid value removes the key and counts as a change even when the key was absent.
    if (!value.isValid()) {
        m_values.remove(raw);
        return true;
    }
    if (!SettingsFile::isStorableType(value.typeId())) {
        refused->append(QStringLiteral("%1 (%2)").arg(raw, QString::fromLatin1(value.typeName())));
        return false;
    }
    m_values.insert(raw, value);
    return true;
}

std::optional<QString> SDUserDefaults::persistLocked()
{
    // A memory-only store never saves and never reports a problem.
    if (m_filePath.isEmpty())
        return std::nullopt;
    // The whole map is written on every save.
    const auto written = SettingsFile::write(m_filePath, m_values);
    const bool failedBefore = m_lastWriteFailed;
    // A later successful write clears the failure state, so the next failure is reported again.
    m_lastWriteFailed = !written;
    // One entry when saving starts to fail, not one per change while the disk stays full.
    if (!written && !failedBefore)
        return written.error().detail + QStringLiteral("; settings are kept in memory");
    return std::nullopt;
}

void SDUserDefaults::reportPersist(const std::optional<QString> &problem,
                                   const QStringList &refused)
{
    // Called after the lock is released, so logging never runs under m_lock.
    for (const QString &key : refused)
        VLOG_W(QStringLiteral("settings store refused a value of a type it cannot keep: ") + key);
    if (problem)
        VLOG_W(*problem);
}

void SDUserDefaults::setValue(const QVariant &value, SETTINGS_KEY key)
{
    setDic(SettingsDic{{key, value}});
}

void SDUserDefaults::setDic(const SettingsDic &dic)
{
    QStringList refused;
    std::optional<QString> problem;
    {
        std::unique_lock lock(m_lock);
        bool changed = false;
        // Secret keys are skipped here and written after the lock is released, because writeSecret
        // may take m_lock itself.
        for (auto it = dic.cbegin(); it != dic.cend(); ++it)
            if (!isSecretSettingsKey(it.key()))
                changed = applyLocked(it.key(), it.value(), &refused) || changed;
        // The batch is saved once, and only when at least one entry was applied.
        if (changed)
            problem = persistLocked();
    }
    for (auto it = dic.cbegin(); it != dic.cend(); ++it)
        if (isSecretSettingsKey(it.key()))
            writeSecret(it.key(), it.value());
    reportPersist(problem, refused);
}

std::optional<QString> SDUserDefaults::login() const
{
    {
        // Most calls only read the cached login under the shared lock.
        std::shared_lock lock(m_lock);
        if (m_login)
            return m_login;
    }
    std::unique_lock lock(m_lock);
    // Checked again under the exclusive lock, since another thread may have filled the cache
    // between the two locks.
    if (!m_login) {
        const QVariant stored = m_values.value(rawValue(SETTINGS_KEY::Login));
        if (stored.typeId() == QMetaType::QString)
            m_login = stored.toString();
    }
    return m_login;
}

void SDUserDefaults::setLogin(const std::optional<QString> &login)
{
    std::unique_lock lock(m_lock);
    // Changes only the cached value; the file entry is neither read nor written here.
    m_login = login;
}

const std::vector<std::pair<SETTINGS_KEY, QVariant>> &SDUserDefaults::defaultValues()
{
    using K = SETTINGS_KEY;
    static const std::vector<std::pair<SETTINGS_KEY, QVariant>> defaults{
        {K::tapOnStatus, QStringLiteral("COMPLETE_TASK")},
        {K::showTagsInNavigator, true},
        {K::showMarkersInNavigator, true},
        {K::showOverdueInNavigator, false},
        {K::hideCompletedTasks, true},
        {K::alarmsEnabled, 5},
        {K::remindersN, 0},
        {K::showTaskNumbersInNavigator, true},
        {K::showEmployeesInNavigator, true},
        {K::addingTasksToBottom, false},
        {K::enableTiming, true},
        {K::cal_number_of_first_week, true},
        {K::cal_show_week_number, true},
        {K::showUnreadInNavigator, true},
        {K::background, QStringLiteral("none")},
    };
    return defaults;
}

void SDUserDefaults::setUpDefaults()
{
    std::optional<QString> problem;
    {
        std::unique_lock lock(m_lock);
        bool changed = false;
        for (const auto &[key, value] : defaultValues()) {
            const QString raw = rawValue(key);
            // Only keys missing from the store are filled in, so stored choices are kept.
            if (m_values.contains(raw))
                continue;
            m_values.insert(raw, value);
            changed = true;
        }
        if (changed)
            problem = persistLocked();
    }
    reportPersist(problem, {});
    // Runs after the lock is released, because setup() reads the store through the getters, which
    // take m_lock.
    reloadSyncSettings();
}

void SDUserDefaults::removeAllValues()
{
    std::function<void()> resetCache;
    {
        // The handler is copied under the lock and called before the wipe, without the lock held.
        std::shared_lock lock(m_lock);
        resetCache = m_tasksCacheReset;
    }
    if (resetCache)
        resetCache();

    std::optional<QString> problem;
    {
        std::unique_lock lock(m_lock);
        m_login.reset();
        for (SETTINGS_KEY key : settingsKeyAllValues()) {
            // These two identifiers survive a wipe. Secrets are skipped here because they are not
            // in the map; they are cleared through writeSecret below.
            if (key == SETTINGS_KEY::clientUidForEvents || key == SETTINGS_KEY::cidIdentificator
                || isSecretSettingsKey(key))
                continue;
            m_values.remove(rawValue(key));
        }
        // Saved even when nothing was removed.
        problem = persistLocked();
    }
    for (SETTINGS_KEY key : secretSettingsKeys())
        writeSecret(key, QVariant());
    reportPersist(problem, {});

    setUpDefaults();
    // A failed save was logged by the write itself; the values stay in memory.
    static_cast<void>(synchronize());
    reloadSyncSettings();
}

bool SDUserDefaults::synchronize()
{
    std::optional<QString> problem;
    bool ok = true;
    {
        std::unique_lock lock(m_lock);
        problem = persistLocked();
        // Reports the state after this write, including a failure whose message was left out
        // because saving had already been failing.
        ok = !m_lastWriteFailed;
    }
    reportPersist(problem, {});
    return ok;
}

WorkTime SDUserDefaults::parseWorkTime(const QVariant &stored)
{
    const WorkTime fallback;
    if (stored.typeId() != QMetaType::QString)
        return fallback;
    const QString text = stored.toString();
    // Text without '-' gives the default day. Parts after the second '-' are ignored.
    if (!text.contains(QLatin1Char('-')))
        return fallback;
    const QStringList parts = text.split(QLatin1Char('-'));
    const auto begin = hourMinute(parts.at(0));
    const auto end = hourMinute(parts.at(1));
    // Either half unreadable ("abc-def", "9-18"): the whole default day, never half of one.
    if (!begin || !end)
        return fallback;
    // For example, "09:00-20:00" gives begin 9:00 and end 20:00.
    return WorkTime{begin->first, begin->second, end->first, end->second};
}

WorkTime SDUserDefaults::fetchWorkTime() const
{
    return parseWorkTime(value(SETTINGS_KEY::cal_work_time));
}

bool SDUserDefaults::getPresentInformationMessage() const
{
    const auto begin = dateValue(SETTINGS_KEY::offerDateBegin);
    const auto end = dateValue(SETTINGS_KEY::offerDateEnd);
    // Both offer dates must be stored as date-times, and a hidden offer is never shown.
    if (!begin || !end)
        return false;
    if (boolValue(SETTINGS_KEY::offerHide))
        return false;
    const QDateTime now = m_clock.wallClockNow();
    // The bounds are strict: at exactly the begin or the end time the message is not shown.
    return *begin < now && *end > now;
}

void SDUserDefaults::setTasksCacheReset(std::function<void()> reset)
{
    std::unique_lock lock(m_lock);
    m_tasksCacheReset = std::move(reset);
}

bool SDUserDefaults::hasTasksCacheReset() const
{
    std::shared_lock lock(m_lock);
    return bool(m_tasksCacheReset);
}

void SDUserDefaults::attachSyncSettings(SDSyncSettings *syncSettings)
{
    std::unique_lock lock(m_lock);
    m_syncSettings = syncSettings;
}

void SDUserDefaults::detachSyncSettings(SDSyncSettings *syncSettings)
{
    std::unique_lock lock(m_lock);
    // Only clears the link when it still points at the caller, so an instance attached later is
    // left in place.
    if (m_syncSettings == syncSettings)
        m_syncSettings = nullptr;
}

void SDUserDefaults::reloadSyncSettings()
{
    SDSyncSettings *sync = nullptr;
    {
        // The pointer is copied under the lock and setup() runs without the lock, because setup()
        // reads values through the getters, which lock m_lock.
        std::shared_lock lock(m_lock);
        sync = m_syncSettings;
    }
    if (sync)
        sync->setup();
}

} // namespace velmora
