#include "Core/Records/ChatMessageData.h"

#include "Core/Records/RowRead.h"
#include "Core/Settings/SDUserDefaults.h"

namespace velmora {

ChatMessageData::Query ChatMessageData::query(
    const ChatMessage::Meta &owner, bool oneMessage, const QString &value, const QString &login)
{
    // The table and the column are the owner's own names, never outside text. `group by
    // tm.id`: one row per message even when its author has several photo rows.
    QString sql = QStringLiteral(
        "select creatorPhoto.pathToFile as creatorImageFile, tm.creatorEmail as creatorEmail, "
        "u.title as creatorName, tm.uid as uid, tm.msg as msg, tm.isDeleted as isDeleted, "
        "tm.quoteUID as quoteUID, tm.createDate as createDate, "
        "(tm.creatorEmail = ?) as creatorIsCurrentUser from ");
    sql += owner.databaseTableName();
    sql += QStringLiteral(
        " tm left join Users u on u.login = tm.creatorEmail "
        "left join UserPhotos creatorPhoto on u.uid = creatorPhoto.userUid where tm.");
    sql += oneMessage ? QStringLiteral("uid") : owner.ownerColumn();
    sql += QStringLiteral(" = ? and tm.msg is not null group by tm.id order by createDate");
    // No login: NULL, so that no message (not even one without an author) reads as own.
    return { sql, { login.isEmpty() ? QVariant() : QVariant(login), value } };
}

QString ChatMessageData::storedLogin()
{
    return SDUserDefaults::shared().login().value_or(QString());
}

Result<void> ChatMessageData::decode(const Row &row)
{
    Result<QString> uid = RowRead::text(row, FN_uid);
    if (!uid.ok())
        return uid.error();
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<std::optional<QString>> creatorName = RowRead::optionalText(row, FN_creatorName);
    if (!creatorName.ok())
        return creatorName.error();
    Result<QString> msg = RowRead::text(row, FN_msg);
    if (!msg.ok())
        return msg.error();
    Result<std::optional<bool>> isDeleted = RowRead::optionalBoolean(row, FN_isDeleted);
    if (!isDeleted.ok())
        return isDeleted.error();
    Result<QDateTime> createDate = RowRead::date(row, FN_createDate);
    if (!createDate.ok())
        return createDate.error();
    Result<std::optional<bool>> own = RowRead::optionalBoolean(row, FN_creatorIsCurrentUser);
    if (!own.ok())
        return own.error();
    Result<std::optional<QString>> image = RowRead::optionalText(row, FN_creatorImageFile);
    if (!image.ok())
        return image.error();
    Result<std::optional<QString>> quote = RowRead::optionalText(row, FN_quoteUID);
    if (!quote.ok())
        return quote.error();
    m_uid = *uid;
    m_creatorEmail = *creatorEmail;
    m_creatorName = *creatorName;
    m_msg = *msg;
    m_isDeleted = isDeleted->value_or(false);
    m_createDate = *createDate;
    m_creatorIsCurrentUser = own->value_or(false);
    m_creatorImageFile = *image;
    m_quoteUID = *quote;
    // The row id stays empty: the query never selects it, and looking for the missing column
    // (once more without case) would cost a long chat's every row.
    return {};
}

} // namespace velmora
