/*
 * Keeps the attachment records of the "files" table together with their bytes and thumbnails on
 * disk. A new record comes from a pasted picture, a local file or a downloaded link, and each path
 * writes the file under the data folder before the record is returned. Deletions through the sync
 * engine read the rows first and hand them to DeferredFileRemoval once the delete succeeds.
 * Uploads take one flagged file at a time through fileForUpload, and fileDidUpload then stores the
 * outcome. updateUploadedLink carries the version from the server's reply into both the task or
 * card link and the file record.
 */
#include "Core/Records/File.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/DeferredFileRemoval.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/TaskFile.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ImageUtils.h"
#include "Core/Utils/SaveFileCommit.h"
#include "Core/Utils/Utils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <mutex>

namespace velmora {

namespace {

// Pictures come from the clipboard, drops and downloads: a hostile header must not make the
// decoder reserve gigabytes.
constexpr int kFileImageAllocationLimitMb = 256;

DbQueue *queueOrLog(const char *what)
{
    // Null, with an error log naming the File method, when no database is open.
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue)
        VLOG_E(QStringLiteral("File::%1: the database is not open").arg(QLatin1String(what)));
    return queue;
}

QImage decodeImage(const QByteArray &bytes)
{
    // QImageReader's allocation limit applies to the whole process, and call_once sets it before
    // the first decode even when several threads decode at once.
    static std::once_flag limitOnce;
    std::call_once(limitOnce, [] { QImageReader::setAllocationLimit(kFileImageAllocationLimitMb); });
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A null image means the bytes are not a readable picture.
    return reader.read();
}

Result<void> writeAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
    // leaves any earlier file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // A small file's bytes reach the disk only as it is saved: a full disk must fail the save.
    if (const Result<void> saved = SaveFileCommit::commit(file); !saved)
        return Error::file(QStringLiteral("cannot write %1: %2").arg(path, saved.error().detail));
    return {};
}

// Writes the thumbnail of the bytes when they are a picture. False when they are none.
Result<bool> writeThumbnail(const QByteArray &bytes, const QString &miniPath)
{
    const QImage image = decodeImage(bytes);
    // Bytes that are not a picture are not an error; the record simply gets no thumbnail.
    if (image.isNull())
        return false;
    const QImage small
        = ImageUtils::resizeImage(image, QSize(File::kThumbnailSize, File::kThumbnailSize));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed resize or PNG encoding also yields false rather than an error.
    if (small.isNull() || !small.save(&buffer, "PNG"))
        return false;
    QFile file(miniPath);
    // Only a failed open or a short write of the thumbnail is an error, and the callers pass it
    // on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size())
        return Error::file(QStringLiteral("cannot write %1: %2").arg(miniPath, file.errorString()));
    return true;
}

qint64 sizeOnDisk(const QString &path)
{
    const QFileInfo info(path);
    // A missing file is logged and reports size 0 rather than failing the record.
    if (!info.exists()) {
        VLOG_E(QStringLiteral("size of %1 not read").arg(path));
        return 0;
    }
    return info.size();
}

} // namespace

const File::Meta &File::meta()
{
    // One Meta per process, built on first use.
    static const Meta instance {};
    return instance;
}

QString File::Meta::databaseTableName() const
{
    return QStringLiteral("files");
}

std::optional<QString> File::Meta::databaseRemTableName() const
{
    return QStringLiteral("FileRem");
}

std::optional<QString> File::Meta::roza() const
{
    return std::nullopt;
}

QString File::Meta::shortLabel() const
{
    return QStringLiteral("files");
}

void File::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileName, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_error_code, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_existMini, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

// Maps no keys: resDic comes back exactly as passed, whatever the server record or row holds.
Result<void> File::Meta::updateDic(
    Database *, const ServerRecord *, const Row *, QVariantMap &, RESULT_TYPE) const
{
    return {};
}

Result<void> File::Meta::needSendObject(Database &db, const QString &uid) const
{
    // Resetting error_code together with the flag lets fileForUpload, which skips rows with a
    // non-zero code, pick the file again.
    return db.execute(
        QStringLiteral("update files set needSendObject = 1, error_code = 0 where uid = ?"),
        { uid });
}

