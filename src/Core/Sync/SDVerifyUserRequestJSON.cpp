/*
 * Builds the VerifyUser request. The constructor composes the JSON body once, from the session id
 * or credentials plus facts about the client, and stores it as the request text. The body
 * therefore reflects the settings as they were at construction. response() supplies the parser for
 * the reply, bound to the same context.
 */
#include "Core/Sync/SDVerifyUserRequestJSON.h"

#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSoapClientInfo.h"
#include "Core/Sync/SDVerifyUserResponseJSON.h"

#include <QJsonObject>

namespace velmora {

SDVerifyUserRequestJSON::SDVerifyUserRequestJSON(const std::optional<QString> &uid_session,
                                                 const std::optional<QString> &login,
                                                 const std::optional<QString> &password,
                                                 SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("VerifyUser"), std::nullopt, std::move(context))
{
    // The constructor parameter was moved into the base, so the body must read the context back
    // through this->context(), not the moved-from argument.
    setJsonString(body(this->context(), uid_session, login, password));
}

QString SDVerifyUserRequestJSON::body(const SDSoapContext &context,
                                      const std::optional<QString> &uid_session,
                                      const std::optional<QString> &login,
                                      const std::optional<QString> &password)
{
    QJsonObject json;
    // A session id that is given but empty counts as none, so the request falls back to name and
    // password.
    if (uid_session && !uid_session->isEmpty()) {
        // The session id and the password are registered with the log as secrets; the login is
        // not.
        Log::registerSecret(*uid_session);
        json.insert(QStringLiteral("str_uid_session"), *uid_session);
    } else {
        const SDUserDefaults &defaults = context.userDefaults();
        // Login and password fall back independently. A given login with no password is sent with
        // the stored password, and a given empty login is sent as it is.
        std::optional<QString> name = login ? login : defaults.login();
        std::optional<QString> secret = password ? password
                                                 : defaults.stringValue(SETTINGS_KEY::Password);
        if (!name)
            name = SDSoapClientInfo::fallbackLogin(defaults);
        if (!secret)
            secret = SDSoapClientInfo::fallbackPassword(defaults);
        Log::registerSecret(*secret);
        json.insert(QStringLiteral("name"), *name);
        json.insert(QStringLiteral("password"), *secret);
    }
    json.insert(QStringLiteral("system_name"), QString(SDSoapClientInfo::kSystemName));
    json.insert(QStringLiteral("system_version"), QString(SDSoapClientInfo::kSystemVersion));
    json.insert(QStringLiteral("device"), QString(SDSoapClientInfo::kDevice));
    // Unknown values are left out of the body, not sent as empty strings.
    if (const auto version = SDSoapClientInfo::appVersion())
        json.insert(QStringLiteral("app_version"), *version);
    json.insert(QStringLiteral("language"), SDSoapClientInfo::language());
    if (const auto systemLanguage = SDSoapClientInfo::systemLanguage())
        json.insert(QStringLiteral("system_language"), *systemLanguage);
    return compact(json);
}

// Each call returns a new parser that shares this request's context.
std::shared_ptr<SDSoapResponseJSON> SDVerifyUserRequestJSON::response() const
{
    return std::make_shared<SDVerifyUserResponseJSON>(context());
}

} // namespace velmora
