/*
 * Maps each SETTINGS_KEY to the text the store keeps it under, and back, and lists the key sets
 * the store walks. One constexpr table serves both directions and is checked at compile time
 * against the enumeration's order. rawValue indexes that table by the enumerator's value, and a
 * hash built from it on the first lookup answers settingsKeyFromRawValue. The key lists are built
 * once and returned by reference, so callers may hold them for the program's life.
 */
#include "Core/Settings/SETTINGS_KEY.h"

#include <QHash>

#include <array>
#include <utility>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

// One table row: an enumerator and its stored text, read as Latin-1 bytes when turned into a
// QString.
struct KeyText
{
    SETTINGS_KEY key;
    const char *raw;
};

// Declaration order; the index of a row equals the enumerator's value.
constexpr std::array kKeyTexts{
    KeyText{K::Login, "Login"},
    KeyText{K::Password, "Password"},
    KeyText{K::Locale, "Locale"},
    KeyText{K::nameOrg, "nameOrg"},
    KeyText{K::emailDirector, "emailDirector"},
    KeyText{K::nameDirector, "nameDirector"},
    KeyText{K::strUsnFoto, "strUsnFoto"},
    KeyText{K::countBytes, "countBytes"},
    KeyText{K::availableBytes, "availableBytes"},
    KeyText{K::tapOnStatus, "tapOnStatus"},
    KeyText{K::showTagsInNavigator, "showTagsInNavigator"},
    KeyText{K::showMarkersInNavigator, "showMarkersInNavigator"},
    KeyText{K::showOverdueInNavigator, "showOverdueInNavigator"},
    KeyText{K::hideCompletedTasks, "hideCompletedTasks"},
    KeyText{K::alarmsEnabled, "alarmsEnabled"},
    KeyText{K::remindersN, "remindersN"},
    KeyText{K::showTaskNumbersInNavigator, "showTaskNumbersInNavigator"},
    KeyText{K::lastLogDayId, "lastLogDayId"},
    KeyText{K::checkWizardShowOrNo, "checkWizardShowOrNo"},
    KeyText{K::addingTasksToBottom, "addingTasksToBottom"},
    KeyText{K::enableTiming, "enableTiming"},
    KeyText{K::invitedUsers, "invitedUsers"},
    KeyText{K::showEmployeesInNavigator, "showEmployeesInNavigator"},
    KeyText{K::cal_number_of_first_week, "cal_number_of_first_week"},
    KeyText{K::cal_show_week_number, "cal_show_week_number"},
    KeyText{K::cal_work_time, "cal_work_time"},
    KeyText{K::showUnreadInNavigator, "showUnreadInNavigator"},
    KeyText{K::usn_field_add_task_to_begin, "usn_field_add_task_to_begin"},
    KeyText{K::usn_field_cal_number_of_first_week, "usn_field_cal_number_of_first_week"},
    KeyText{K::usn_field_cal_show_week_number, "usn_field_cal_show_week_number"},
    KeyText{K::usn_field_nav_show_tags, "usn_field_nav_show_tags"},
    KeyText{K::usn_field_nav_show_overdue, "usn_field_nav_show_overdue"},
    KeyText{K::usn_field_nav_show_summary, "usn_field_nav_show_summary"},
    KeyText{K::usn_field_nav_show_emps, "usn_field_nav_show_emps"},
    KeyText{K::usn_field_nav_show_markers, "usn_field_nav_show_markers"},
    KeyText{K::usn_field_stopwatch, "usn_field_stopwatch"},
    KeyText{K::usn_field_cal_work_time, "usn_field_cal_work_time"},
    KeyText{K::usn_field_reminders_in_n_minutes, "usn_field_reminders_in_n_minutes"},
    KeyText{K::lastSyncDate, "lastSyncDate"},
    KeyText{K::uidSession, "uidSession"},
    KeyText{K::background, "background"},
    KeyText{K::offerDateBegin, "offer_datebegin"},
    KeyText{K::offerDateEnd, "offer_dateend"},
    KeyText{K::offerLink, "offer_linkru"},
    KeyText{K::offerTextRu, "offer_textru"},
    KeyText{K::offerHide, "offerHide"},
    KeyText{K::clientUidForEvents, "clientUidForEvents"},
    KeyText{K::cidIdentificator, "cidIdentificator"},
    KeyText{K::uniqueAppleIDIdentifier, "uniqueAppleIDIdentifier"},
    KeyText{K::userID, "userID"},
    KeyText{K::needUploadSyncSettings, "needUploadSyncSettings"},
    KeyText{K::syncFallbackLogin, "syncFallbackLogin"},
    KeyText{K::syncFallbackPassword, "syncFallbackPassword"},
    KeyText{K::syncDebugCopies, "syncDebugCopies"},
    KeyText{K::fullSyncPending, "fullSyncPending"},
    KeyText{K::mainWindowGeometry, "mainWindowGeometry"},
    KeyText{K::accountReloadPending, "accountReloadPending"},
    KeyText{K::unsentChangesMayExist, "unsentChangesMayExist"},
};

