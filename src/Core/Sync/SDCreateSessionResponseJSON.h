#pragma once

#include "Core/Sync/SDBaseSoapResponseJSON.h"
#include "Core/Sync/SDSoapContext.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace velmora {

// The reply of CreateSession: takes the session id, registers it with the log's mask and hands
// it to the scheduler (SDSoapContext::setUidSession). A reply without a session id (missing,
// not text, or empty) is refused with domain "SDCreateSessionResponse", code 1,
// "Missed uid_session".
class SDCreateSessionResponseJSON : public SDBaseSoapResponseJSON
{
public:
    static constexpr QLatin1StringView kErrorDomain{"SDCreateSessionResponse"};

    explicit SDCreateSessionResponseJSON(SDSoapContext context);

    Result<void> loadFromDictionary(const SDSoapRequestJSON &request,
                                    const QByteArray &data) override;

    const std::optional<QString> &uid_session() const { return m_uid_session; }

private:
    SDSoapContext m_context;
    std::optional<QString> m_uid_session;
};

} // namespace velmora