Result<bool> File::Meta::deleteObject(Database &db, const QString &uid) const
{
    // The row is read before the delete, because its uid and file name are needed for the disk
    // removal and are gone afterwards.
    Result<std::optional<File>> file
        = File::fetchOne(db, QStringLiteral("select * from files where uid = ?"), { uid });
    if (!file.ok())
        return file.error();
    Result<bool> deleted = EntityWithUid::Meta::deleteObject(db, uid);
    // Disk removal is handed to DeferredFileRemoval only when the read found a row and the delete
    // really removed one.
    if (deleted.ok() && *deleted && file->has_value())
        DeferredFileRemoval::afterCommit(db, **file);
    return deleted;
}

Result<void> File::Meta::removeAllTempEntities(Database &db) const
{
    // Drafts are collected first for the same reason: their names are needed after the rows are
    // gone.
    Result<std::vector<File>> drafts
        = File::fetchAll(db, QStringLiteral("select * from files where isTempEntity = 1 "));
    if (!drafts.ok())
        return drafts.error();
    if (Result<void> r = EntityWithUid::Meta::removeAllTempEntities(db); !r.ok())
        return r;
    // A failed delete has already returned, so no file is scheduled for removal in that case.
    for (const File &file : *drafts)
        DeferredFileRemoval::afterCommit(db, file);
    return {};
}

// ---- constructors ----

Result<File> File::fromImage(const QImage &image, const DataFolder &folder, const Clock &clock)
{
    // A fresh uid, so the paths below belong only to this picture.
    File file(RecordIdentity::newUid());
    // The name is the current UTC time, day-month-year then hour-minute-second with hyphens,
    // followed by ".jpg".
    file.m_fileName = clock.now().toUTC().toString(QStringLiteral("dd-MM-yyyy HH-mm-ss"))
        + QStringLiteral(".jpg");
    const std::optional<QString> path = file.pathToFile(false, folder);
    const std::optional<QString> miniPath = file.pathToFile(true, folder);
    if (!path || !miniPath)
        return Error::file(QStringLiteral("no path for the pasted picture"));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // A null image fails here, before any file is written.
    if (image.isNull() || !image.save(&buffer, "JPG"))
        return Error::file(QStringLiteral("the picture cannot be encoded as JPEG"));
    if (Result<void> r = writeAtomically(*path, jpeg); !r.ok())
        return r.error();
    // The thumbnail is made from the encoded JPEG, the same bytes that were stored.
    Result<bool> thumbnail = writeThumbnail(jpeg, *miniPath);
    if (!thumbnail.ok())
        return thumbnail.error();
    file.m_existMini = *thumbnail;
    file.m_creatorEmail = RecordIdentity::signedInLogin();
    file.m_fileSize = sizeOnDisk(*path);
    // The new record is a draft with usn 0, so it stays out of the upload list until the draft
    // flag is cleared.
    file.setIsTempEntity(true);
    file.setUsn(0);
    return file;
}

Result<File> File::fromImage(const QImage &image)
{
    return fromImage(image, DataFolder::shared(), Clock::system());
}

Result<File> File::fromFileUrl(const QUrl &fileUrl, const DataFolder &folder)
{
    // Remote URLs are refused; only a path on this machine can be copied.
    if (!fileUrl.isLocalFile())
        return Error::file(QStringLiteral("only local files can be attached"));
    const QString source = fileUrl.toLocalFile();
    const QFileInfo info(source);
    if (!info.isFile())
        return Error::file(QStringLiteral("%1 is no file").arg(source));
    File file(RecordIdentity::newUid());
    file.m_fileName = info.fileName();
    const std::optional<QString> path = file.pathToFile(false, folder);
    if (!path)
        return Error::file(QStringLiteral("no path for the attached file"));
    // QFile::copy does not overwrite, so an existing file at the path fails the attach; no
    // thumbnail is made on this path.
    if (!QFile::copy(source, *path))
        return Error::file(QStringLiteral("cannot copy %1").arg(source));
    file.m_creatorEmail = RecordIdentity::signedInLogin();
    file.m_fileSize = sizeOnDisk(*path);
    file.setIsTempEntity(true);
    file.setUsn(0);
    return file;
}

Result<File> File::fromFileUrl(const QUrl &fileUrl)
{
    return fromFileUrl(fileUrl, DataFolder::shared());
}

