/*
 * Mirrors the account settings the sync server also keeps and merges them with the server's copy.
 * Each setting is a value paired with an optional change counter. Local setters raise the counter
 * and write value, counter and the pending-upload mark to SDUserDefaults in one batch. update()
 * adopts a server value only when the server's counter is greater. addXMLElementsJSON() emits the
 * pending values, and markUploaded() clears the mark only for the upload generation it was built
 * from. One mutex guards the mirror and the handlers, and every handler is called after that mutex
 * is released.
 */
#include "Core/Settings/SDSyncSettings.h"

#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QJsonValue>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Stays null until setShared() installs an instance, and the destructor resets it only while it
// still points at the object being destroyed.
std::atomic<SDSyncSettings *> g_sharedSDSyncSettings{nullptr};

using K = SETTINGS_KEY;
using V = SDSyncSettings::Values;

// The server sends numbers; a value of another kind (text, Boolean) or a number that is not a
// signed 32-bit integer counts as missing.
std::optional<qint32> int32Of(const QJsonValue &value)
{
    // Only JSON numbers qualify: a string such as "1" or a Boolean reads as missing.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // NaN fails the first test because trunc(NaN) never equals NaN, and infinities fail the range
    // tests, so the cast below is only reached for values inside the qint32 range. For example,
    // 3.5 gives none and 4.0 gives 4.
    if (d != std::trunc(d) || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(d);
}

// A switch is on only when the server sends the integer 1.
bool truthOf(const QJsonValue &value)
{
    const auto v = int32Of(value);
    // A missing or non-integer value and any integer other than 1 all read as off, so 2 is off
    // too.
    return v && *v == 1;
}

// The counter for a wire key travels under the same name with a "usn_" prefix, so "nav_show_tags"
// pairs with "usn_nav_show_tags".
QString counterWireKey(const QString &wireKey)
{
    return QStringLiteral("usn_") + wireKey;
}

// Indexed by alarmsEnabled: 0 and 1 both mean no lead time, and 2 to 6 give 5 to 60 minutes. The
// value 7 is handled apart, through remindersN.
constexpr std::array<int, 7> kMinutesByAlarm{0, 0, 5, 10, 15, 30, 60};

} // namespace

// One Boolean setting with four links: its member in Values, its counter member, the two store
// keys, and the name used on the wire for both directions.
struct SDSyncSettings::BoolRow
{
    bool V::*value;
    std::optional<qint32> V::*counter;
    SETTINGS_KEY valueKey;
    SETTINGS_KEY counterKey;
    const char *wireKey;
    // "add_task_to_begin" 1 means new tasks go to the top: the opposite of addingTasksToBottom.
    bool inverted;
};

namespace {

// Rows of boolRows(), in the order the server's table lists them.
enum BoolRowIndex {
    // These positions must match the order of the entries in boolRows(), because the setters index
    // the table by them.
    kAddToBottomRow,
    kFirstWeekRow,
    kShowWeekNumberRow,
    kTagsRow,
    kOverdueRow,
    kSummaryRow,
    kEmployeesRow,
    kMarkersRow,
    kBoolRowCount
};

} // namespace

// Built once, on the first call. Every loop over the rows runs kBoolRowCount times over this
// pointer.
const SDSyncSettings::BoolRow *SDSyncSettings::boolRows()
{
    static const std::array<BoolRow, kBoolRowCount> rows{{
        {&V::addingTasksToBottom, &V::usn_field_add_task_to_begin, K::addingTasksToBottom,
         K::usn_field_add_task_to_begin, "add_task_to_begin", true},
        {&V::cal_number_of_first_week, &V::usn_field_cal_number_of_first_week,
         K::cal_number_of_first_week, K::usn_field_cal_number_of_first_week,
         "cal_number_of_first_week", false},
        {&V::cal_show_week_number, &V::usn_field_cal_show_week_number, K::cal_show_week_number,
         K::usn_field_cal_show_week_number, "cal_show_week_number", false},
        {&V::showTagsInNavigator, &V::usn_field_nav_show_tags, K::showTagsInNavigator,
         K::usn_field_nav_show_tags, "nav_show_tags", false},
        {&V::showOverdueInNavigator, &V::usn_field_nav_show_overdue, K::showOverdueInNavigator,
         K::usn_field_nav_show_overdue, "nav_show_overdue", false},
        {&V::showTaskNumbersInNavigator, &V::usn_field_nav_show_summary,
         K::showTaskNumbersInNavigator, K::usn_field_nav_show_summary, "nav_show_summary", false},
        {&V::showEmployeesInNavigator, &V::usn_field_nav_show_emps, K::showEmployeesInNavigator,
         K::usn_field_nav_show_emps, "nav_show_emps", false},
        {&V::showMarkersInNavigator, &V::usn_field_nav_show_markers, K::showMarkersInNavigator,
         K::usn_field_nav_show_markers, "nav_show_markers", false},
    }};
    return rows.data();
}

