/*
 * Builds the GetSessionChanges request, whose body carries only the session id, and supplies the
 * response type that parses its reply.
 */
#include "Core/Sync/SDGetSessionChangesRequestJSON.h"

#include "Core/Sync/SDGetSessionChangesResponseJSON.h"

#include <QJsonObject>

namespace velmora {

SDGetSessionChangesRequestJSON::SDGetSessionChangesRequestJSON(
    const QString &uid_session, bool isFullSync, SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("GetSessionChanges"),
        compact(QJsonObject { { QStringLiteral("str_uid_session"), uid_session } }),
        std::move(context))
{
    static_cast<void>(isFullSync); // the body is the same for both kinds of sync
}

std::shared_ptr<SDSoapResponseJSON> SDGetSessionChangesRequestJSON::response() const
{
    // A new, empty response object for each call, filled later from the reply.
    return std::make_shared<SDGetSessionChangesResponseJSON>();
}

} // namespace velmora
