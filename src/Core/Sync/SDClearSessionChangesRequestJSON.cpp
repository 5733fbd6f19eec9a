/*
 * Builds the ClearSessionChanges message, whose body holds only the session id and the order mark,
 * and gives it an SDClearSessionChangesResponseJSON as its reply.
 */
#include "Core/Sync/SDClearSessionChangesRequestJSON.h"

#include "Core/Sync/SDClearSessionChangesResponseJSON.h"

#include <QJsonObject>

namespace velmora {

SDClearSessionChangesRequestJSON::SDClearSessionChangesRequestJSON(
    const QString &uid_session, bool isFullSync, const QString &str_order, SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("ClearSessionChanges"),
        compact(QJsonObject { { QStringLiteral("str_uid_session"), uid_session },
            { QStringLiteral("str_order"), str_order } }),
        std::move(context))
{
    static_cast<void>(isFullSync); // the body is the same for both kinds of sync
}

// Each call returns a new reply object, so no state carries over between replies.
std::shared_ptr<SDSoapResponseJSON> SDClearSessionChangesRequestJSON::response() const
{
    return std::make_shared<SDClearSessionChangesResponseJSON>();
}

} // namespace velmora
