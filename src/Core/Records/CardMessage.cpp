/*
 * Describes the card-chat message table and builds new card messages. The shared fields, the
 * server mapping and the draft handling come from ChatMessage, and this class's meta supplies the
 * table and owner column.
 */
#include "Core/Records/CardMessage.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/TableDefinition.h"

namespace velmora {

const CardMessage::Meta &CardMessage::meta()
{
    // Built once, on the first call, and shared by every CardMessage.
    static const Meta instance {};
    return instance;
}

QString CardMessage::Meta::databaseTableName() const
{
    return QStringLiteral("CardMessages");
}

std::optional<QString> CardMessage::Meta::databaseRemTableName() const
{
    return QStringLiteral("CardMessageRem");
}

std::optional<QString> CardMessage::Meta::roza() const
{
    return QStringLiteral("RozaCardMsg");
}

QString CardMessage::Meta::shortLabel() const
{
    return QStringLiteral("card_msgs");
}

void CardMessage::Meta::createColumns(TableDefinition &t) const
{
    // Base columns come first. In this table msg and modifyDate may hold NULL, while createDate
    // may not.
    ChatMessage::Meta::createColumns(t);
    t.column(FN_cardUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_msg, QStringLiteral("TEXT"));
    t.column(FN_msgUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isDeleted, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isDeletedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_createDate, QStringLiteral("DATE")).notNull();
    t.column(FN_modifyDate, QStringLiteral("DATE"));
    // A row inserted without this column reads as already announced, while records encoded from
    // this class always write their own value.
    t.column(FN_nowDownloaded, QStringLiteral("BOOLEAN")).notNull().defaults(1);
    t.column(FN_quoteUID, QStringLiteral("TEXT"));
}

CardMessage::CardMessage(const QString &cardUid, const QString &msg,
    const std::optional<QString> &quoteUid, const Clock &clock)
    : Record(cardUid, msg, quoteUid, clock)
{
    // A fresh message counts as modified at the moment it was created.
    setModifyDate(createDate());
    // A missing quote becomes an empty string rather than NULL, so encode stores empty text in
    // quoteUID.
    if (!quoteUid)
        setQuoteUID(QString());
}

int CardMessage::setAllTempFilesIs0(DbQueue &queue, const QString &cardUid)
{
    return ChatMessage::setAllTempFilesIs0(&queue, meta(), cardUid);
}

int CardMessage::setAllTempFilesIs0(const QString &cardUid)
{
    return ChatMessage::setAllTempFilesIs0(DatabaseSetup::dbQueue(), meta(), cardUid);
}

} // namespace velmora
