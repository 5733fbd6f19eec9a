#pragma once

#include "Core/Records/EntityWithOrder.h"

#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;
class File;

// What a task's and a card's attachment link share (TaskFile, CardFile): the synchronised link
// of one File to its owner, with the file's name, size, uploader and version and their
// counters. The owner's column and server key differ per class (Meta::ownerColumn()).
//
// A File row is shared by every link naming its uid; removing one link spares the file (row,
// bytes and removal row) while another link, of a task or a card, still names it.
class FileLink : public EntityWithOrder
{
public:
    class Meta : public EntityWithOrder::Meta
    {
    public:
        // "taskUid" / "cardUid", and the server keys "TaskUID" / "CardUID".
        virtual QString ownerColumn() const = 0;
        virtual QString ownerServerKey() const = 0;

        // The base's keys, then the owner, "FileUID", "EmailCreator", "FileName", "FileSize",
        // "CreateTime" and "FileVersion". In UPDATE a greater server "FileVersion" first drops the
        // local copy (the File row now, its bytes after the commit) so the new version is
        // downloaded when opened; an unreadable "FileVersion" ends the map without merging it.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
        // The server's order: the link goes; its File row and bytes (after the commit) too,
        // unless another link still names the file.
        Result<bool> deleteObject(Database &db, const QString &uid) const override;

        // Inside the caller's transaction, the attachments of the given owners (task or card uids):
        // removal rows for the links and for the files that no other link names (drafts get
        // none), then those files' rows and the links. Answers the files whose bytes the caller
        // deletes after the commit.
        Result<std::vector<File>> removeAttachmentsOfOwners(
            Database &db, const QStringList &ownerUids) const;
    };

    static constexpr QLatin1String FN_fileUid { "fileUid" };
    static constexpr QLatin1String FN_creatorEmail { "creatorEmail" };
    static constexpr QLatin1String FN_fileName { "fileName" };
    static constexpr QLatin1String FN_fileNameUsn { "fileNameUsn" };
    static constexpr QLatin1String FN_fileSize { "fileSize" };
    static constexpr QLatin1String FN_fileSizeUsn { "fileSizeUsn" };
    static constexpr QLatin1String FN_fileVersion { "fileVersion" };
    static constexpr QLatin1String FN_fileVersionUsn { "fileVersionUsn" };
    static constexpr QLatin1String FN_createDate { "createDate" };

    // A new link of `file` to its owner: a new uid, the file's uid, creator, name and size, its
    // version (usn) and draft flag; made now; every counter, the order and usn 0.
    FileLink(const QString &ownerUid, const File &file);
    explicit FileLink(DecodeTag tag)
        : EntityWithOrder(tag)
    { }

    const QString &fileUid() const { return m_fileUid; }
    void setFileUid(const QString &value) { m_fileUid = value; }
    const QString &creatorEmail() const { return m_creatorEmail; }
    void setCreatorEmail(const QString &value) { m_creatorEmail = value; }
    const QString &fileName() const { return m_fileName; }
    // Follow the change rule.
    void setFileName(const QString &value) { changeTracked(m_fileName, value, m_fileNameUsn); }
    qint32 fileNameUsn() const { return m_fileNameUsn; }
    void setFileNameUsn(qint32 value) { m_fileNameUsn = value; }
    qint64 fileSize() const { return m_fileSize; }
    void setFileSize(qint64 value) { changeTracked(m_fileSize, value, m_fileSizeUsn); }
    qint32 fileSizeUsn() const { return m_fileSizeUsn; }
    void setFileSizeUsn(qint32 value) { m_fileSizeUsn = value; }
    qint32 fileVersion() const { return m_fileVersion; }
    void setFileVersion(qint32 value) { changeTracked(m_fileVersion, value, m_fileVersionUsn); }
    qint32 fileVersionUsn() const { return m_fileVersionUsn; }
    void setFileVersionUsn(qint32 value) { m_fileVersionUsn = value; }
    const std::optional<QDateTime> &createDate() const { return m_createDate; }
    void setCreateDate(const std::optional<QDateTime> &value) { m_createDate = value; }

    // The linked file's local copy or thumbnail (File::pathToFile); creates its folder.
    std::optional<QString> pathToFile(bool isMini, const DataFolder &folder) const;
    std::optional<QString> pathToFile(bool isMini = false) const;

    // The user removes the attachment: in one transaction the removal rows (not for a draft;
    // none for a file another link still names), the File row unless another link names it, and
    // the link; the bytes after the commit. Then the views refresh and a sync starts. False when
    // the transaction failed (logged; nothing changed).
    bool removeRecordAndFile(DbQueue &queue, const DataFolder &folder);
    bool removeRecordAndFile();

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    const QString &ownerUid() const { return m_ownerUid; }
    void setOwnerUid(const QString &value) { m_ownerUid = value; }
    // Makes the owner's draft links permanent; the database copies the flag to their File rows.
    // The number of links changed, 0 when the statement failed (logged).
    static int setAllTempFilesIs0(DbQueue *queue, const Meta &meta, const QString &ownerUid);
    // Runs after a committed removal, before the views refresh.
    virtual void didRemoveRecord() { }

private:
    const Meta &linkMeta() const;

    QString m_ownerUid;
    QString m_fileUid;
    QString m_creatorEmail;
    QString m_fileName;
    qint32 m_fileNameUsn = 0;
    qint64 m_fileSize = 0;
    qint32 m_fileSizeUsn = 0;
    qint32 m_fileVersion = 0;
    qint32 m_fileVersionUsn = 0;
    std::optional<QDateTime> m_createDate;
};

} // namespace velmora
