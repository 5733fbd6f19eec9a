/*
 * Reads a CreateUser reply's text fields into optional members. Loading never fails, and any field
 * that is absent or not a string stays empty.
 */
#include "Core/Sync/SDCreateUserResponseJSON.h"

#include "Core/Utils/BoundedJson.h"

#include "Core/Log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

// Returns the field only when it is a JSON string; numbers, null and missing keys all give none.
std::optional<QString> textFieldOf(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

Result<void> SDCreateUserResponseJSON::loadFromDictionary(const SDSoapRequestJSON &,
                                                          const QByteArray &data)
{
    const QJsonObject reply = BoundedJson::document(data).object();
    // The password is read whether or not a login came, and is masked in the log at once.
    m_password = textFieldOf(reply, QLatin1StringView("password"));
    if (m_password)
        Log::registerSecret(*m_password);
    m_email = textFieldOf(reply, QLatin1StringView("login"));
    // The name and session id are read only when the reply carries a login; otherwise they are not
    // touched.
    if (m_email) {
        m_name = textFieldOf(reply, QLatin1StringView("name"));
        m_uid_session = textFieldOf(reply, QLatin1StringView("uid_session"));
        if (m_uid_session)
            Log::registerSecret(*m_uid_session);
    }
    return {};
}

} // namespace velmora
