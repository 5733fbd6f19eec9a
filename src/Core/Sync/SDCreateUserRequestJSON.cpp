/*
 * Builds the CreateUser message. The base is constructed without a body, and the body is then set
 * from the stored context, because the CID field reads that context's user defaults.
 */
#include "Core/Sync/SDCreateUserRequestJSON.h"

#include "Core/Log/Log.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDCreateUserResponseJSON.h"
#include "Core/Sync/SDSoapClientInfo.h"

namespace velmora {

// The phone and both tokens are unnamed parameters, so they never reach the body.
SDCreateUserRequestJSON::SDCreateUserRequestJSON(const std::optional<QString> &name,
                                                 const std::optional<QString> &,
                                                 const QString &login,
                                                 const std::optional<QString> &password,
                                                 const std::optional<QString> &,
                                                 const std::optional<QString> &,
                                                 const std::optional<QString> &appleID,
                                                 SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("CreateUser"), std::nullopt, std::move(context))
{
    // this->context() is used because the context parameter has already been moved into the base.
    setJsonString(body(this->context(), name, login, password, appleID));
}

QString SDCreateUserRequestJSON::body(const SDSoapContext &context,
                                      const std::optional<QString> &name, const QString &login,
                                      const std::optional<QString> &password,
                                      const std::optional<QString> &appleID)
{
    QJsonObject json;
    json.insert(QStringLiteral("email"), login);
    if (name)
        json.insert(QStringLiteral("username"), *name);
    json.insert(QStringLiteral("system_name"), QString(SDSoapClientInfo::kSystemName));
    json.insert(QStringLiteral("language"), SDSoapClientInfo::language());
    if (password) {
        Log::registerSecret(*password);
        json.insert(QStringLiteral("password"), *password);
    }
    // A password and an Apple ID may both go out together; unlike in CreateSession, neither
    // excludes the other.
    if (appleID) {
        Log::registerSecret(*appleID);
        json.insert(QStringLiteral("appleid"), *appleID);
    }
    // The CID choice works as follows. A non-empty string setting wins. A setting of another type,
    // or an empty string, falls back to the app version. With no version, the key is left out.
    // Example: cidIdentificator = "" with a version present sends the version.
    const QVariant cid = context.userDefaults().value(QStringLiteral("cidIdentificator"));
    if (cid.typeId() == QMetaType::QString && !cid.toString().isEmpty())
        json.insert(QStringLiteral("CID"), cid.toString());
    else if (const auto version = SDSoapClientInfo::appVersion())
        json.insert(QStringLiteral("CID"), *version);
    return compact(json);
}

std::shared_ptr<SDSoapResponseJSON> SDCreateUserRequestJSON::response() const
{
    return std::make_shared<SDCreateUserResponseJSON>();
}

} // namespace velmora
