#pragma once

#include "Core/Records/EntityWithUid.h"
#include "Core/Records/LocalFileData.h"
#include "Core/Records/Record.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>

#include <optional>
#include <vector>

class QImage;

namespace velmora {

class CardFile;
class Clock;
class DataFolder;
class DbQueue;
class FileLink;
class TaskFile;

// One attached file whose bytes are held on this computer, in the folder named by its uid inside
// the data folder: the file under its own name, and for pictures a 100 × 100 PNG thumbnail
// "mini_" + name beside it. Rows exist only where the bytes exist (attached here, or downloaded).
//
// Every path goes through the data folder's checks: a uid that does not look like a uid or a
// name that is not one path component is refused (logged) and nothing touches the disk.
// Bytes of a removed row are deleted from disk only after the removal is committed.
//
// Thread: constructors, paths and file work run on the calling thread; operations without a
// Database enter the queue themselves (never call them inside a block).
class File : public Record<File, EntityWithUid>
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // Maps no key in any direction (files are never sent as records).
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
        // The server asks for the bytes: the row joins the upload queue, a failed earlier attempt
        // included (its error code is cleared, or the bytes would never arrive).
        Result<void> needSendObject(Database &db, const QString &uid) const override;
        // The server's order: the row goes, its bytes after the commit.
        Result<bool> deleteObject(Database &db, const QString &uid) const override;
        // The drafts go, their bytes after the commit. A failed read removes nothing.
        Result<void> removeAllTempEntities(Database &db) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_fileName { "fileName" };
    static constexpr QLatin1String FN_fileSize { "fileSize" };
    static constexpr QLatin1String FN_error_code { "error_code" };
    static constexpr QLatin1String FN_existMini { "existMini" };

    static constexpr int kThumbnailSize = 100;

    explicit File(DecodeTag tag)
        : Record(tag)
    { }

    // A new picture attachment (a draft): the image as JPEG named by the time of `clock` in UTC,
    // "dd-MM-yyyy HH-mm-ss.jpg", with its thumbnail. Fails when the image cannot be encoded or a
    // file cannot be written; the caller stores the row.
    static Result<File> fromImage(
        const QImage &image, const DataFolder &folder, const Clock &clock);
    static Result<File> fromImage(const QImage &image);
    // A new attachment holding a copy of a local file (a draft, no thumbnail).
    static Result<File> fromFileUrl(const QUrl &fileUrl, const DataFolder &folder);
    static Result<File> fromFileUrl(const QUrl &fileUrl);
    // The local copy of a downloaded file: the link's file uid, name, size, creator and version,
    // the bytes written in place of any older version, a thumbnail when they are a picture.
    static Result<File> fromTaskFile(
        const TaskFile &taskFile, const QByteArray &data, const DataFolder &folder);
    static Result<File> fromTaskFile(const TaskFile &taskFile, const QByteArray &data);
    static Result<File> fromCardFile(
        const CardFile &cardFile, const QByteArray &data, const DataFolder &folder);
    static Result<File> fromCardFile(const CardFile &cardFile, const QByteArray &data);

    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &value) { m_fileName = value; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value) { m_fileSize = value; }
    qint32 error_code() const { return m_errorCode; }
    void setError_code(qint32 value) { m_errorCode = value; }
    bool existMini() const { return m_existMini; }
    void setExistMini(bool value) { m_existMini = value; }

    // <data folder>/<file uid>/<file name>, or its "mini_" thumbnail. The uid's folder is created
    // when missing (its failure is logged and the path still answered); absent when refused.
    // The version does not change the path: a new version replaces the old bytes.
    static std::optional<QString> pathToFile(const QString &fileUid, qint32 fileUsn,
        const QString &fileName, bool isMini, const DataFolder &folder);
    static std::optional<QString> pathToFile(
        const QString &fileUid, qint32 fileUsn, const QString &fileName, bool isMini = false);
    std::optional<QString> pathToFile(bool isMini, const DataFolder &folder) const;
    std::optional<QString> pathToFile(bool isMini = false) const;

    // The bytes of the file or its thumbnail with the path; absent when missing or unreadable.
    std::optional<LocalFileData> fileData(bool isMini, const DataFolder &folder) const;
    std::optional<LocalFileData> fileData(bool isMini = false) const;

    // Deletes the file and its thumbnail from disk, each when it exists (the folder stays). The
    // first failure is logged and ends it; false then.
    bool removeFileIfExist(const DataFolder &folder) const;
    bool removeFileIfExist() const;
    static void removeFilesFromDisk(const std::vector<File> &files, const DataFolder &folder);

    // The next file whose bytes the server asked for, without a failed attempt.
    static std::optional<File> fileForUpload(DbQueue &queue);
    static std::optional<File> fileForUpload();
    // The end of an upload attempt: the row leaves the queue; a code marks the attempt failed,
    // none clears the error. A failure of the statement is logged.
    void fileDidUpload(DbQueue &queue, std::optional<qint32> errorCode) const;
    void fileDidUpload(std::optional<qint32> errorCode) const;

    // One link object of the upload reply, inside the caller's block: when its "FileUID" is this
    // file, the link "UID" and this row take "FileVersion", then the object is merged into the
    // link row. An unrelated or incomplete object changes nothing; failures of the version
    // updates are returned, failures of the merge logged.
    Result<void> updateUploadedTaskFileFromDic(Database &db, const QJsonObject &dic);
    Result<void> updateUploadedCardFileFromDic(Database &db, const QJsonObject &dic);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    explicit File(const QString &uid)
        : Record(uid)
    { }
    static Result<File> fromLink(
        const FileLink &link, const QByteArray &data, const DataFolder &folder);
    Result<void> updateUploadedLink(
        Database &db, const QJsonObject &dic, const SDRecord::Meta &linkMeta);

    QString m_creatorEmail;
    QString m_fileName;
    qint64 m_fileSize = 0;
    qint32 m_errorCode = 0;
    bool m_existMini = false;
};

} // namespace velmora
