/*
 * Implements the message record shared by the task and card chats: building an outgoing message,
 * mapping a server record onto columns, decoding and encoding rows, removing an owner's messages
 * in bulk and committing drafts. Table and owner-column names come from the concrete class's Meta,
 * reached through recordMeta(), so one body serves each chat table. decode and encode cover the
 * same columns; decode handles the EntityWithUid part last, and encode handles it first.
 */
#include "Core/Records/ChatMessage.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/SqlJson.h"
#include "Core/Utils/Clock.h"

namespace velmora {

// The uid and author come from RecordIdentity. The date is read from the clock and converted to
// UTC, so stored times share one zone.
ChatMessage::ChatMessage(const QString &ownerUid, const QString &msg,
    const std::optional<QString> &quoteUid, const Clock &clock)
    : EntityWithUid(RecordIdentity::newUid())
    , m_ownerUid(ownerUid)
    , m_creatorEmail(RecordIdentity::signedInLogin())
    , m_msg(msg)
    , m_createDate(clock.now().toUTC())
    , m_quoteUID(quoteUid)
{ }

Result<void> ChatMessage::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // The base keys are mapped first, and any failure stops before the message fields.
    if (Result<void> r = EntityWithUid::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    if (Result<void> r
        = updateField(inDic, inRow, resDic, resType, ownerServerKey(), ownerColumn());
        !r.ok())
        return r;
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    // A message without text (a deleted one) is still a message.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_msg"),
        QStringLiteral("Msg"), FN_msgUsn, FN_msg);
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_deleted"),
            QStringLiteral("Deleted"), FN_isDeletedUsn, FN_isDeleted);
        !r.ok())
        return r;
    if (Result<void> r = updateDateField(
            inDic, inRow, resDic, resType, QStringLiteral("DateCreate"), FN_createDate);
        !r.ok())
        return r;
    (void)updateDateField(
        inDic, inRow, resDic, resType, QStringLiteral("DateModify"), FN_modifyDate);
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("QuoteUID"), FN_quoteUID);
    return {};
}

Result<void> ChatMessage::Meta::removeMessagesOfOwners(
    Database &db, const QStringList &ownerUids) const
{
    // With no owners, nothing is run and the call succeeds.
    if (ownerUids.isEmpty())
        return {};
    const QString owners = SqlJson::array(ownerUids);
    const QString table = databaseTableName();
    // Removal rows must be written before the delete, because this select reads the very rows the
    // next statement erases. Drafts (isTempEntity 1) get no removal row, and insert or ignore
    // skips uids already recorded.
    if (Result<void> r = db.execute(
            QStringLiteral("insert or ignore into %1 (uid) select uid from %2 where %3 in %4 and "
                           "isTempEntity = 0")
                .arg(databaseRemTableName().value_or(QString()), table, ownerColumn(),
                    SqlJson::inList()),
            { owners });
        !r.ok())
        return r;
    // Deletes every message of these owners, drafts included, binding the same JSON array as the
    // only value.
    return db.execute(QStringLiteral("delete from %1 where %2 in %3")
                          .arg(table, ownerColumn(), SqlJson::inList()),
        { owners });
}

const ChatMessage::Meta &ChatMessage::messageMeta() const
{
    // Relies on the record's meta deriving from ChatMessage::Meta, as CardMessage::Meta does.
    return static_cast<const Meta &>(recordMeta());
}

int ChatMessage::setAllTempFilesIs0(DbQueue *queue, const Meta &meta, const QString &ownerUid)
{
    // A null queue means no open database; the call is logged and reports zero changes.
    if (!queue) {
        VLOG_E(QStringLiteral("setAllTempFilesIs0: the database is not open"));
        return 0;
    }
    Result<int> changed = queue->sync([&](Database &db) -> Result<int> {
        Result<void> r = db.execute(
            QStringLiteral("update %1 set isTempEntity = 0 where isTempEntity = 1 and %2 = ?")
                .arg(meta.databaseTableName(), meta.ownerColumn()),
            { ownerUid });
        if (!r.ok())
            return r.error();
        // Read inside the same closure, right after the update, so it counts only this update's
        // rows. For example, an owner with two drafts and one sent message gives 2.
        return db.changes();
    });
    // The failure is logged with the owner's uid and returned as 0, the same value as having no
    // drafts.
    if (!changed.ok()) {
        VLOG_E(QStringLiteral("draft messages of %1 not made permanent: %2")
                   .arg(ownerUid, changed.error().detail));
        return 0;
    }
    return *changed;
}

Result<void> ChatMessage::decode(const Row &row)
{
    // The owner column differs per table, so its name comes from the meta.
    Result<QString> owner = RowRead::text(row, messageMeta().ownerColumn());
    if (!owner.ok())
        return owner.error();
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    // Every column is read before any member is set, so a failure here leaves the members as they
    // were.
    Result<std::optional<QString>> msg = RowRead::optionalText(row, FN_msg);
    if (!msg.ok())
        return msg.error();
    Result<qint32> msgUsn = RowRead::int32(row, FN_msgUsn);
    if (!msgUsn.ok())
        return msgUsn.error();
    Result<bool> isDeleted = RowRead::boolean(row, FN_isDeleted);
    if (!isDeleted.ok())
        return isDeleted.error();
    Result<qint32> isDeletedUsn = RowRead::int32(row, FN_isDeletedUsn);
    if (!isDeletedUsn.ok())
        return isDeletedUsn.error();
    Result<QDateTime> createDate = RowRead::date(row, FN_createDate);
    if (!createDate.ok())
        return createDate.error();
    Result<std::optional<QDateTime>> modifyDate = RowRead::optionalDate(row, FN_modifyDate);
    if (!modifyDate.ok())
        return modifyDate.error();
    Result<bool> nowDownloaded = RowRead::boolean(row, FN_nowDownloaded);
    if (!nowDownloaded.ok())
        return nowDownloaded.error();
    Result<std::optional<QString>> quoteUID = RowRead::optionalText(row, FN_quoteUID);
    if (!quoteUID.ok())
        return quoteUID.error();
    m_ownerUid = *owner;
    m_creatorEmail = *creatorEmail;
    m_msg = *msg;
    m_msgUsn = *msgUsn;
    m_isDeleted = *isDeleted;
    m_isDeletedUsn = *isDeletedUsn;
    m_createDate = *createDate;
    m_modifyDate = *modifyDate;
    m_nowDownloaded = *nowDownloaded;
    m_quoteUID = *quoteUID;
    return EntityWithUid::decode(row);
}

void ChatMessage::encode(ColumnValues &to) const
{
    EntityWithUid::encode(to);
    to.put(messageMeta().ownerColumn(), m_ownerUid);
    to.put(FN_creatorEmail, m_creatorEmail);
    // Empty optionals are written as null QVariants, which become SQL NULL.
    to.put(FN_msg, m_msg ? QVariant(*m_msg) : QVariant());
    to.put(FN_msgUsn, m_msgUsn);
    to.put(FN_isDeleted, m_isDeleted);
    to.put(FN_isDeletedUsn, m_isDeletedUsn);
    to.put(FN_createDate, m_createDate);
    to.put(FN_modifyDate, m_modifyDate ? QVariant(*m_modifyDate) : QVariant());
    to.put(FN_quoteUID, m_quoteUID ? QVariant(*m_quoteUID) : QVariant());
    to.put(FN_nowDownloaded, m_nowDownloaded);
}

} // namespace velmora