Result<File> File::fromLink(const FileLink &link, const QByteArray &data, const DataFolder &folder)
{
    // The record takes the link's file uid, and its usn is set from the link's version, so the
    // paths match the server's file and the record is not a draft.
    File file(link.fileUid());
    file.m_creatorEmail = link.creatorEmail();
    file.m_fileName = link.fileName();
    file.m_fileSize = link.fileSize();
    const std::optional<QString> path = file.pathToFile(false, folder);
    const std::optional<QString> miniPath = file.pathToFile(true, folder);
    if (!path || !miniPath)
        return Error::file(QStringLiteral("no path for downloaded file %1").arg(link.fileUid()));
    if (Result<void> r = writeAtomically(*path, data); !r.ok())
        return r.error();
    Result<bool> thumbnail = writeThumbnail(data, *miniPath);
    if (!thumbnail.ok())
        return thumbnail.error();
    file.m_existMini = *thumbnail;
    file.setIsTempEntity(false);
    file.setNeedSendObject(false);
    file.setUsn(link.fileVersion());
    return file;
}

Result<File> File::fromTaskFile(
    const TaskFile &taskFile, const QByteArray &data, const DataFolder &folder)
{
    // Task files and card files both go through fromLink; only the type of link differs.
    return fromLink(taskFile, data, folder);
}

Result<File> File::fromTaskFile(const TaskFile &taskFile, const QByteArray &data)
{
    return fromLink(taskFile, data, DataFolder::shared());
}

Result<File> File::fromCardFile(
    const CardFile &cardFile, const QByteArray &data, const DataFolder &folder)
{
    return fromLink(cardFile, data, folder);
}

Result<File> File::fromCardFile(const CardFile &cardFile, const QByteArray &data)
{
    return fromLink(cardFile, data, DataFolder::shared());
}

// ---- paths and contents ----

std::optional<QString> File::pathToFile(
    const QString &fileUid, qint32, const QString &fileName, bool isMini, const DataFolder &folder)
{
    const std::optional<QString> dir = folder.attachmentFolder(fileUid);
    const std::optional<QString> path = isMini ? folder.thumbnailPath(fileUid, fileName)
                                               : folder.attachmentPath(fileUid, fileName);
    // If DataFolder knows no folder or no path for the uid, no path is returned.
    if (!dir || !path)
        return std::nullopt;
    // A missing folder is created; a failed mkdir is only logged and the path is still returned,
    // so the write that follows reports the error.
    if (!QFileInfo::exists(*dir) && !QDir().mkdir(*dir))
        VLOG_D(QStringLiteral("failed create dir fileName = ") + QFileInfo(*path).fileName());
    return path;
}

std::optional<QString> File::pathToFile(
    const QString &fileUid, qint32 fileUsn, const QString &fileName, bool isMini)
{
    return pathToFile(fileUid, fileUsn, fileName, isMini, DataFolder::shared());
}

std::optional<QString> File::pathToFile(bool isMini, const DataFolder &folder) const
{
    return pathToFile(uid(), usn(), m_fileName, isMini, folder);
}

std::optional<QString> File::pathToFile(bool isMini) const
{
    return pathToFile(isMini, DataFolder::shared());
}

std::optional<LocalFileData> File::fileData(bool isMini, const DataFolder &folder) const
{
    const std::optional<QString> path = pathToFile(isMini, folder);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    // A missing or unreadable file gives nothing, the same as a missing path.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return LocalFileData { file.readAll(), *path };
}

std::optional<LocalFileData> File::fileData(bool isMini) const
{
    return fileData(isMini, DataFolder::shared());
}

bool File::removeFileIfExist(const DataFolder &folder) const
{
    // The paths of removal create no folder: there is nothing to put in it.
    for (const std::optional<QString> &path :
        { folder.attachmentPath(uid(), m_fileName), folder.thumbnailPath(uid(), m_fileName) }) {
        // An unknown path stops the loop with false before the thumbnail is tried.
        if (!path)
            return false;
        QFile file(*path);
        // A file that is already gone counts as removed; only a failed remove of an existing file
        // is an error, and the main file's failure stops before the thumbnail.
        if (file.exists() && !file.remove()) {
            VLOG_E(QStringLiteral("file of %1 not removed: %2").arg(uid(), file.errorString()));
            return false;
        }
    }
    return true;
}

bool File::removeFileIfExist() const
{
    return removeFileIfExist(DataFolder::shared());
}

void File::removeFilesFromDisk(const std::vector<File> &files, const DataFolder &folder)
{
    for (const File &file : files)
        (void)file.removeFileIfExist(folder); // logged; an orphan file is harmless
}

// ---- upload ----

std::optional<File> File::fileForUpload(DbQueue &queue)
{
    // One file per call: a row needs the send flag and a zero error code, so a file with a stored
    // error is not offered again until needSendObject resets its code.
    return fetchOne(
        queue, QStringLiteral("SELECT * FROM Files WHERE needSendObject = 1 AND error_code = 0"));
}

