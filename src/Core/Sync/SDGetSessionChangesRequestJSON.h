#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// GetSessionChanges: asks for what other sessions changed since this session's last
// acknowledgement. Sent to a file; the reply, a change document with the order mark
// "str_order", is applied with the general list order. Body: {"str_uid_session"}.
// `isFullSync` is accepted and changes nothing.
class SDGetSessionChangesRequestJSON : public SDSoapRequestJSON
{
public:
    SDGetSessionChangesRequestJSON(const QString &uid_session, bool isFullSync = false,
        SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;
};

} // namespace velmora
