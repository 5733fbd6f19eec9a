#pragma once

#include "Core/Records/ChatMessageData.h"
#include "Core/Records/FileLink.h"

#include <QString>

#include <optional>

namespace velmora {

// One file attached to a chat's owner (a task or a card) as the chat shows it: the attachment
// link with everything it holds, plus whether the version it names is on this computer, whether
// that copy has a thumbnail, the uploader's display name (user title, else employee name, else
// the e-mail) and photo, and whether the signed-in user attached it. Read only: links are made,
// changed and removed as their link records. SDTaskFileData and SDCardFileData are this row of
// their owner's table.
//
// A link is listed when the user attached it, when the server gave it a version, or when it is
// a draft; another person's link whose upload is not confirmed yet (version 0) is not. The
// queries bind every value; with no login stored, no link reads as the user's own.
//
// Thread: the queries are plain text and may be built on any thread; records are values.
class ChatFileData : public FileLink
{
public:
    using Query = ChatRowQuery;

    static constexpr QLatin1String FN_isDownloaded { "isDownloaded" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };
    static constexpr QLatin1String FN_existMini { "existMini" };
    static constexpr QLatin1String FN_creatorName { "creatorName" };
    static constexpr QLatin1String FN_creatorImageFile { "creatorImageFile" };

    explicit ChatFileData(DecodeTag tag)
        : FileLink(tag)
    { }

    // The task or card the file is attached to.
    using FileLink::ownerUid;
    bool isDownloaded() const { return m_isDownloaded; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    const std::optional<bool> &existMini() const { return m_existMini; }
    const QString &creatorName() const { return m_creatorName; }
    const std::optional<QString> &creatorImageFile() const { return m_creatorImageFile; }

    Result<void> decode(const Row &row) override;

    // The owner's listed links (`value` its uid): other people's first, then by uploader name,
    // then by order; with `oneLink`, the link whose uid is `value`. `owner` names the link
    // table and its owner's column.
    static Query query(const FileLink::Meta &owner, bool oneLink, const QString &value,
        const QString &login);

private:
    bool m_isDownloaded = false;
    bool m_creatorIsCurrentUser = false;
    std::optional<bool> m_existMini;
    QString m_creatorName;
    std::optional<QString> m_creatorImageFile;
};

} // namespace velmora
