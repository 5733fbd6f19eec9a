#pragma once

#include "Core/Sync/SDSoapRequestJSON.h"
#include "Core/Sync/SyncTransport.h"

#include <QLatin1StringView>

#include <vector>

namespace velmora {

// ProcessAll: tells the server what this client holds and what it deleted, and gets back a
// change document with everything to add, change, delete or send again. Sent to a file and
// applied with the general list order; the reply is an SDProcessAllResponseJSON.
//
// Body, built once here (every list read in its own block of the context's queue; nothing is
// written):
//   "str_uid_session";
//   full sync: "clear_session_changes" {"str_order": "1000000000"} (the order mark as text);
//   "ver_files": {"uid", "usn" as a number} of every file row that is not a draft;
//   the eleven removal lists "rem_task_files" … "rem_markers" ({"uid"} of every pending row;
//   FileRem's uids go only here, as "rem_files");
//   full sync: the eleven verification lists "ver_tasks" … "ver_task_files";
//   incremental sync: "ver_emps_fotos", {"uid": user uid, "usn": photo counter as text}.
// A list whose table cannot be read is left out (logged); the others still go.
class SDProcessAllRequestJSON : public SDSoapRequestJSON
{
public:
    // The order mark a full sync acknowledges: everything so far.
    static constexpr QLatin1StringView kClearAllOrder { "1000000000" };

    SDProcessAllRequestJSON(const QString &uid_session, bool isFullSync,
        SDSoapContext context = SDSoapContext::shared());

    std::shared_ptr<SDSoapResponseJSON> response() const override;

    bool isFullSync() const { return m_isFullSync; }
    // The uids of each removal list the body carried.
    const std::vector<SyncTransport::RemovalsSent> &removalsSent() const { return m_removalsSent; }

private:
    static QString body(const SDSoapContext &context, const QString &uid_session, bool isFullSync,
        std::vector<SyncTransport::RemovalsSent> &removalsSent);

    const bool m_isFullSync;
    std::vector<SyncTransport::RemovalsSent> m_removalsSent;
};

} // namespace velmora
