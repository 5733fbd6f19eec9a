#include "Core/Records/ChatFileData.h"

#include "Core/Records/RowRead.h"

namespace velmora {

ChatFileData::Query ChatFileData::query(
    const FileLink::Meta &owner, bool oneLink, const QString &value, const QString &login)
{
    // The file row counts only in the version the link names: a stored copy of another version
    // is not "downloaded" and brings no thumbnail flag. `GROUP BY tf.id`: one row per link even
    // when several employee or photo rows match. The table and the column are the owner's own
    // names, never outside text.
    QString sql = QStringLiteral(
        "select creatorPhoto.pathToFile as creatorImageFile, "
        "case when u.title is not null then u.title when emps.name is not null then emps.name "
        "else tf.creatorEmail end as creatorName, "
        "tf.*, (f.uid is not null) as isDownloaded, (f.existMini) as existMini, "
        "(tf.creatorEmail = ?) as creatorIsCurrentUser from ");
    sql += owner.databaseTableName();
    sql += QStringLiteral(
        " tf left join Employees emps on emps.email = tf.creatorEmail "
        "left join Users u on u.login = tf.creatorEmail "
        "left join Files f on tf.fileUid = f.uid and tf.fileVersion = f.usn "
        "left join UserPhotos creatorPhoto on u.uid = creatorPhoto.userUid where tf.");
    sql += oneLink ? QStringLiteral("uid") : owner.ownerColumn();
    sql += QStringLiteral(
        " = ? and (creatorIsCurrentUser or tf.fileVersion <> 0 or tf.isTempEntity) "
        "GROUP BY tf.id order by creatorIsCurrentUser, creatorName, tf.orderInt");
    return { sql, { login.isEmpty() ? QVariant() : QVariant(login), value } };
}

Result<void> ChatFileData::decode(const Row &row)
{
    Result<std::optional<bool>> downloaded = RowRead::optionalBoolean(row, FN_isDownloaded);
    if (!downloaded.ok())
        return downloaded.error();
    Result<std::optional<bool>> own = RowRead::optionalBoolean(row, FN_creatorIsCurrentUser);
    if (!own.ok())
        return own.error();
    Result<std::optional<bool>> mini = RowRead::optionalBoolean(row, FN_existMini);
    if (!mini.ok())
        return mini.error();
    Result<QString> name = RowRead::text(row, FN_creatorName);
    if (!name.ok())
        return name.error();
    Result<std::optional<QString>> image = RowRead::optionalText(row, FN_creatorImageFile);
    if (!image.ok())
        return image.error();
    m_isDownloaded = downloaded->value_or(false);
    m_creatorIsCurrentUser = own->value_or(false);
    m_existMini = *mini;
    m_creatorName = *name;
    m_creatorImageFile = *image;
    return FileLink::decode(row);
}

} // namespace velmora
