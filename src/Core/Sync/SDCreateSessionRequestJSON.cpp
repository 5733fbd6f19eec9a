/*
 * Builds the CreateSession message from optional credentials. Its reply is given the request's own
 * context, so the session id the reply takes reaches that same context.
 */
#include "Core/Sync/SDCreateSessionRequestJSON.h"

#include "Core/Log/Log.h"
#include "Core/Sync/SDCreateSessionResponseJSON.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// A password takes precedence over an Apple ID. With both given, only the password and the login,
// if any, go out. Example: login absent and password present gives {"password":…} with no "name".
QString body(const std::optional<QString> &login, const std::optional<QString> &password,
             const std::optional<QString> &appleID)
{
    QJsonObject json;
    if (password) {
        // Each secret is registered with the log's mask before it enters the JSON.
        Log::registerSecret(*password);
        json.insert(QStringLiteral("password"), *password);
        if (login)
            json.insert(QStringLiteral("name"), *login);
    } else if (appleID) {
        Log::registerSecret(*appleID);
        json.insert(QStringLiteral("appleid"), *appleID);
    }
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

} // namespace

SDCreateSessionRequestJSON::SDCreateSessionRequestJSON(const std::optional<QString> &login,
                                                       const std::optional<QString> &password,
                                                       const std::optional<QString> &appleID,
                                                       SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("CreateSession"), body(login, password, appleID),
                        std::move(context))
{
}

std::shared_ptr<SDSoapResponseJSON> SDCreateSessionRequestJSON::response() const
{
    // Passing context() makes the reply's setUidSession callback the one this message was built
    // with.
    return std::make_shared<SDCreateSessionResponseJSON>(context());
}

} // namespace velmora
