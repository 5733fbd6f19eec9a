#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"
#include "Core/Sync/SDSoapContext.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace velmora {

class Database;

// The reply of VerifyUser: brings the account's organisation data into the database and the
// settings, in this order:
//   1. the account's own "users" row (uid "current_user"): made from the stored "Login" when
//      missing (title = login, usn 1, isCurrentUser 1); with neither a row nor a login
//      nothing of the reply is applied;
//   2. "employees": the Employees table is replaced, in one transaction, only when the list
//      differs from the stored one (same e-mails, names and current-user flags in any order
//      is no difference; an empty list never empties the table); then the navigator is told
//      (SDSoapContext::updateNavigator). The current user's entry gives the own row its title
//      unless a local rename waits to be sent (titleUsn != 0). An entry with "invite" "0"
//      whose address is in the setting invitedUsers (",address," entries) leaves that setting
//      and its name joins successInvitedUserNames();
//   3. settings: userid → userID, count_bytes → countBytes, available_bytes → availableBytes,
//      org_info → nameOrg, emailDirector, nameDirector, strUsnFoto; a missing value removes its
//      setting;
//   4. "invite_info" (an object) goes to SDSoapContext::inviteInfo, "settings" (an object) to
//      SDSyncSettings::update;
//   5. "offer_info", the information message the navigator shows as a banner: an object with
//      "text_<language>", "link_<language>" (for "en", "ru", ...), "date_begin" and "date_end"
//      (server dates). A message with a text and a begin date other than the stored one is
//      stored in the interface language's variant (else the English one) under offerTextRu,
//      offerLink, offerDateBegin and offerDateEnd; offerHide is cleared and the navigator is
//      told. The same message again changes nothing, so a dismissed banner stays dismissed.
// The title taken from the employee list is server data: it is written without raising the
// row's change counters.
//
// Database failures are logged at error level; the remaining steps still run and the reply
// is then refused with SDSoapRequestErrorDomain code 1 (nothing half-written: the employees
// are replaced in one transaction or not at all). Otherwise the reply is always accepted.
//
// Thread: runs on the request's thread; the database is entered in three separate blocks
// (fetch of the own row, employees, save of the own row).
class SDVerifyUserResponseJSON : public SDBaseSoapResponseJSON
{
public:
    explicit SDVerifyUserResponseJSON(SDSoapContext context);

    Result<void> loadFromDictionary(const SDSoapRequestJSON &request,
                                    const QByteArray &data) override;

    // Names of employees whose invitation was accepted since the list was last taken. Any
    // thread; the task list takes them after a sync completed to tell the user.
    static QStringList successInvitedUserNames();
    static QStringList takeSuccessInvitedUserNames();

private:
    struct CurrentUser
    {
        bool existed = false;
        QString login;
        QString title;
        qint64 titleUsn = 0;
        bool save = false;
    };

    void applyEmployees(const QJsonValue &employees, CurrentUser &user, DbQueue &read);
    void saveCurrentUser(const CurrentUser &user);
    void applySettings(const QJsonObject &reply);
    void applyInformationMessage(const QJsonValue &offer);
    void noteDatabaseFailure(const QString &what);
    static void appendSuccessInvitedUserName(const QString &name);

    SDSoapContext m_context;
    std::optional<Error> m_failure;
};

} // namespace velmora
