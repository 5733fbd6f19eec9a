#pragma once

#include "Core/Records/ChatFileData.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/Record.h"

namespace velmora {

// One file attached to a card as the chat shows it (ChatFileData over "CardFiles").
class SDCardFileData : public Record<SDCardFileData, ChatFileData>
{
public:
    static const CardFile::Meta &meta() { return CardFile::meta(); }

    explicit SDCardFileData(DecodeTag tag)
        : Record(tag)
    { }

    const QString &cardUid() const { return ownerUid(); }

    // The card's listed links: other people's first, then by uploader name, then by order.
    static Query getSql(const QString &cardUid, const QString &login)
    {
        return query(meta(), false, cardUid, login);
    }
    static Query getSqlByCardUid(const QString &cardUid)
    {
        return getSql(cardUid, ChatMessageData::storedLogin());
    }
    // The same restricted to one link (CardFiles.uid).
    static Query getSqlForUid(const QString &uid, const QString &login)
    {
        return query(meta(), true, uid, login);
    }
    static Query getSqlForUid(const QString &uid)
    {
        return getSqlForUid(uid, ChatMessageData::storedLogin());
    }
};

} // namespace velmora
