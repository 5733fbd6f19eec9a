/*
 * Stores each user's photo row in "UserPhotos" and drives its transfer through the flag column.
 * The server's requests mark a row to download or send, and fileForUpload and filesUidForDownload
 * find rows whose flag asks for work and whose error code is 0. fileDidUpload or setFlag then
 * record the outcome. Most entry points come in pairs: one takes a DbQueue, the other uses the
 * setup's queue and only logs when no database is open. fileData reads the original image from the
 * data folder, and updateUploadedLink stores a new file version on a link row and on this record.
 */
#include "Core/Records/UserPhoto.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"
#include "Core/Utils/Utils.h"

#include <QFile>

namespace velmora {

namespace {

// Answers the setup's queue, or logs which entry point found no open database and answers null.
DbQueue *photoQueueOrLog(const char *what)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        VLOG_E(QStringLiteral("UserPhoto::%1: the database is not open").arg(QLatin1String(what)));
    return queue;
}

} // namespace

const UserPhoto::Meta &UserPhoto::meta()
{
    static const Meta instance {};
    return instance;
}

QString UserPhoto::Meta::databaseTableName() const
{
    return QStringLiteral("UserPhotos");
}

std::optional<QString> UserPhoto::Meta::roza() const
{
    return std::nullopt;
}

QString UserPhoto::Meta::shortLabel() const
{
    return QStringLiteral("emps_fotos");
}

void UserPhoto::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_userUid, QStringLiteral("TEXT")).notNull();
    // photoUsn has no default, so every insert must supply it.
    t.column(FN_photoUsn, QStringLiteral("INTEGER")).notNull();
    t.column(FN_flag, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_error_code, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_pathToFile, QStringLiteral("TEXT"));
    t.column(FN_pathToOrigFile, QStringLiteral("TEXT"));
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
}

// Never reports a failure; a failed update is only logged inside setFlag.
Result<void> UserPhoto::Meta::needDownloadObject(Database &db, const QString &uid) const
{
    UserPhoto::setFlag(db, uid, USER_PHOTO_FLAG::NEED_DOWNLOAD);
    return {};
}

Result<void> UserPhoto::Meta::needSendObject(Database &db, const QString &uid) const
{
    UserPhoto::setFlag(db, uid, USER_PHOTO_FLAG::NEED_SEND);
    return {};
}

// File names are derived from the user uid: "u1" gives "u1.png" and "u1_orig.png".
UserPhoto::UserPhoto(const QString &userUid)
    : m_userUid(userUid)
    , m_pathToFile(userUid + QStringLiteral(".png"))
    , m_pathToOrigFile(userUid + QStringLiteral("_orig.png"))
{ }

// The first argument is ignored: both sizes read the original file.
std::optional<LocalFileData> UserPhoto::fileData(bool, const DataFolder &folder) const
{
    if (!m_pathToOrigFile)
        return std::nullopt;
    // A name the folder cannot resolve, a missing file or one that will not open all answer
    // nothing. Otherwise the whole file is read into memory.
    const std::optional<QString> path = folder.filePath(*m_pathToOrigFile);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return LocalFileData { file.readAll(), *path };
}

std::optional<LocalFileData> UserPhoto::fileData(bool isMini) const
{
    return fileData(isMini, DataFolder::shared());
}

std::optional<UserPhoto> UserPhoto::fileForUpload(DbQueue &queue)
{
    // Only rows flagged to send whose error code is 0; with no ORDER BY, the database picks which
    // row comes back when several match.
    return fetchOne(queue,
        QStringLiteral("SELECT * FROM UserPhotos WHERE flag = ? AND error_code = 0"),
        { qint32(USER_PHOTO_FLAG::NEED_SEND) });
}

std::optional<UserPhoto> UserPhoto::fileForUpload()
{
    DbQueue *queue = photoQueueOrLog("fileForUpload");
    return queue ? fileForUpload(*queue) : std::nullopt;
}

std::optional<QStringList> UserPhoto::filesUidForDownload(DbQueue &queue)
{
    // The query runs inside the queue's block. A failure is logged and answered as none, unlike an
    // empty list, which means nothing to download.
    Result<QStringList> uids = queue.sync([](Database &db) {
        return db.fetchStrings(
            QStringLiteral("SELECT t.userUid as userUid FROM UserPhotos t WHERE flag = ? AND "
                           "error_code = 0"),
            { qint32(USER_PHOTO_FLAG::NEED_DOWNLOAD) });
    });
    if (!uids.ok()) {
        VLOG_E(QStringLiteral("error: ") + uids.error().detail);
        return std::nullopt;
    }
    return *uids;
}

