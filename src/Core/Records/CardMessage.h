#pragma once

#include "Core/Records/ChatMessage.h"
#include "Core/Records/Record.h"
#include "Core/Utils/Clock.h"

namespace velmora {

class DbQueue;

// One text message of a card's chat.
class CardMessage : public Record<CardMessage, ChatMessage>
{
public:
    class Meta : public ChatMessage::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        QString ownerColumn() const override { return QStringLiteral("cardUid"); }
        QString ownerServerKey() const override { return QStringLiteral("CardUID"); }
        // A message goes with its card.
        std::optional<DeletedWithOwner> deletedWithOwner() const override
        {
            return DeletedWithOwner { ownerServerKey(), QStringLiteral("CardRem") };
        }
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_cardUid { "cardUid" };

    // A new message of the signed-in user in the card's chat, written now (see ChatMessage); its
    // modification date is its creation date, and without a quote it stores the empty text.
    CardMessage(const QString &cardUid, const QString &msg, const std::optional<QString> &quoteUid,
        const Clock &clock = Clock::system());
    explicit CardMessage(DecodeTag tag)
        : Record(tag)
    { }

    const QString &cardUid() const { return ownerUid(); }
    void setCardUid(const QString &value) { setOwnerUid(value); }

    // Makes the card's draft messages permanent; the number changed (0 for none or on a
    // logged failure). Enters the queue.
    static int setAllTempFilesIs0(DbQueue &queue, const QString &cardUid);
    static int setAllTempFilesIs0(const QString &cardUid);
};

} // namespace velmora
