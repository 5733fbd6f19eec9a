#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// CreateSession: exchanges the stored credentials, or the Apple ID of a user who signed in
// with Apple, for a session id. Sent in memory; the reply is an SDCreateSessionResponseJSON.
//
// Body: "name" (only with a password) and "password" when a password is given; otherwise
// "appleid" when an Apple ID is given; otherwise the empty object.
class SDCreateSessionRequestJSON : public SDSoapRequestJSON
{
public:
    SDCreateSessionRequestJSON(const std::optional<QString> &login,
                               const std::optional<QString> &password,
                               const std::optional<QString> &appleID,
                               SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;
};

} // namespace velmora