// Row i must hold the enumerator whose value is i, because that is what lets rawValue index the
// table directly; a row added, dropped or moved out of place stops the build.
constexpr bool tableMatchesDeclarationOrder()
{
    for (std::size_t i = 0; i < kKeyTexts.size(); ++i)
        if (static_cast<std::size_t>(kKeyTexts[i].key) != i)
            return false;
    return true;
}
static_assert(tableMatchesDeclarationOrder(), "kKeyTexts must follow the enumeration's order");
// This ties the row count to the last enumerator's value: unsentChangesMayExist is 57, so the
// table must have exactly 58 rows.
static_assert(static_cast<std::size_t>(K::unsentChangesMayExist) + 1 == kKeyTexts.size(),
              "every key needs its text");

// Built once, on the first lookup, by a function-local static whose initialisation C++ makes
// thread-safe; after that it is only read.
const QHash<QString, SETTINGS_KEY> &keysByText()
{
    static const QHash<QString, SETTINGS_KEY> keys = [] {
        QHash<QString, SETTINGS_KEY> map;
        for (const KeyText &row : kKeyTexts)
            map.insert(QString::fromLatin1(row.raw), row.key);
        return map;
    }();
    return keys;
}

} // namespace

// Indexes the table by the enumerator's value, which the static_asserts make the row of that key:
// offerLink is 43, and row 43 gives "offer_linkru".
QString rawValue(SETTINGS_KEY key)
{
    return QString::fromLatin1(kKeyTexts[static_cast<std::size_t>(key)].raw);
}

// The match on the stored text is exact and case-sensitive: "offer_linkru" gives offerLink, while
// the case name "offerLink" or the text "login" gives none.
std::optional<SETTINGS_KEY> settingsKeyFromRawValue(const QString &raw)
{
    const auto &keys = keysByText();
    const auto it = keys.constFind(raw);
    if (it == keys.constEnd())
        return std::nullopt;
    return *it;
}

// Table order with Locale dropped, so 57 of the 58 keys; the list is built once, on the first
// call.
const std::vector<SETTINGS_KEY> &settingsKeyAllValues()
{
    static const std::vector<SETTINGS_KEY> all = [] {
        std::vector<SETTINGS_KEY> keys;
        for (const KeyText &row : kKeyTexts)
            if (row.key != K::Locale)
                keys.push_back(row.key);
        return keys;
    }();
    return all;
}

// Must name the same three keys as secretSettingsKeys below: this one is a quick test for one key,
// the other a list to walk.
bool isSecretSettingsKey(SETTINGS_KEY key)
{
    return key == K::Password || key == K::uidSession || key == K::uniqueAppleIDIdentifier;
}

const std::vector<SETTINGS_KEY> &secretSettingsKeys()
{
    static const std::vector<SETTINGS_KEY> keys{K::Password, K::uidSession,
                                                K::uniqueAppleIDIdentifier};
    return keys;
}

} // namespace velmora
