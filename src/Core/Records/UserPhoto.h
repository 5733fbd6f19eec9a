#pragma once

#include "Core/Records/LocalFileData.h"
#include "Core/Records/Record.h"
#include "Core/Records/SDRecord.h"
#include "Core/Records/USER_PHOTO_FLAG.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace velmora {

class DataFolder;
class DbQueue;

// The transfer state of one person's photo and the names of its two local files (bare names in
// the data folder: "<user uid>.png", the small picture, and "<user uid>_orig.png", the bytes as
// received). One row per users row, made by the database when the person is inserted.
//
// Class-level operations without a Database enter the queue themselves (the one given, else the
// process-wide one): never call them inside a block. Their failures are logged at error level
// and give an absent or empty result; user uids are always bound.
class UserPhoto : public Record<UserPhoto, SDRecord>
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        // The server names user uids: their photos are to be downloaded, or sent.
        Result<void> needDownloadObject(Database &db, const QString &uid) const override;
        Result<void> needSendObject(Database &db, const QString &uid) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_userUid { "userUid" };
    static constexpr QLatin1String FN_photoUsn { "photoUsn" };
    static constexpr QLatin1String FN_flag { "flag" };
    static constexpr QLatin1String FN_error_code { "error_code" };
    static constexpr QLatin1String FN_pathToFile { "pathToFile" };
    static constexpr QLatin1String FN_pathToOrigFile { "pathToOrigFile" };
    static constexpr QLatin1String FN_fileSize { "fileSize" };

    // An unsaved row for the user: version 0, nothing to transfer, the two standard file names.
    explicit UserPhoto(const QString &userUid);
    explicit UserPhoto(DecodeTag tag)
        : Record(tag)
    { }

    const QString &userUid() const { return m_userUid; }
    void setUserUid(const QString &value) { m_userUid = value; }
    qint32 photoUsn() const { return m_photoUsn; }
    void setPhotoUsn(qint32 value) { m_photoUsn = value; }
    USER_PHOTO_FLAG flag() const { return m_flag; }
    void setFlag(USER_PHOTO_FLAG value) { m_flag = value; }
    qint32 error_code() const { return m_errorCode; }
    void setError_code(qint32 value) { m_errorCode = value; }
    const std::optional<QString> &pathToFile() const { return m_pathToFile; }
    void setPathToFile(const std::optional<QString> &value) { m_pathToFile = value; }
    const std::optional<QString> &pathToOrigFile() const { return m_pathToOrigFile; }
    void setPathToOrigFile(const std::optional<QString> &value) { m_pathToOrigFile = value; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value) { m_fileSize = value; }

    // The full-size picture's bytes and path (whatever `isMini` says); absent when there is no
    // name, the name is refused by the data folder, or the file is missing or unreadable.
    std::optional<LocalFileData> fileData(bool isMini, const DataFolder &folder) const;
    std::optional<LocalFileData> fileData(bool isMini = false) const;

    // The first photo waiting for upload without a failed attempt.
    static std::optional<UserPhoto> fileForUpload(DbQueue &queue);
    static std::optional<UserPhoto> fileForUpload();
    // The user uids whose photos wait for download without a failed attempt; absent on failure.
    static std::optional<QStringList> filesUidForDownload(DbQueue &queue);
    static std::optional<QStringList> filesUidForDownload();
    static std::optional<QString> fileUidForDownload(DbQueue &queue);
    static std::optional<QString> fileUidForDownload();

    // Inside the caller's block: the user's photo takes `flag` and loses any error code. A
    // failure is logged and not passed on; a user without a row changes nothing.
    static void setFlag(Database &db, const QString &userUid, USER_PHOTO_FLAG flag);
    // The bytes arrived and are being turned into the two files.
    static void setNeedProcessFlag(DbQueue &queue, const QString &userUid);
    static void setNeedProcessFlag(const QString &userUid);
    // Sets the flag and each given value; a value left absent keeps its column.
    static void setFlag(DbQueue &queue, const QString &userUid, USER_PHOTO_FLAG flag,
        std::optional<qint32> photoUsn, const std::optional<QString> &pathToFile,
        const std::optional<QString> &pathToOrigFile, std::optional<qint32> errorCode);
    static void setFlag(const QString &userUid, USER_PHOTO_FLAG flag,
        std::optional<qint32> photoUsn, const std::optional<QString> &pathToFile,
        const std::optional<QString> &pathToOrigFile, std::optional<qint32> errorCode);

    // The end of an upload attempt: nothing left to send; a given code is kept as the error.
    void fileDidUpload(DbQueue &queue, std::optional<qint32> errorCode) const;
    void fileDidUpload(std::optional<qint32> errorCode) const;

    // One object of an upload reply's task-file (card-file) list, inside the caller's block: when
    // its "FileUID" is this row's user uid, the link "UID" takes "FileVersion" as its file version
    // and this row takes it as its photo version. An object without those texts, or whose
    // version is no 32-bit decimal, changes nothing; database failures are returned.
    Result<void> updateUploadedTaskFileFromDic(Database &db, const QJsonObject &dic);
    Result<void> updateUploadedCardFromDic(Database &db, const QJsonObject &dic);

    // A stored flag outside 0-3 (never written by this program) reads as NONE.
    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    Result<void> updateUploadedLink(Database &db, const QJsonObject &dic, const QString &linkTable);

    QString m_userUid;
    qint32 m_photoUsn = 0;
    USER_PHOTO_FLAG m_flag = USER_PHOTO_FLAG::NONE;
    qint32 m_errorCode = 0;
    std::optional<QString> m_pathToFile;
    std::optional<QString> m_pathToOrigFile;
    qint64 m_fileSize = 0;
};

} // namespace velmora