SDSyncSettings::SDSyncSettings(SDUserDefaults &defaults) : m_defaults(defaults)
{
    // Registers for reloads: SDUserDefaults calls setup() on the attached instance after it fills
    // in defaults or wipes the store.
    m_defaults.attachSyncSettings(this);
}

SDSyncSettings::~SDSyncSettings()
{
    m_defaults.detachSyncSettings(this);
    SDSyncSettings *self = this;
    // compare_exchange only clears the global when it holds this object, so an instance installed
    // later is left in place.
    g_sharedSDSyncSettings.compare_exchange_strong(self, nullptr);
}

SDSyncSettings &SDSyncSettings::shared()
{
    // An installed instance always wins. The fallback is created only on the first call made while
    // none is installed.
    if (SDSyncSettings *installed = g_sharedSDSyncSettings.load())
        return *installed;
    // Never destroyed: the settings store it points at may be gone by static destruction.
    static SDSyncSettings *fallback = new SDSyncSettings(SDUserDefaults::shared());
    return *fallback;
}

void SDSyncSettings::setShared(SDSyncSettings *instance)
{
    g_sharedSDSyncSettings.store(instance);
}

void SDSyncSettings::setStartSyncHandler(std::function<void()> startSync)
{
    std::lock_guard lock(m_mutex);
    m_startSync = std::move(startSync);
}

void SDSyncSettings::setWorkTimeChangedHandler(std::function<void()> changed)
{
    std::lock_guard lock(m_mutex);
    m_workTimeChanged = std::move(changed);
}

bool SDSyncSettings::hasStartSyncHandler() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_startSync);
}

bool SDSyncSettings::hasWorkTimeChangedHandler() const
{
    std::lock_guard lock(m_mutex);
    return bool(m_workTimeChanged);
}

SDSyncSettings::Values SDSyncSettings::values() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

