#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/CardFile.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

// One file attached to a card as the chat shows it: the CardFiles link with everything it
// holds, plus whether the version it names is on this computer, whether that copy has a
// thumbnail, the uploader's display name (user title, else employee name, else the e-mail) and
// photo, and whether the signed-in user attached it. Read only: links are made, changed and
// removed as CardFile rows.
//
// A link is listed when the user attached it, when the server gave it a version, or when it is
// a draft; another person's link whose upload is not confirmed yet (version 0) is not. The
// queries bind every value; with no login stored, no link reads as the user's own.
//
// Thread: the queries are plain text and may be built on any thread; records are values.
class SDCardFileData : public Record<SDCardFileData, CardFile>
{
public:
    struct Query
    {
        QString sql;
        QVariantList args;
    };

    static constexpr QLatin1String FN_isDownloaded { "isDownloaded" };
    static constexpr QLatin1String FN_creatorIsCurrentUser { "creatorIsCurrentUser" };
    static constexpr QLatin1String FN_existMini { "existMini" };
    static constexpr QLatin1String FN_creatorName { "creatorName" };
    static constexpr QLatin1String FN_creatorImageFile { "creatorImageFile" };

    static const CardFile::Meta &meta() { return CardFile::meta(); }

    explicit SDCardFileData(DecodeTag tag)
        : Record(tag)
    { }

    // The card's listed links: other people's first, then by uploader name, then by order.
    static Query getSql(const QString &cardUid, const QString &login);
    static Query getSqlByCardUid(const QString &cardUid);
    // The same restricted to one link (CardFiles.uid).
    static Query getSqlForUid(const QString &uid, const QString &login);
    static Query getSqlForUid(const QString &uid);

    bool isDownloaded() const { return m_isDownloaded; }
    bool creatorIsCurrentUser() const { return m_creatorIsCurrentUser; }
    const std::optional<bool> &existMini() const { return m_existMini; }
    const QString &creatorName() const { return m_creatorName; }
    const std::optional<QString> &creatorImageFile() const { return m_creatorImageFile; }

    Result<void> decode(const Row &row) override;

private:
    bool m_isDownloaded = false;
    bool m_creatorIsCurrentUser = false;
    std::optional<bool> m_existMini;
    QString m_creatorName;
    std::optional<QString> m_creatorImageFile;
};

} // namespace velmora
