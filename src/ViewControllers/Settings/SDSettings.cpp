/*
 * Keeps the settings screen's state: the on/off switches, the language list and the alarm-time
 * list, each with its current choice. The constructor reads the switches from stored settings and
 * fills both lists. A choice made for the first time (no previous value) is only recorded; a later
 * change writes through. Switches and alarm times go to the local settings and the sync settings,
 * then a navigator or list refresh or a reminder rebuild follows. A language change asks for
 * confirmation and restarts the program. Setting a value to nullopt writes nothing.
 */
#include "ViewControllers/Settings/SDSettings.h"

#include "Controls/Alerts.h"
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Log/Log.h"
#include "Core/Reminders/SDAlarms.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Platform/Relauncher/Relauncher.h"

#include <QTimer>

namespace velmora {

namespace {

// Bool counts, so a switch stored as true/false and one stored as 0/1 both load; a string or a
// missing key (invalid type) leaves the switch unknown.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Bool and Double are excluded, so an alarm setting stored as true or 2.5 is not taken as an alarm
// value.
bool isInteger(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

SDSettings::SDSettings(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // These four are dereferenced later without checks; relauncher and rebuildReminders may be
    // empty and are checked where they are used.
    Q_ASSERT(m_services.settings && m_services.syncSettings && m_services.center
             && m_services.localization);
    // Values are stored directly, not through setSwitchValue, so loading writes nothing back.
    for (Switch which : allSwitches()) {
        const QVariant stored = m_services.settings->value(keyOf(which));
        m_switches[which] = isNumber(stored) ? std::optional<bool>(stored.toBool()) : std::nullopt;
    }
    setupLanguages();
    setupAlarms();
}

const QList<SDSettings::Switch> &SDSettings::allSwitches()
{
    static const QList<Switch> all {
        Switch::showTagsInNavigator,    Switch::showMarkersInNavigator,
        Switch::showOverdueInNavigator, Switch::showTaskNumbersInNavigator,
        Switch::addingTasksToBottom,    Switch::enableTiming,
        Switch::showEmployeesInNavigator,
    };
    return all;
}

// The trailing return is reached only for a value outside the enumerators; each listed Switch has
// its own key.
SETTINGS_KEY SDSettings::keyOf(Switch which)
{
    switch (which) {
    case Switch::showTagsInNavigator: return SETTINGS_KEY::showTagsInNavigator;
    case Switch::showMarkersInNavigator: return SETTINGS_KEY::showMarkersInNavigator;
    case Switch::showOverdueInNavigator: return SETTINGS_KEY::showOverdueInNavigator;
    case Switch::showTaskNumbersInNavigator: return SETTINGS_KEY::showTaskNumbersInNavigator;
    case Switch::addingTasksToBottom: return SETTINGS_KEY::addingTasksToBottom;
    case Switch::enableTiming: return SETTINGS_KEY::enableTiming;
    case Switch::showEmployeesInNavigator: return SETTINGS_KEY::showEmployeesInNavigator;
    }
    return SETTINGS_KEY::showTagsInNavigator;
}

void SDSettings::setupLanguages()
{
    // The list is rebuilt from scratch, which also lets it undo a declined change. QMap iteration
    // orders entries by language code (the key, used as uid).
    m_availableLanguages.clear();
    const QMap<QString, QString> languages = m_services.localization->languages();
    for (auto it = languages.cbegin(); it != languages.cend(); ++it)
        m_availableLanguages << SettingsChoice { it.value(), it.key() };
    const QString current = m_services.localization->currentLocale();
    for (int i = 0; i < m_availableLanguages.size(); ++i) {
        if (m_availableLanguages.at(i).uid == current) {
            // On the first call this only records the index, as there is no previous one. On a
            // rebuild the code equals the locale in use, so setSelectedLanguageIndex returns
            // before asking again.
            setSelectedLanguageIndex(i);
            break;
        }
    }
    Q_EMIT changed();
}

void SDSettings::setupAlarms()
{
    const QVariant stored = m_services.settings->value(SETTINGS_KEY::alarmsEnabled);
    // When the stored value is missing, not an integer, or not a known SDAlarms raw value, the
    // list is left unbuilt and no alarm time is chosen.
    if (!isInteger(stored) || !SDAlarms::fromRawValue(stored.toLongLong()))
        return;
    m_availableAlarmTimes.clear();
    for (const SDAlarms &alarm : SDAlarms::allValues())
        m_availableAlarmTimes << SettingsChoice { alarm.title(*m_services.settings, true),
                                                       QString::number(alarm.rawValue()) };
    // The stored value and the uids are the same decimal text of the raw value, e.g. stored 15
    // matches the entry whose uid is "15".
    const QString text = QString::number(stored.toLongLong());
    for (int i = 0; i < m_availableAlarmTimes.size(); ++i) {
        if (m_availableAlarmTimes.at(i).uid == text) {
            setSelectedAlarmTimeIndex(i);
            break;
        }
    }
}

void SDSettings::setSelectedLanguageIndex(std::optional<int> index)
{
    // An out-of-range index is ignored and keeps the old choice; nullopt clears the choice with no
    // side effects. Only a change from an existing choice to a language other than the one in use
    // goes on to setNewLocale.
    if (index && (*index < 0 || *index >= m_availableLanguages.size()))
        return;
    const std::optional<int> previous = std::exchange(m_selectedLanguageIndex, index);
    if (!previous || !index)
        return;
    const QString code = m_availableLanguages.at(*index).uid;
    if (code == m_services.localization->currentLocale())
        return;
    setNewLocale(code);
}

void SDSettings::setNewLocale(const QString &code)
{
    // The index is already stored when the question is asked. On no, setupLanguages runs later
    // with this as the timer's context, so it is skipped if the object is gone, and it selects the
    // language in use again.
    if (!Alerts::modalAskYesNo(
            m_services.localization->text(QStringLiteral("STR_CHANGE_LANGUAGE_QUESTION")))) {
        // The pop-up goes back to the language in use a moment later.
        QTimer::singleShot(kLanguageRevertMs, this, [this] { setupLanguages(); });
        return;
    }
    // The locale is set before the restart is attempted and stays set if the restart cannot be
    // arranged.
    m_services.localization->setCurrentLocale(code);
    if (!m_services.relauncher || !m_services.relauncher->startAfterThisEnds()) {
        // Ending without a new instance would leave the user with no program at all.
        VLOG_W(QStringLiteral("the program could not start itself again for the new language"));
        Alerts::showWarningMessage(
            m_services.localization->text(QStringLiteral("STR_CHANGE_LANGUAGE_FAILED")));
        return;
    }
    // Reached only after startAfterThisEnds succeeded.
    m_services.relauncher->endNow();
}

void SDSettings::setSelectedAlarmTimeIndex(std::optional<int> index)
{
    if (index && (*index < 0 || *index >= m_availableAlarmTimes.size()))
        return;
    const std::optional<int> previous = std::exchange(m_selectedAlarmTimeIndex, index);
    if (!previous || !index)
        return;
    bool ok = false;
    // The index is already stored here; a uid that does not parse stops before anything is
    // written.
    const int value = m_availableAlarmTimes.at(*index).uid.toInt(&ok);
    if (!ok)
        return;
    // Written locally, then to the sync settings, then reminders are rebuilt when a callback was
    // given.
    m_services.settings->setValue(value, SETTINGS_KEY::alarmsEnabled);
    m_services.syncSettings->set_alarmsEnabled(value);
    if (m_services.rebuildReminders)
        m_services.rebuildReminders();
}

std::optional<bool> SDSettings::switchValue(Switch which) const
{
    const auto it = m_switches.find(which);
    // nullopt both for a switch whose stored value was not a number and for one absent from the
    // map.
    return it == m_switches.end() ? std::nullopt : it->second;
}

void SDSettings::setSwitchValue(Switch which, std::optional<bool> value)
{
    // operator[] inserts a switch not yet in the map, so any Switch can be set.
    const std::optional<bool> previous = std::exchange(m_switches[which], value);
    if (!previous || !value)
        return;
    const bool on = *value;
    m_services.settings->setValue(on, keyOf(which));
    SDSyncSettings &sync = *m_services.syncSettings;
    NotificationCenter &center = *m_services.center;
    const SDUserDefaults &settings = *m_services.settings;
    // Every switch except enableTiming also goes to the sync settings. Tags, markers, task numbers
    // and employees refresh only the navigator; overdue, adding to bottom and timing refresh all
    // lists.
    switch (which) {
    case Switch::showTagsInNavigator:
        sync.set_showTagsInNavigator(on);
        SDChangingList::updateNavigator(center, settings);
        break;
    case Switch::showMarkersInNavigator:
        sync.set_showMarkersInNavigator(on);
        SDChangingList::updateNavigator(center, settings);
        break;
    case Switch::showOverdueInNavigator:
        sync.set_showOverdueInNavigator(on);
        SDChangingList::updateAll(center, settings);
        break;
    case Switch::showTaskNumbersInNavigator:
        sync.set_showTaskNumbersInNavigator(on);
        SDChangingList::updateNavigator(center, settings);
        break;
    case Switch::addingTasksToBottom:
        sync.set_addingTasksToBottom(on);
        SDChangingList::updateAll(center, settings);
        break;
    case Switch::enableTiming:
        // Timing stays on this computer: nothing goes to the server.
        SDChangingList::updateAll(center, settings);
        break;
    case Switch::showEmployeesInNavigator:
        sync.set_showEmployeesInNavigator(on);
        SDChangingList::updateNavigator(center, settings);
        break;
    }
}

} // namespace velmora
