#pragma once

#include "Core/Settings/SETTINGS_KEY.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

class SDUserDefaults;

// The account settings the sync server keeps too, each a value with a change counter: a local
// change raises the counter, a server value wins when the server's counter is greater.
//
// Every reader of a setting reads the settings store; this object only mirrors the values to
// build the upload and to merge the server's copy. A local change is written to the store at
// once with its raised counter and the pending-upload mark, so it survives a quit before the
// next sync.
//
// Thread: every member may be called from any thread; one mutex keeps the sync run
// (update, addXMLElementsJSON) and the preferences' changes apart. The handlers run on the
// caller's thread without the mutex held.
class SDSyncSettings
{
public:
    struct Values
    {
        bool addingTasksToBottom = false;
        bool cal_number_of_first_week = false;
        bool cal_show_week_number = false;
        bool showTagsInNavigator = false;
        bool showOverdueInNavigator = true;
        bool showTaskNumbersInNavigator = true;
        bool showEmployeesInNavigator = true;
        bool showMarkersInNavigator = true;
        std::optional<QString> cal_work_time;
        double remindersN = 0;
        int alarmsEnabled = 5;

        std::optional<qint32> usn_field_add_task_to_begin;
        std::optional<qint32> usn_field_cal_number_of_first_week;
        std::optional<qint32> usn_field_cal_show_week_number;
        std::optional<qint32> usn_field_nav_show_tags;
        std::optional<qint32> usn_field_nav_show_overdue;
        std::optional<qint32> usn_field_nav_show_summary;
        std::optional<qint32> usn_field_nav_show_emps;
        std::optional<qint32> usn_field_nav_show_markers;
        std::optional<qint32> usn_field_cal_work_time;
        std::optional<qint32> usn_field_reminders_in_n_minutes;
        std::optional<qint32> usn_field_stopwatch;

        bool needUploadData = false;
    };

    // Attaches itself to `defaults`, which reloads it after setUpDefaults() and a wipe.
    explicit SDSyncSettings(SDUserDefaults &defaults);
    ~SDSyncSettings();
    SDSyncSettings(const SDSyncSettings &) = delete;
    SDSyncSettings &operator=(const SDSyncSettings &) = delete;

    // The instance App installs; before that, one over SDUserDefaults::shared().
    static SDSyncSettings &shared();
    static void setShared(SDSyncSettings *instance);

    // Starts an ordinary (not full) sync; wired by App to the sync scheduler.
    void setStartSyncHandler(std::function<void()> startSync);
    // Told when a local change of the working day happened, so the day planner redraws
    // ("updateDiary"); wired by App to the notification centre.
    void setWorkTimeChangedHandler(std::function<void()> changed);
    bool hasStartSyncHandler() const;
    bool hasWorkTimeChangedHandler() const;

    // Loads every member from the settings store.
    void setup();
    // Writes the first-run values of a new account, marks them for upload, asks for a sync.
    void setUpFirstSettigs();
    // Applies the "settings" object of the sign-in check reply.
    void update(const QJsonObject &dic);
    // Adds "settings" to an upload body when local changes are pending.
    void addXMLElementsJSON(QJsonObject &body);
    // Counts the local changes; read it before an upload is built and pass it to markUploaded()
    // once the server accepted that upload.
    quint64 uploadGeneration() const;
    // Clears the pending-upload mark (also on disk) unless a change came after `generation`.
    void markUploaded(quint64 generation);

    // Local changes made by the preferences window after it stored the value itself.
    void set_addingTasksToBottom(bool value);
    void set_showTagsInNavigator(bool value);
    void set_showOverdueInNavigator(bool value);
    void set_showTaskNumbersInNavigator(bool value);
    void set_showEmployeesInNavigator(bool value);
    void set_showMarkersInNavigator(bool value);
    void set_alarmsEnabled(int value);
    void set_cal_work_time(const QString &value);

    void startSyncIfNeed();

    Values values() const;

    // The lead time on the wire for an alarmsEnabled value: 0 and 1 give 0, 2..6 give 5, 10,
    // 15, 30, 60, 7 gives remindersN; none for a value that is no reminder setting.
    static std::optional<int> minutesForAlarms(int alarmsEnabled, double remindersN);
    // alarmsEnabled for received minutes: 0, 5, 10, 15, 30, 60 give 1..6, any other positive
    // value 7; none for a negative value.
    static std::optional<int> alarmsForMinutes(int minutes);

private:
    struct BoolRow;
    static const BoolRow *boolRows();
    void setBool(int rowIndex, bool value);
    void persistLocalChange(SETTINGS_KEY valueKey, const QVariant &value, SETTINGS_KEY counterKey,
                            qint32 counter);
    static qint32 raised(const std::optional<qint32> &counter);

    SDUserDefaults &m_defaults;
    mutable std::mutex m_mutex; // guards m_values and the handlers
    Values m_values;
    quint64 m_uploadGeneration = 0;
    std::function<void()> m_startSync;
    std::function<void()> m_workTimeChanged;
};

} // namespace velmora