std::optional<int> SDSyncSettings::minutesForAlarms(int alarmsEnabled, double remindersN)
{
    // For example, 4 gives 15 and 0 gives 0.
    if (alarmsEnabled >= 0 && alarmsEnabled < static_cast<int>(kMinutesByAlarm.size()))
        return kMinutesByAlarm[static_cast<std::size_t>(alarmsEnabled)];
    // A custom lead time: remindersN is cut to whole minutes, so 45.9 gives 45. NaN, infinities
    // and values outside int give none.
    if (alarmsEnabled == 7) {
        const double minutes = std::trunc(remindersN);
        if (!std::isfinite(minutes) || minutes < std::numeric_limits<int>::min()
            || minutes > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(minutes);
    }
    return std::nullopt;
}

std::optional<int> SDSyncSettings::alarmsForMinutes(int minutes)
{
    if (minutes < 0)
        return std::nullopt;
    // The search starts at index 1, so 0 minutes maps to 1 rather than 0. For example, 30 gives 5,
    // and 45, which is not in the table, gives 7.
    for (std::size_t alarm = 1; alarm < kMinutesByAlarm.size(); ++alarm)
        if (kMinutesByAlarm[alarm] == minutes)
            return static_cast<int>(alarm);
    return 7;
}

qint32 SDSyncSettings::raised(const std::optional<qint32> &counter)
{
    // A setting that has never had a counter starts at 1. Otherwise the counter goes up by one, so
    // 3 gives 4.
    if (!counter)
        return 1;
    // At the top of the range the counter stays: wrapping to a negative value would let every
    // server copy win over this change.
    if (*counter == std::numeric_limits<qint32>::max())
        return *counter;
    return *counter + 1;
}

void SDSyncSettings::setup()
{
    std::lock_guard lock(m_mutex);
    // Starts from a fresh Values, so a setting missing from the store reads as the store getters
    // report it. A missing counter stays empty, and a missing Boolean or a non-Boolean stored
    // value reads as false.
    Values v;
    const BoolRow *rows = boolRows();
    for (int i = 0; i < kBoolRowCount; ++i) {
        v.*(rows[i].value) = m_defaults.boolValue(rows[i].valueKey);
        v.*(rows[i].counter) = m_defaults.int32Value(rows[i].counterKey);
    }
    v.cal_work_time = m_defaults.stringValue(K::cal_work_time);
    v.usn_field_cal_work_time = m_defaults.int32Value(K::usn_field_cal_work_time);
    v.remindersN = m_defaults.doubleValue(K::remindersN).value_or(0);
    const auto alarms = m_defaults.integerValue(K::alarmsEnabled);
    // alarmsEnabled falls back to 5 when the stored value is missing, not an integer, or outside
    // int.
    v.alarmsEnabled = alarms && *alarms >= std::numeric_limits<int>::min()
                              && *alarms <= std::numeric_limits<int>::max()
                          ? static_cast<int>(*alarms)
                          : 5;
    v.usn_field_reminders_in_n_minutes =
        m_defaults.int32Value(K::usn_field_reminders_in_n_minutes);
    v.usn_field_stopwatch = m_defaults.int32Value(K::usn_field_stopwatch);
    // A mark left by an earlier run means changes the server has not seen; a mark set in this
    // run survives a wipe of the store.
    v.needUploadData = m_values.needUploadData || m_defaults.boolValue(K::needUploadSyncSettings);
    m_values = v;
}

// The store is filled first and setup() then reloads the mirror from it. setup() takes m_mutex
// itself, and std::mutex is not recursive, so the lock cannot be held across that call.
void SDSyncSettings::setUpFirstSettigs()
{
    // Every setting starts with counter 3, so a server copy whose counter is 3 or lower leaves
    // these first-run values in place.
    const QVariant three = qint32(3);
    m_defaults.setDic(SettingsDic{
        {K::addingTasksToBottom, false},
        {K::usn_field_add_task_to_begin, three},
        {K::cal_number_of_first_week, true},
        {K::usn_field_cal_number_of_first_week, three},
        {K::cal_show_week_number, true},
        {K::usn_field_cal_show_week_number, three},
        {K::cal_work_time, QStringLiteral("09:00-20:00")},
        {K::usn_field_cal_work_time, three},
        {K::showTagsInNavigator, true},
        {K::usn_field_nav_show_tags, three},
        {K::showOverdueInNavigator, false},
        {K::usn_field_nav_show_overdue, three},
        {K::showTaskNumbersInNavigator, true},
        {K::usn_field_nav_show_summary, three},
        {K::showEmployeesInNavigator, true},
        {K::usn_field_nav_show_emps, three},
        {K::showMarkersInNavigator, true},
        {K::usn_field_nav_show_markers, three},
        {K::remindersN, 0},
        {K::alarmsEnabled, 1},
        {K::usn_field_reminders_in_n_minutes, three},
        {K::enableTiming, false},
        {K::usn_field_stopwatch, three},
        {K::needUploadSyncSettings, true},
    });
    setup();
    {
        std::lock_guard lock(m_mutex);
        m_values.needUploadData = true;
        // Raising the generation makes any upload built before this point unable to clear the mark
        // through markUploaded().
        ++m_uploadGeneration;
    }
    // Runs outside the mutex, because it takes the mutex itself before calling the handler.
    startSyncIfNeed();
}

void SDSyncSettings::update(const QJsonObject &dic)
{
    std::lock_guard lock(m_mutex);
    // Collects every value and counter the server wins, so that they are written to the store in
    // one batch at the end.
    SettingsDic pending;
    const BoolRow *rows = boolRows();

    // Returns whether the server copy of one setting wins. It loses when the server sends no
    // usable counter, or when the local counter is equal or greater. When it wins, its counter is
    // adopted at once. For example, local 4 against server 5 wins and local becomes 5, while local
    // 5 against server 5 keeps the local value. A missing local counter always loses to a server
    // counter.
    auto serverWins = [&](std::optional<qint32> V::*counter, SETTINGS_KEY counterKey,
                          const char *wireKey) -> bool {
        const auto server = int32Of(dic.value(counterWireKey(QLatin1String(wireKey))));
        if (!server)
            return false;
        std::optional<qint32> &local = m_values.*counter;
        if (local && *local >= *server)
            return false;
        local = *server;
        pending.insert(counterKey, *server);
        return true;
    };

    for (int i = 0; i < kBoolRowCount; ++i) {
        const BoolRow &row = rows[i];
        if (!serverWins(row.counter, row.counterKey, row.wireKey))
            continue;
        // A won row takes the server's value even when that value is missing or unreadable, which
        // counts as off before inversion. The value is queued only when it differs; the counter
        // was queued already.
        const bool truth = truthOf(dic.value(QLatin1String(row.wireKey)));
        const bool received = row.inverted ? !truth : truth;
        if (m_values.*(row.value) != received) {
            m_values.*(row.value) = received;
            pending.insert(row.valueKey, received);
        }
    }

    if (serverWins(&V::usn_field_cal_work_time, K::usn_field_cal_work_time, "cal_work_time")) {
        const QJsonValue text = dic.value(QStringLiteral("cal_work_time"));
        const std::optional<QString> received =
            text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
        if (m_values.cal_work_time != received) {
            m_values.cal_work_time = received;
            // No text from the server empties the mirror only; the stored day stays.
            if (received)
                pending.insert(K::cal_work_time, *received);
        }
    }

    if (serverWins(&V::usn_field_reminders_in_n_minutes, K::usn_field_reminders_in_n_minutes,
                   "reminders_in_n_minutes")) {
        // The server sends minutes, which are turned back into alarmsEnabled. 15 stores
        // alarmsEnabled 4 only, while 45 stores 7 and also remindersN 45. A missing or negative
        // value changes nothing here, although the counter was already adopted.
        const auto minutes = int32Of(dic.value(QStringLiteral("reminders_in_n_minutes")));
        if (const auto alarms = minutes ? alarmsForMinutes(*minutes) : std::nullopt) {
            m_values.alarmsEnabled = *alarms;
            pending.insert(K::alarmsEnabled, *alarms);
            if (*alarms == 7) {
                m_values.remindersN = *minutes;
                pending.insert(K::remindersN, *minutes);
            }
        }
    }

    // The store is written while m_mutex is held, so a concurrent local change cannot interleave
    // with this batch.
    if (!pending.isEmpty())
        m_defaults.setDic(pending);
}

void SDSyncSettings::addXMLElementsJSON(QJsonObject &body)
{
    std::lock_guard lock(m_mutex);
    // Without pending local changes the body is left without a "settings" key.
    if (!m_values.needUploadData)
        return;
    QJsonObject settings;
    const BoolRow *rows = boolRows();
    for (int i = 0; i < kBoolRowCount; ++i) {
        const BoolRow &row = rows[i];
        const auto counter = m_values.*(row.counter);
        // A setting that never had a counter is left out of the upload.
        if (!counter)
            continue;
        const bool onWire = row.inverted ? !(m_values.*(row.value)) : m_values.*(row.value);
        const QString key = QLatin1String(row.wireKey);
        // Values and counters go out as strings, and an inverted row is flipped back to the
        // server's meaning.
        settings.insert(key, onWire ? QStringLiteral("1") : QStringLiteral("0"));
        settings.insert(counterWireKey(key), QString::number(*counter));
    }
    // The reminder lead time is sent only when it has a counter and alarmsEnabled maps to minutes.
    // For example, alarmsEnabled 4 sends "15".
    if (const auto counter = m_values.usn_field_reminders_in_n_minutes) {
        if (const auto minutes = minutesForAlarms(m_values.alarmsEnabled, m_values.remindersN)) {
            settings.insert(QStringLiteral("reminders_in_n_minutes"), QString::number(*minutes));
            settings.insert(QStringLiteral("usn_reminders_in_n_minutes"), QString::number(*counter));
        }
    }
    // Inserted even when no setting had a counter, in which case it is an empty object.
    body.insert(QStringLiteral("settings"), settings);
}

quint64 SDSyncSettings::uploadGeneration() const
{
    std::lock_guard lock(m_mutex);
    return m_uploadGeneration;
}

void SDSyncSettings::markUploaded(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    // A change made after the upload was built is still to be sent.
    if (generation != m_uploadGeneration || !m_values.needUploadData)
        return;
    m_values.needUploadData = false;
    // The on-disk mark is cleared too, so the next launch does not upload the same changes again.
    m_defaults.setValue(false, K::needUploadSyncSettings);
}

void SDSyncSettings::persistLocalChange(SETTINGS_KEY valueKey, const QVariant &value,
                                        SETTINGS_KEY counterKey, qint32 counter)
{
    // A single batch writes the value, its counter and the upload mark together, in one save of
    // the store.
    m_defaults.setDic(SettingsDic{
        {valueKey, value},
        {counterKey, counter},
        {K::needUploadSyncSettings, true},
    });
}

void SDSyncSettings::setBool(int rowIndex, bool value)
{
    std::lock_guard lock(m_mutex);
    const BoolRow &row = boolRows()[rowIndex];
    // Setting the value it already has raises no counter and marks nothing for upload.
    if (m_values.*(row.value) == value)
        return;
    m_values.*(row.value) = value;
    // The mirror gets the raised counter before it is stored, so the next upload sends the same
    // counter that was saved.
    const qint32 counter = raised(m_values.*(row.counter));
    m_values.*(row.counter) = counter;
    m_values.needUploadData = true;
    ++m_uploadGeneration;
    persistLocalChange(row.valueKey, value, row.counterKey, counter);
}

void SDSyncSettings::set_addingTasksToBottom(bool value)
{
    setBool(kAddToBottomRow, value);
}

void SDSyncSettings::set_showTagsInNavigator(bool value)
{
    setBool(kTagsRow, value);
}

void SDSyncSettings::set_showOverdueInNavigator(bool value)
{
    setBool(kOverdueRow, value);
}

void SDSyncSettings::set_showTaskNumbersInNavigator(bool value)
{
    setBool(kSummaryRow, value);
}

void SDSyncSettings::set_showEmployeesInNavigator(bool value)
{
    setBool(kEmployeesRow, value);
}

void SDSyncSettings::set_showMarkersInNavigator(bool value)
{
    setBool(kMarkersRow, value);
}

void SDSyncSettings::set_alarmsEnabled(int value)
{
    std::lock_guard lock(m_mutex);
    if (m_values.alarmsEnabled == value)
        return;
    // alarmsEnabled has no counter of its own: it shares the reminder counter, because it travels
    // as reminders_in_n_minutes.
    m_values.alarmsEnabled = value;
    const qint32 counter = raised(m_values.usn_field_reminders_in_n_minutes);
    m_values.usn_field_reminders_in_n_minutes = counter;
    m_values.needUploadData = true;
    ++m_uploadGeneration;
    persistLocalChange(K::alarmsEnabled, value, K::usn_field_reminders_in_n_minutes, counter);
}

void SDSyncSettings::set_cal_work_time(const QString &value)
{
    std::function<void()> changed;
    {
        std::lock_guard lock(m_mutex);
        // When the mirror holds no working day, any value counts as a change.
        if (m_values.cal_work_time && *m_values.cal_work_time == value)
            return;
        m_values.cal_work_time = value;
        const qint32 counter = raised(m_values.usn_field_cal_work_time);
        m_values.usn_field_cal_work_time = counter;
        m_values.needUploadData = true;
        ++m_uploadGeneration;
        persistLocalChange(K::cal_work_time, value, K::usn_field_cal_work_time, counter);
        // The handler is copied under the lock and called after the lock is released, so it may
        // call back into this object.
        changed = m_workTimeChanged;
    }
    if (changed)
        changed();
}

void SDSyncSettings::startSyncIfNeed()
{
    std::function<void()> startSync;
    {
        std::lock_guard lock(m_mutex);
        // Nothing is pending, so no sync is requested.
        if (!m_values.needUploadData)
            return;
        startSync = m_startSync;
    }
    if (startSync)
        startSync();
    else
        VLOG_D(QStringLiteral("settings changes wait for the next sync: no sync scheduler yet"));
}

} // namespace velmora
