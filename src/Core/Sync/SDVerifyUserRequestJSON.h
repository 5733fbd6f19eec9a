#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// VerifyUser: checks the session (or the credentials) and brings the account's organisation
// data. Sent in memory; the reply is an SDVerifyUserResponseJSON, which applies that data.
//
// Body: "str_uid_session" when a session id is given and not empty; otherwise "name" and
// "password": the given ones, else the stored login and password, else the fallbacks of
// SDSoapClientInfo (settings syncFallbackLogin, syncFallbackPassword). Always "system_name",
// "system_version", "device" (SDSoapClientInfo) and "language"; "app_version" and
// "system_language" when known.
class SDVerifyUserRequestJSON : public SDSoapRequestJSON
{
public:
    SDVerifyUserRequestJSON(const std::optional<QString> &uid_session,
                            const std::optional<QString> &login = std::nullopt,
                            const std::optional<QString> &password = std::nullopt,
                            SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;

private:
    static QString body(const SDSoapContext &context, const std::optional<QString> &uid_session,
                        const std::optional<QString> &login,
                        const std::optional<QString> &password);
};

} // namespace velmora
