/*
 * Takes the session id out of a CreateSession reply, keeps it, masks it in the log and passes it
 * to the context's setUidSession callback when one is set.
 */
#include "Core/Sync/SDCreateSessionResponseJSON.h"

#include "Core/Utils/BoundedJson.h"

#include "Core/Log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

SDCreateSessionResponseJSON::SDCreateSessionResponseJSON(SDSoapContext context)
    : m_context(std::move(context))
{
}

Result<void> SDCreateSessionResponseJSON::loadFromDictionary(const SDSoapRequestJSON &,
                                                             const QByteArray &data)
{
    // A missing key yields an undefined value, which fails the isString test below like a non-text
    // one.
    const QJsonValue uid =
        BoundedJson::document(data).object().value(QLatin1StringView("uid_session"));
    // An empty id is no session: every later message would be refused with it.
    if (!uid.isString() || uid.toString().isEmpty())
        return Error::inDomain(Error::Kind::Server, kErrorDomain, 1,
                               QStringLiteral("Missed uid_session"));
    m_uid_session = uid.toString();
    Log::registerSecret(*m_uid_session);
    // The callback is optional; without it, the id stays only in this reply object.
    if (m_context.setUidSession)
        m_context.setUidSession(m_uid_session);
    return {};
}

} // namespace velmora
