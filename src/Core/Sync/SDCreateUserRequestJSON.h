#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// CreateUser: registers a new account, by e-mail and password or with Sign in with Apple.
// Sent in memory by the registration screens; the reply is an SDCreateUserResponseJSON.
//
// Body: "email" (the login), "system_name", "language" always; "username" with a name,
// "password" with a password, "appleid" with an Apple ID; "CID" = the setting
// cidIdentificator when it is non-empty text, else the application's version, when either
// exists. The phone and the two tokens are accepted and not sent: the service takes none.
class SDCreateUserRequestJSON : public SDSoapRequestJSON
{
public:
    SDCreateUserRequestJSON(const std::optional<QString> &name,
                            const std::optional<QString> &phone, const QString &login,
                            const std::optional<QString> &password,
                            const std::optional<QString> &googleToken,
                            const std::optional<QString> &facebookToken,
                            const std::optional<QString> &appleID,
                            SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;

private:
    static QString body(const SDSoapContext &context, const std::optional<QString> &name,
                        const QString &login, const std::optional<QString> &password,
                        const std::optional<QString> &appleID);
};

} // namespace velmora
