#pragma once

#include "Core/Settings/SETTINGS_KEY.h"
#include "ViewControllers/Settings/SettingsChoice.h"

#include <QList>
#include <QObject>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class LocalizationRuntime;
class NotificationCenter;
class Relauncher;
class SDSyncSettings;
class SDUserDefaults;

// The model behind the preferences window: the interface language, the reminder lead time and
// seven display switches. Reading gives the stored setting; a change by the user writes the
// store, hands synchronised settings to the sync settings and asks the views to refresh.
//
// A setter acts only when both the old and the new value are present, so filling the model
// (opening the window) changes and posts nothing. A new language asks first, then relaunches.
//
// Thread: GUI thread.
class SDSettings : public QObject
{
    Q_OBJECT

public:
    enum class Switch {
        showTagsInNavigator,
        showMarkersInNavigator,
        showOverdueInNavigator,
        showTaskNumbersInNavigator,
        addingTasksToBottom,
        enableTiming,
        showEmployeesInNavigator,
    };

    struct Services
    {
        SDUserDefaults *settings = nullptr;
        SDSyncSettings *syncSettings = nullptr;
        NotificationCenter *center = nullptr;
        LocalizationRuntime *localization = nullptr;
        Relauncher *relauncher = nullptr;
        // Rebuilds every task reminder after the lead time changed.
        std::function<void()> rebuildReminders;
    };

    static constexpr int kLanguageRevertMs = 1000;

    explicit SDSettings(Services services, QObject *parent = nullptr);

    static const QList<Switch> &allSwitches();
    static SETTINGS_KEY keyOf(Switch which);

    const QList<SettingsChoice> &availableLanguages() const { return m_availableLanguages; }
    std::optional<int> selectedLanguageIndex() const { return m_selectedLanguageIndex; }
    void setSelectedLanguageIndex(std::optional<int> index);

    const QList<SettingsChoice> &availableAlarmTimes() const { return m_availableAlarmTimes; }
    std::optional<int> selectedAlarmTimeIndex() const { return m_selectedAlarmTimeIndex; }
    void setSelectedAlarmTimeIndex(std::optional<int> index);

    std::optional<bool> switchValue(Switch which) const;
    void setSwitchValue(Switch which, std::optional<bool> value);

    void setupLanguages();
    void setupAlarms();
    void setNewLocale(const QString &code);

Q_SIGNALS:
    // A property changed other than through its own setter (the language going back).
    void changed();

private:
    Services m_services;
    QList<SettingsChoice> m_availableLanguages;
    std::optional<int> m_selectedLanguageIndex;
    QList<SettingsChoice> m_availableAlarmTimes;
    std::optional<int> m_selectedAlarmTimeIndex;
    std::map<Switch, std::optional<bool>> m_switches;
};

} // namespace velmora
