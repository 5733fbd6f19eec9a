#pragma once

#include "Core/Records/FileLink.h"
#include "Core/Records/Record.h"

namespace velmora {

class DbQueue;

// The link of one attached file to one kanban card.
class CardFile : public Record<CardFile, FileLink>
{
public:
    class Meta : public FileLink::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        QString ownerColumn() const override { return QStringLiteral("cardUid"); }
        QString ownerServerKey() const override { return QStringLiteral("CardUID"); }
        // A link goes with its card.
        std::optional<DeletedWithOwner> deletedWithOwner() const override
        {
            return DeletedWithOwner { ownerServerKey(), QStringLiteral("CardRem") };
        }
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_cardUid { "cardUid" };

    // A new link of `file` to the card (see FileLink).
    CardFile(const QString &cardUid, const File &file)
        : Record(cardUid, file)
    { }
    explicit CardFile(DecodeTag tag)
        : Record(tag)
    { }

    const QString &cardUid() const { return ownerUid(); }
    void setCardUid(const QString &value) { setOwnerUid(value); }

    // Makes the card's draft links permanent (their File rows follow); the number of links
    // changed, 0 for none or when the statement failed (logged). Enters the queue.
    static int setAllTempFilesIs0(DbQueue &queue, const QString &cardUid);
    static int setAllTempFilesIs0(const QString &cardUid);

protected:
    // The card panel drops its cover when it is this link.
    void didRemoveRecord() override;
};

} // namespace velmora
