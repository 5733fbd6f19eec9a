#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// Every key of the settings store. The raw text (rawValue) is the name under which the store
// keeps the value; it is the case name except for the four information-message keys.
enum class SETTINGS_KEY {
    Login,
    Password,
    Locale,
    nameOrg,
    emailDirector,
    nameDirector,
    strUsnFoto,
    countBytes,
    availableBytes,
    tapOnStatus,
    showTagsInNavigator,
    showMarkersInNavigator,
    showOverdueInNavigator,
    hideCompletedTasks,
    alarmsEnabled,
    remindersN,
    showTaskNumbersInNavigator,
    lastLogDayId,
    checkWizardShowOrNo,
    addingTasksToBottom,
    enableTiming,
    invitedUsers,
    showEmployeesInNavigator,
    cal_number_of_first_week,
    cal_show_week_number,
    cal_work_time,
    showUnreadInNavigator,
    usn_field_add_task_to_begin,
    usn_field_cal_number_of_first_week,
    usn_field_cal_show_week_number,
    usn_field_nav_show_tags,
    usn_field_nav_show_overdue,
    usn_field_nav_show_summary,
    usn_field_nav_show_emps,
    usn_field_nav_show_markers,
    usn_field_stopwatch,
    usn_field_cal_work_time,
    usn_field_reminders_in_n_minutes,
    lastSyncDate,
    uidSession,
    background,
    offerDateBegin,   // "offer_datebegin"
    offerDateEnd,     // "offer_dateend"
    offerLink,        // "offer_linkru"
    offerTextRu,      // "offer_textru"
    offerHide,
    clientUidForEvents,
    cidIdentificator,
    uniqueAppleIDIdentifier,
    // The server's id of the signed-in user, stored from the sign-in check reply.
    userID,
    // The synchronised settings have local changes the server has not seen yet; kept on disk
    // so a change made just before quitting still goes out with the next run.
    needUploadSyncSettings,
    // The login and the password the sign-in check sends when no session id is known and
    // nothing is stored; unset means "FailLogin" and a fixed 12-letter placeholder
    // (SDSoapClientInfo holds both defaults).
    syncFallbackLogin,
    syncFallbackPassword,
    // Keep a redacted copy of every sync request and reply in the log folder (off when unset).
    syncDebugCopies,
    // The session under uidSession was made by a run that has not yet downloaded the whole
    // account: the next run must be a full one. A new session's change feed may start when
    // the session is made, so an incremental run on it would never bring the older records.
    fullSyncPending,
    // The main window's place, size and maximised state, as Qt saves a window's geometry.
    mainWindowGeometry,
    // The local database was rebuilt after damage: the account must come back whole from the
    // server. Runs are full, and the main window says the account is still being loaded, until
    // a full download has been applied.
    accountReloadPending,
    // False once a run ended well with no further run asked for: everything changed here had
    // reached the server then. Set again as each run starts (every local edit asks for one);
    // unset counts as true. A repair of a damaged database reads it to tell whether what could
    // not be read may have held changes not yet sent.
    unsentChangesMayExist,
};

// The text under which the store keeps the key.
QString rawValue(SETTINGS_KEY key);

// The key stored under `raw`, or none for any other text.
std::optional<SETTINGS_KEY> settingsKeyFromRawValue(const QString &raw);

// Every key in declaration order except Locale: the keys a wipe of the store visits.
const std::vector<SETTINGS_KEY> &settingsKeyAllValues();

// Keys whose values are secrets: they live in the keyring, never in the settings file or a log.
bool isSecretSettingsKey(SETTINGS_KEY key);
const std::vector<SETTINGS_KEY> &secretSettingsKeys();

} // namespace velmora
