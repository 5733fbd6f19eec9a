#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// ChangePassword: replaces the password of the signed-in account. Sent in memory by the
// account window, which stores the new password itself on success (no positive
// "error_code"). Body: "name", "old_password", "new_password".
class SDChangePasswordRequestJSON : public SDSoapRequestJSON
{
public:
    SDChangePasswordRequestJSON(const QString &name, const QString &old_password,
                                const QString &new_password,
                                SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;

private:
    static QString body(const QString &name, const QString &old_password,
                        const QString &new_password);
};

} // namespace velmora
