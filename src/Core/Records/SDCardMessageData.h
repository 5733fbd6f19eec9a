#pragma once

#include "Core/Records/ChatMessageData.h"
#include "Core/Records/CardMessage.h"
#include "Core/Records/Record.h"

namespace velmora {

// One message of a card's chat as the chat shows it (ChatMessageData over "CardMessages").
class SDCardMessageData : public Record<SDCardMessageData, ChatMessageData>
{
public:
    // "CardMessages": nothing is ever stored through this record.
    static const CardMessage::Meta &meta() { return CardMessage::meta(); }

    explicit SDCardMessageData(DecodeTag tag)
        : Record(tag)
    { }

    // Every readable message of the card, oldest first (equal times in the database's order).
    static Query getSql(const QString &cardUid, const QString &login)
    {
        return query(meta(), false, cardUid, login);
    }
    static Query getSqlByCardUid(const QString &cardUid) { return getSql(cardUid, storedLogin()); }
    // The same restricted to one message.
    static Query getSqlForUid(const QString &uid, const QString &login)
    {
        return query(meta(), true, uid, login);
    }
    static Query getSqlForUid(const QString &uid) { return getSqlForUid(uid, storedLogin()); }
};

} // namespace velmora
