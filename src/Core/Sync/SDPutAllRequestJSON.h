#pragma once

#include "Core/Sync/SDPutAllBody.h"
#include "Core/Sync/SDSoapRequestJSON.h"

#include <optional>

namespace velmora {

// PutAll: sends every local change (SDPutAllBody: the changed and asked-for records, the
// removal lists but FileRem, the changed synchronised settings, the push token). Sent to a
// file; the reply, a change document, is applied with the PutAll list order, and the applier
// settles an unsent local edit only when it went out with this body (sent()).
//
// The body is built once, here, and changes nothing in the database: the server's resend
// marks (needSendObject) and the settings' upload mark stay until the caller clears them after
// a successful reply, so a failed upload sends the same rows again. Sending the same body twice
// (a resend after a dropped connection) is harmless: the server compares counters, and the
// applier writes an equal-counter echo only as the settling of this upload.
class SDPutAllRequestJSON : public SDSoapRequestJSON
{
public:
    // The push token is ServerAPI::deviceToken().
    SDPutAllRequestJSON(const QString &uid_session, bool isFullSync,
        SDSoapContext context = SDSoapContext::shared());
    SDPutAllRequestJSON(const QString &uid_session, bool isFullSync,
        const std::optional<QString> &pushToken, SDSoapContext context);

    std::shared_ptr<SDSoapResponseJSON> response() const override;

    // What the body carried: the listed uids per list, the rows listed because the server asked
    // for them (their marks are cleared after success), the removal uids, whether "settings"
    // went.
    const SDPutAllBody::Sent &sent() const { return m_sent; }

private:
    SDPutAllBody::Sent m_sent;
};

} // namespace velmora