std::optional<QStringList> UserPhoto::filesUidForDownload()
{
    DbQueue *queue = photoQueueOrLog("filesUidForDownload");
    return queue ? filesUidForDownload(*queue) : std::nullopt;
}

std::optional<QString> UserPhoto::fileUidForDownload(DbQueue &queue)
{
    // Fetches every waiting uid to answer the first; with no ORDER BY, the choice among several is
    // the database's.
    const std::optional<QStringList> uids = filesUidForDownload(queue);
    if (!uids || uids->isEmpty())
        return std::nullopt;
    return uids->first();
}

std::optional<QString> UserPhoto::fileUidForDownload()
{
    DbQueue *queue = photoQueueOrLog("fileUidForDownload");
    return queue ? fileUidForDownload(*queue) : std::nullopt;
}

// Works on a Database already inside a block, which is why the Meta hooks and setNeedProcessFlag
// use this overload.
void UserPhoto::setFlag(Database &db, const QString &userUid, USER_PHOTO_FLAG flag)
{
    // Every request of the server clears a failed attempt, so the transfer is tried again.
    Result<void> r = db.execute(
        QStringLiteral("UPDATE UserPhotos SET flag = ?, error_code = 0 WHERE userUid = ?"),
        { qint32(flag), userUid });
    if (!r.ok()) // The next request of the server sets it again.
        VLOG_E(QStringLiteral("ОШИБКА ИЗМЕНЕНИЯ ФЛАГА: ") + r.error().detail);
}

void UserPhoto::setNeedProcessFlag(DbQueue &queue, const QString &userUid)
{
    // Enters the queue and sets NEED_PROCESS, clearing the error code like every flag change
    // through this overload.
    queue.sync([&](Database &db) { setFlag(db, userUid, USER_PHOTO_FLAG::NEED_PROCESS); });
}

void UserPhoto::setNeedProcessFlag(const QString &userUid)
{
    if (DbQueue *queue = photoQueueOrLog("setNeedProcessFlag"))
        setNeedProcessFlag(*queue, userUid);
}

void UserPhoto::setFlag(DbQueue &queue, const QString &userUid, USER_PHOTO_FLAG flag,
    std::optional<qint32> photoUsn, const std::optional<QString> &pathToFile,
    const std::optional<QString> &pathToOrigFile, std::optional<qint32> errorCode)
{
    // Builds the SET clause from the values given: only the flag is always written, and error_code
    // stays as it is unless a code is passed. Example: flag NONE with photoUsn 4 runs "UPDATE
    // UserPhotos SET flag = ?, photoUsn = ? WHERE userUid = ?".
    QStringList assignments { QStringLiteral("flag = ?") };
    QVariantList args { qint32(flag) };
    if (photoUsn) {
        assignments << QStringLiteral("photoUsn = ?");
        args << *photoUsn;
    }
    if (pathToFile) {
        assignments << QStringLiteral("pathToFile = ?");
        args << *pathToFile;
    }
    if (pathToOrigFile) {
        assignments << QStringLiteral("pathToOrigFile = ?");
        args << *pathToOrigFile;
    }
    if (errorCode) {
        assignments << QStringLiteral("error_code = ?");
        args << *errorCode;
    }
    // The uid goes last so it binds the final placeholder, the one in the WHERE clause.
    args << userUid;
    Result<void> r = queue.sync([&](Database &db) {
        return db.execute(QStringLiteral("UPDATE UserPhotos SET ")
                + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE userUid = ?"),
            args);
    });
    // Failures are only logged; callers get no result.
    if (!r.ok())
        VLOG_E(QStringLiteral("error: ") + r.error().detail);
}

void UserPhoto::setFlag(const QString &userUid, USER_PHOTO_FLAG flag,
    std::optional<qint32> photoUsn, const std::optional<QString> &pathToFile,
    const std::optional<QString> &pathToOrigFile, std::optional<qint32> errorCode)
{
    if (DbQueue *queue = photoQueueOrLog("setFlag"))
        setFlag(*queue, userUid, flag, photoUsn, pathToFile, pathToOrigFile, errorCode);
}

// Resets the flag after an upload. With no error code the stored error_code stays; with one, it is
// recorded, and fileForUpload skips the row while the code is nonzero.
void UserPhoto::fileDidUpload(DbQueue &queue, std::optional<qint32> errorCode) const
{
    setFlag(queue, m_userUid, USER_PHOTO_FLAG::NONE, std::nullopt, std::nullopt, std::nullopt,
        errorCode);
}

