#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"

#include <QString>

#include <optional>

namespace velmora {

// The reply of CreateUser. Keeps "password" when it is text; "login" (as email), "name" and
// "uid_session" only when "login" is text. Always accepts the reply. Registration with Sign in
// with Apple takes the account's login and password from here.
class SDCreateUserResponseJSON : public SDBaseSoapResponseJSON
{
public:
    Result<void> loadFromDictionary(const SDSoapRequestJSON &request,
                                    const QByteArray &data) override;

    const std::optional<QString> &password() const { return m_password; }
    const std::optional<QString> &name() const { return m_name; }
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<QString> &uid_session() const { return m_uid_session; }

private:
    std::optional<QString> m_password;
    std::optional<QString> m_name;
    std::optional<QString> m_email;
    std::optional<QString> m_uid_session;
};

} // namespace velmora
