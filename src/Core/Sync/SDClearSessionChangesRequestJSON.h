#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"

namespace velmora {

// ClearSessionChanges: acknowledges the changes up to an order mark, so the server stops
// sending them. Sent in memory; only the reply's "error_code" counts. Body:
// {"str_uid_session", "str_order"}, the mark sent as the text it was received as ("42").
// `isFullSync` is accepted and changes nothing.
class SDClearSessionChangesRequestJSON : public SDSoapRequestJSON
{
public:
    SDClearSessionChangesRequestJSON(const QString &uid_session, bool isFullSync,
        const QString &str_order, SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;
};

} // namespace velmora