std::optional<File> File::fileForUpload()
{
    DbQueue *queue = queueOrLog("fileForUpload");
    return queue ? fileForUpload(*queue) : std::nullopt;
}

void File::fileDidUpload(DbQueue &queue, std::optional<qint32> errorCode) const
{
    Result<void> r = queue.sync([&](Database &db) {
        // The flag is cleared whatever the outcome; nullopt stores code 0, while a non-zero code
        // keeps fileForUpload from choosing the file again.
        return db.execute(
            QStringLiteral("update files set needSendObject = 0, error_code = ? where uid = ?"),
            { errorCode.value_or(0), uid() });
    });
    if (!r.ok())
        VLOG_E(
            QStringLiteral("upload result of file %1 not stored: %2").arg(uid(), r.error().detail));
}

void File::fileDidUpload(std::optional<qint32> errorCode) const
{
    if (DbQueue *queue = queueOrLog("fileDidUpload"))
        fileDidUpload(*queue, errorCode);
}

Result<void> File::updateUploadedTaskFileFromDic(Database &db, const QJsonObject &dic)
{
    return updateUploadedLink(db, dic, TaskFile::meta());
}

Result<void> File::updateUploadedCardFileFromDic(Database &db, const QJsonObject &dic)
{
    return updateUploadedLink(db, dic, CardFile::meta());
}

Result<void> File::updateUploadedLink(
    Database &db, const QJsonObject &dic, const SDRecord::Meta &linkMeta)
{
    const Result<QString> fileUid = Utils::getString(dic, QStringLiteral("FileUID"));
    // A reply for another file is ignored without error, as is one missing the link uid or version
    // below.
    if (!fileUid.ok() || *fileUid != uid())
        return {};
    const Result<QString> linkUid = Utils::getString(dic, QStringLiteral("UID"));
    const Result<qint32> version = Utils::getInt32(dic, QStringLiteral("FileVersion"));
    if (!linkUid.ok() || !version.ok())
        return {};
    const QString linkTable = linkMeta.databaseTableName();
    if (Result<void> r
        = db.execute(QStringLiteral("update %1 set fileVersion = ? where uid = ?").arg(linkTable),
            { *version, *linkUid });
        !r.ok())
        return r;
    setUsn(*version);
    // The file record is written with its new usn in the same access.
    if (Result<void> r = update(db); !r.ok())
        return r;

    Result<std::optional<Row>> link = db.fetchOne(
        QStringLiteral("select * from %1 where uid = ?").arg(linkTable), { *linkUid });
    // From here on errors are logged and swallowed, since the version writes above have already
    // succeeded.
    if (!link.ok()) {
        VLOG_E(link.error().detail);
        return {};
    }
    if (!link->has_value())
        return {};
    QVariantMap resDic;
    const ServerRecord record(dic);
    // The reply is applied to the re-read link row as an UPDATE; an empty result means nothing
    // differs, and no write is made.
    if (Result<void> r = linkMeta.updateDic(&db, &record, &**link, resDic, RESULT_TYPE::UPDATE);
        !r.ok()) {
        VLOG_E(r.error().detail);
        return {};
    }
    if (resDic.isEmpty())
        return {};
    if (Result<void> r = linkMeta.updateMerged(db, *linkUid, resDic); !r.ok())
        VLOG_E(r.error().detail);
    return {};
}

// ---- rows ----

Result<void> File::decode(const Row &row)
{
    // Every column is read before any field is set, so a failed read leaves this level unchanged.
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<QString> fileName = RowRead::text(row, FN_fileName);
    if (!fileName.ok())
        return fileName.error();
    Result<qint64> fileSize = RowRead::int64(row, FN_fileSize);
    if (!fileSize.ok())
        return fileSize.error();
    Result<qint32> errorCode = RowRead::int32(row, FN_error_code);
    if (!errorCode.ok())
        return errorCode.error();
    Result<bool> existMini = RowRead::boolean(row, FN_existMini);
    if (!existMini.ok())
        return existMini.error();
    m_creatorEmail = *creatorEmail;
    m_fileName = *fileName;
    m_fileSize = *fileSize;
    m_errorCode = *errorCode;
    m_existMini = *existMini;
    // The uid level decodes after this one and returns its own result.
    return EntityWithUid::decode(row);
}

void File::encode(ColumnValues &to) const
{
    EntityWithUid::encode(to);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_fileName, m_fileName);
    to.put(FN_existMini, m_existMini);
    to.put(FN_fileSize, m_fileSize);
    to.put(FN_error_code, m_errorCode);
}

} // namespace velmora
