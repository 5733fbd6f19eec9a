#include "Core/Sync/SDPutAllRequestJSON.h"

#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Sync/SDPutAllResponseJSON.h"
#include "Core/Sync/ServerAPI.h"

#include <QJsonObject>

namespace velmora {

SDPutAllRequestJSON::SDPutAllRequestJSON(
    const QString &uid_session, bool isFullSync, SDSoapContext context)
    : SDPutAllRequestJSON(uid_session, isFullSync, ServerAPI::deviceToken(), std::move(context))
{ }

SDPutAllRequestJSON::SDPutAllRequestJSON(const QString &uid_session, bool isFullSync,
    const std::optional<QString> &pushToken, SDSoapContext context)
    : SDSoapRequestJSON(QStringLiteral("PutAll"), std::nullopt, std::move(context))
{
    static_cast<void>(isFullSync); // the body is the same for both kinds of sync
    DbQueue *queue = this->context().queue();
    if (!queue) {
        // Nothing local can be read: send no lists rather than empty ones, which would tell
        // the server that nothing changed.
        VLOG_E(QStringLiteral("PutAll: the database is not open; the body carries no lists"));
        QJsonObject json { { QStringLiteral("str_uid_session"), uid_session } };
        if (pushToken)
            json.insert(QStringLiteral("push_token"), *pushToken);
        setJsonString(compact(json));
        return;
    }
    SDPutAllBody::Built built
        = SDPutAllBody(*queue, this->context().settings()).build(uid_session, pushToken);
    m_sent = std::move(built.sent);
    setJsonString(compact(built.body));
}

std::shared_ptr<SDSoapResponseJSON> SDPutAllRequestJSON::response() const
{
    return std::make_shared<SDPutAllResponseJSON>();
}

} // namespace velmora
