/*
 * Builds the ChangePassword message. The constructor hands SDSoapRequestJSON the action name and a
 * compact JSON body made from the name and both passwords. response() supplies a new
 * SDChangePasswordResponseJSON for the reply.
 */
#include "Core/Sync/SDChangePasswordRequestJSON.h"

#include "Core/Log/Log.h"
#include "Core/Sync/SDChangePasswordResponseJSON.h"

namespace velmora {

SDChangePasswordRequestJSON::SDChangePasswordRequestJSON(const QString &name,
                                                         const QString &old_password,
                                                         const QString &new_password,
                                                         SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("ChangePassword"), body(name, old_password, new_password),
                        std::move(context))
{
}

QString SDChangePasswordRequestJSON::body(const QString &name, const QString &old_password,
                                          const QString &new_password)
{
    // Both passwords are registered with the log's mask before the body text containing them is
    // made.
    Log::registerSecret(old_password);
    Log::registerSecret(new_password);
    return compact(QJsonObject{{QStringLiteral("name"), name},
                               {QStringLiteral("old_password"), old_password},
                               {QStringLiteral("new_password"), new_password}});
}

std::shared_ptr<SDSoapResponseJSON> SDChangePasswordRequestJSON::response() const
{
    return std::make_shared<SDChangePasswordResponseJSON>();
}

} // namespace velmora