void UserPhoto::fileDidUpload(std::optional<qint32> errorCode) const
{
    if (DbQueue *queue = photoQueueOrLog("fileDidUpload"))
        fileDidUpload(*queue, errorCode);
}

// Both variants share updateUploadedLink and differ only in the link table they update.
Result<void> UserPhoto::updateUploadedTaskFileFromDic(Database &db, const QJsonObject &dic)
{
    return updateUploadedLink(db, dic, QStringLiteral("TaskFiles"));
}

Result<void> UserPhoto::updateUploadedCardFromDic(Database &db, const QJsonObject &dic)
{
    return updateUploadedLink(db, dic, QStringLiteral("CardFiles"));
}

Result<void> UserPhoto::updateUploadedLink(
    Database &db, const QJsonObject &dic, const QString &linkTable)
{
    const Result<QString> fileUid = Utils::getString(dic, QStringLiteral("FileUID"));
    // An answer about another file, or one without FileUID, is ignored without error.
    if (!fileUid.ok() || *fileUid != m_userUid)
        return {};
    const Result<QString> linkUid = Utils::getString(dic, QStringLiteral("UID"));
    const Result<qint32> version = Utils::getInt32(dic, QStringLiteral("FileVersion"));
    // A missing UID or FileVersion also ends quietly, before anything is written.
    if (!linkUid.ok() || !version.ok())
        return {};
    // The table name is placed into the SQL text rather than bound, and only the two fixed names
    // above are passed in.
    if (Result<void> r
        = db.execute(QStringLiteral("update %1 set fileVersion = ? where uid = ?").arg(linkTable),
            { *version, *linkUid });
        !r.ok())
        return r;
    // The record takes the server's version as its photoUsn and is saved with update after the
    // link row.
    m_photoUsn = *version;
    return update(db);
}

Result<void> UserPhoto::decode(const Row &row)
{
    Result<QString> userUid = RowRead::text(row, FN_userUid);
    if (!userUid.ok())
        return userUid.error();
    Result<qint32> photoUsn = RowRead::int32(row, FN_photoUsn);
    if (!photoUsn.ok())
        return photoUsn.error();
    Result<qint32> flag = RowRead::int32(row, FN_flag);
    if (!flag.ok())
        return flag.error();
    Result<qint32> errorCode = RowRead::int32(row, FN_error_code);
    if (!errorCode.ok())
        return errorCode.error();
    Result<std::optional<QString>> pathToFile = RowRead::optionalText(row, FN_pathToFile);
    if (!pathToFile.ok())
        return pathToFile.error();
    Result<std::optional<QString>> pathToOrigFile = RowRead::optionalText(row, FN_pathToOrigFile);
    if (!pathToOrigFile.ok())
        return pathToOrigFile.error();
    Result<qint64> fileSize = RowRead::int64(row, FN_fileSize);
    if (!fileSize.ok())
        return fileSize.error();
    // Members are assigned only after every column read has succeeded.
    m_userUid = *userUid;
    m_photoUsn = *photoUsn;
    // An unknown raw flag is logged and read as NONE instead of failing the decode, so the row no
    // longer asks for a transfer.
    const std::optional<USER_PHOTO_FLAG> known = userPhotoFlagFromRaw(*flag);
    if (!known)
        VLOG_W(QStringLiteral("photo of %1 has the unknown flag %2; read as none")
                   .arg(m_userUid)
                   .arg(*flag));
    m_flag = known.value_or(USER_PHOTO_FLAG::NONE);
    m_errorCode = *errorCode;
    m_pathToFile = *pathToFile;
    m_pathToOrigFile = *pathToOrigFile;
    m_fileSize = *fileSize;
    // The base decode comes last.
    return SDRecord::decode(row);
}

void UserPhoto::encode(ColumnValues &to) const
{
    SDRecord::encode(to);
    to.put(FN_userUid, m_userUid);
    to.put(FN_photoUsn, m_photoUsn);
    // The flag is stored as its raw integer value.
    to.put(FN_flag, qint32(m_flag));
    to.put(FN_error_code, m_errorCode);
    to.put(FN_pathToFile, m_pathToFile ? QVariant(*m_pathToFile) : QVariant());
    to.put(FN_pathToOrigFile, m_pathToOrigFile ? QVariant(*m_pathToOrigFile) : QVariant());
    to.put(FN_fileSize, m_fileSize);
}

} // namespace velmora
