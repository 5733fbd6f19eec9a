/*
 * Implements the link between a task or card and a shared File row: building a link from a File,
 * merging server dictionaries, deleting on the server's order or the user's, removing all
 * attachments of given owners, making drafts permanent, and reading and writing link rows. The
 * TaskFiles and CardFiles tables can both name one File uid, so every removal first checks the
 * other links (fileLinkedElsewhere, or the not-exists clauses) before dropping the File row. File
 * rows are deleted inside the database work, while their bytes are deleted from disk only after
 * the commit, through DeferredFileRemoval or after the queue's transaction returns.
 */
#include "Core/Records/FileLink.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/CardFile.h"
#include "Core/Records/DeferredFileRemoval.h"
#include "Core/Records/File.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/RecordIdentity.h"
#include "Core/Records/RowRead.h"
#include "Core/Records/SqlJson.h"
#include "Core/Records/TaskFile.h"
#include "Core/Utils/Utils.h"

namespace velmora {

namespace {

// The removal table's name, spliced into insert statements; a meta without one yields an empty
// name.
QString remTable(const SDRecord::Meta &meta)
{
    return meta.databaseRemTableName().value_or(QString());
}

// True when a link other than `exceptLinkUid` names the file.
Result<bool> fileLinkedElsewhere(Database &db, const QString &fileUid, const QString &exceptLinkUid)
{
    // Counts links in both tables, with ?1 and ?2 reused by each subquery. Example: file F named
    // by task link A and card link B, excepting A: 0 + 1 = 1, so true; with B excepted too, it
    // would be false.
    Result<QVariant> count
        = db.fetchValue(QStringLiteral("select (select count(*) from TaskFiles where fileUid = ?1 "
                                       "and uid <> ?2) + (select count(*) "
                                       "from CardFiles where fileUid = ?1 and uid <> ?2)"),
            { fileUid, exceptLinkUid });
    if (!count.ok())
        return count.error();
    return count->toLongLong() > 0;
}

} // namespace

FileLink::FileLink(const QString &ownerUid, const File &file)
    : EntityWithOrder(RecordIdentity::newUid())
    , m_ownerUid(ownerUid)
    , m_fileUid(file.uid())
    , m_creatorEmail(file.creatorEmail())
    , m_fileName(file.fileName())
    , m_fileSize(file.fileSize())
    , m_fileVersion(file.usn())
    , m_createDate(QDateTime::currentDateTimeUtc())
{
    // A link of a draft file starts as a draft, so it gets no removal rows until made permanent.
    setIsTempEntity(file.isTempEntity());
}

Result<void> FileLink::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // The base's keys go first; the first failing field ends the map with its error.
    if (Result<void> r = EntityWithOrder::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    if (Result<void> r
        = updateField(inDic, inRow, resDic, resType, ownerServerKey(), ownerColumn());
        !r.ok())
        return r;
    if (Result<void> r
        = updateField(inDic, inRow, resDic, resType, QStringLiteral("FileUID"), FN_fileUid);
        !r.ok())
        return r;
    if (Result<void> r = updateField(
            inDic, inRow, resDic, resType, QStringLiteral("EmailCreator"), FN_creatorEmail);
        !r.ok())
        return r;
    // Name and size are tracked fields, merged with their server counter keys and local counter
    // columns.
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_name"),
            QStringLiteral("FileName"), FN_fileNameUsn, FN_fileName);
        !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_size"),
            QStringLiteral("FileSize"), FN_fileSizeUsn, FN_fileSize);
        !r.ok())
        return r;
    if (Result<void> r = updateDateField(
            inDic, inRow, resDic, resType, QStringLiteral("CreateTime"), FN_createDate);
        !r.ok())
        return r;

    // The version check runs only when updating an existing row from a server dictionary. Example:
    // server 5, local 3: the File row named by the link's fileUid is deleted and its bytes queued;
    // server 3, local 3: nothing is dropped.
    if (resType == RESULT_TYPE::UPDATE && inDic && inRow) {
        const Result<qint32> server = Utils::getInt32(*inDic, QStringLiteral("FileVersion"));
        // An unreadable server version returns success here, so the version field is never merged.
        if (!server.ok())
            return {};
        Result<qint32> local = RowRead::int32(*inRow, FN_fileVersion);
        if (!local.ok())
            return local.error();
        if (*server > *local) {
            // The database is needed only when a newer version must drop the local copy.
            if (!db)
                return Error::invalid(QStringLiteral("%1: the version check needs the database")
                                          .arg(databaseTableName()));
            Result<std::optional<File>> file = File::fetchOne(*db,
                QStringLiteral("select * from files where uid = ?"), { inRow->text(FN_fileUid) });
            if (!file.ok())
                return file.error();
            if (file->has_value()) {
                if (Result<void> r = db->execute(
                        QStringLiteral("delete from files where uid = ?"), { (*file)->uid() });
                    !r.ok())
                    return r;
                // The bytes are removed once the surrounding transaction commits, not now.
                DeferredFileRemoval::afterCommit(*db, **file);
            }
        }
    }
    // The version is merged last, after the check has read the old local value from inRow.
    return updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_version"),
        QStringLiteral("FileVersion"), FN_fileVersionUsn, FN_fileVersion);
}

Result<bool> FileLink::Meta::deleteObject(Database &db, const QString &uid) const
{
    // The File row is fetched through the join before the link row is deleted; afterwards the join
    // would find nothing.
    Result<std::optional<File>> file = File::fetchOne(db,
        QStringLiteral("select f.* from files f inner join %1 l on f.uid = l.fileUid and l.uid = ?")
            .arg(databaseTableName()),
        { uid });
    if (!file.ok())
        return file.error();
    Result<bool> deleted = EntityWithUid::Meta::deleteObject(db, uid);
    // A failed or empty deletion, or a link whose file was never downloaded here, is answered as
    // it stands.
    if (!deleted.ok() || !*deleted || !file->has_value())
        return deleted;
    // The deleted link's own uid is excluded, so only other task or card links keep the file.
    Result<bool> shared = fileLinkedElsewhere(db, (*file)->uid(), uid);
    if (!shared.ok())
        return shared.error();
    if (*shared)
        return deleted;
    // No link names the file any more: no row is left that could count as downloaded.
    if (Result<void> r
        = db.execute(QStringLiteral("delete from files where uid = ?"), { (*file)->uid() });
        !r.ok())
        return r.error();
    DeferredFileRemoval::afterCommit(db, **file);
    return deleted;
}

Result<std::vector<File>> FileLink::Meta::removeAttachmentsOfOwners(
    Database &db, const QStringList &ownerUids) const
{
    // No owners means no statement runs and no files are answered.
    if (ownerUids.isEmpty())
        return std::vector<File>();
    // All owner uids travel as one array bound to ?1, and the orphan uids later as another array.
    const QString owners = SqlJson::array(ownerUids);
    const QString table = databaseTableName();
    const QString owner = ownerColumn();
    // Files whose every link goes with these owners; a file also named by a surviving task or
    // card link is spared.
    QString orphanSql = QStringLiteral("select distinct l.fileUid from %1 l where l.%2 in %3")
                            .arg(table, owner, SqlJson::inList(QStringLiteral("?1")));
    // One not-exists clause is added for each link table. In the owners' own table, links of the
    // owners being removed do not count as survivors. Example: file F named by tasks T1 (removed)
    // and T2 (kept) is spared; named only by T1 and T3, both removed, it is an orphan.
    for (const FileLink::Meta *other : { static_cast<const FileLink::Meta *>(&TaskFile::meta()),
             static_cast<const FileLink::Meta *>(&CardFile::meta()) }) {
        const bool same = other->databaseTableName() == table;
        orphanSql
            += QStringLiteral(" and not exists (select 1 from %1 s where s.fileUid = l.fileUid%2)")
                   .arg(other->databaseTableName(),
                       same ? QStringLiteral(" and s.%1 not in %2")
                                  .arg(owner, SqlJson::inList(QStringLiteral("?1")))
                            : QString());
    }
    Result<QStringList> orphanUids = db.fetchStrings(orphanSql, { owners });
    if (!orphanUids.ok())
        return orphanUids.error();
    const QString orphans = SqlJson::array(*orphanUids);
    // The orphans' File rows are read before they are deleted, so the caller can delete their
    // bytes after the commit.
    Result<std::vector<File>> files = File::fetchAll(
        db, QStringLiteral("select * from files where uid in ") + SqlJson::inList(), { orphans });
    if (!files.ok())
        return files.error();

    // The removal rows are selected from the link rows, so both inserts must run before the
    // deletes. Drafts (isTempEntity = 1) are filtered out of both inserts.
    const QString in1 = SqlJson::inList(QStringLiteral("?1"));
    const QString in2 = SqlJson::inList(QStringLiteral("?2"));
    // A pending uid is kept once ("or ignore"): the removal table holds each uid one time.
    const std::vector<std::pair<QString, QVariantList>> statements {
        { QStringLiteral("insert or ignore into FileRem (uid) select distinct fileUid from %1 "
                         "where %2 in %3 and "
                         "isTempEntity = 0 and fileUid in %4")
                .arg(table, owner, in1, in2),
            { owners, orphans } },
        { QStringLiteral("insert or ignore into %1 (uid) select distinct uid from %2 where %3 in "
                         "%4 and isTempEntity = 0")
                .arg(remTable(*this), table, owner, in1),
            { owners } },
        { QStringLiteral("delete from files where uid in ") + in1, { orphans } },
        { QStringLiteral("delete from %1 where %2 in %3").arg(table, owner, in1), { owners } },
    };
    // The first failing statement ends the loop with its error; later statements are not run.
    for (const auto &[sql, args] : statements)
        if (Result<void> r = db.execute(sql, args); !r.ok())
            return r.error();
    return files;
}

const FileLink::Meta &FileLink::linkMeta() const
{
    // Every subclass meta derives from FileLink::Meta, which makes this cast hold.
    return static_cast<const Meta &>(recordMeta());
}

std::optional<QString> FileLink::pathToFile(bool isMini, const DataFolder &folder) const
{
    // The path is built from the link's own copy of the file uid, version and name, not from a
    // File row.
    return File::pathToFile(m_fileUid, m_fileVersion, m_fileName, isMini, folder);
}

std::optional<QString> FileLink::pathToFile(bool isMini) const
{
    return pathToFile(isMini, DataFolder::shared());
}

bool FileLink::removeRecordAndFile(DbQueue &queue, const DataFolder &folder)
{
    const QString table = linkMeta().databaseTableName();
    std::optional<File> doomed;
    Result<void> removed = queue.inTransaction([&](Database &db) -> Result<void> {
        // Cleared at the top of the block, so doomed only holds a File row deleted by this run.
        doomed.reset();
        Result<std::optional<File>> file = File::fetchOne(
            db, QStringLiteral("select * from files where uid = ?"), { m_fileUid });
        if (!file.ok()) {
            VLOG_E(QStringLiteral("failed get file for delete"));
            return file.error();
        }
        Result<bool> shared = fileLinkedElsewhere(db, m_fileUid, uid());
        if (!shared.ok())
            return shared.error();
        // Drafts get no removal rows. A permanent link always gets one for itself, and one for its
        // file only when no other link names it.
        if (!isTempEntity()) {
            if (!*shared)
                if (Result<void> r
                    = db.execute(QStringLiteral("insert or ignore into FileRem (uid) values (?)"),
                        { m_fileUid });
                    !r.ok())
                    return r;
            if (Result<void> r
                = db.execute(QStringLiteral("insert or ignore into %1 (uid) values (?)")
                                 .arg(remTable(linkMeta())),
                    { uid() });
                !r.ok())
                return r;
        }
        // The File row is deleted only when it exists and no other link names it; it is kept for
        // the disk removal after the commit.
        if (file->has_value() && !*shared) {
            if (Result<void> r
                = db.execute(QStringLiteral("delete from files where uid = ?"), { m_fileUid });
                !r.ok())
                return r;
            doomed = **file;
        }
        return db.execute(QStringLiteral("delete from %1 where uid = ?").arg(table), { uid() });
    });
    // Disk and hook work happen only after a committed transaction, so a failed one leaves the
    // bytes in place.
    if (removed.ok()) {
        if (doomed)
            (void)doomed->removeFileIfExist(folder); // logged; an orphan file is harmless
        didRemoveRecord();
    } else {
        VLOG_E(QStringLiteral("attachment %1 not removed: %2").arg(uid(), removed.error().detail));
    }
    // The views refresh and a sync starts whether or not the removal succeeded.
    RecordHooks::updateAll();
    RecordHooks::startSync(false);
    return removed.ok();
}

bool FileLink::removeRecordAndFile()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    // Without an open queue, nothing is refreshed and no sync starts.
    if (!queue) {
        VLOG_E(QStringLiteral("removeRecordAndFile: the database is not open"));
        return false;
    }
    return removeRecordAndFile(*queue, DataFolder::shared());
}

int FileLink::setAllTempFilesIs0(DbQueue *queue, const Meta &meta, const QString &ownerUid)
{
    if (!queue) {
        VLOG_E(QStringLiteral("setAllTempFilesIs0: the database is not open"));
        return 0;
    }
    // Runs synchronously on the queue. Only this owner's links still marked as drafts are updated,
    // so a repeated call answers 0. Example: 3 draft links give 3.
    Result<int> changed = queue->sync([&](Database &db) -> Result<int> {
        Result<void> r = db.execute(
            QStringLiteral("update %1 set isTempEntity = 0 where isTempEntity = 1 and %2 = ?")
                .arg(meta.databaseTableName(), meta.ownerColumn()),
            { ownerUid });
        if (!r.ok())
            return r.error();
        return db.changes();
    });
    if (!changed.ok()) {
        VLOG_E(QStringLiteral("drafts of %1 not made permanent: %2")
                   .arg(ownerUid, changed.error().detail));
        return 0;
    }
    return *changed;
}

Result<void> FileLink::decode(const Row &row)
{
    // The owner column differs per subclass, so it comes from the meta.
    const QString ownerColumn = linkMeta().ownerColumn();
    Result<QString> owner = RowRead::text(row, ownerColumn);
    if (!owner.ok())
        return owner.error();
    Result<QString> fileUid = RowRead::text(row, FN_fileUid);
    if (!fileUid.ok())
        return fileUid.error();
    Result<QString> creatorEmail = RowRead::text(row, FN_creatorEmail);
    if (!creatorEmail.ok())
        return creatorEmail.error();
    Result<QString> fileName = RowRead::text(row, FN_fileName);
    if (!fileName.ok())
        return fileName.error();
    Result<qint32> fileNameUsn = RowRead::int32(row, FN_fileNameUsn);
    if (!fileNameUsn.ok())
        return fileNameUsn.error();
    Result<qint64> fileSize = RowRead::int64(row, FN_fileSize);
    if (!fileSize.ok())
        return fileSize.error();
    Result<qint32> fileSizeUsn = RowRead::int32(row, FN_fileSizeUsn);
    if (!fileSizeUsn.ok())
        return fileSizeUsn.error();
    Result<qint32> fileVersion = RowRead::int32(row, FN_fileVersion);
    if (!fileVersion.ok())
        return fileVersion.error();
    Result<qint32> fileVersionUsn = RowRead::int32(row, FN_fileVersionUsn);
    if (!fileVersionUsn.ok())
        return fileVersionUsn.error();
    Result<std::optional<QDateTime>> createDate = RowRead::optionalDate(row, FN_createDate);
    if (!createDate.ok())
        return createDate.error();
    // Members are assigned only after every column has been read, so a failed read leaves them
    // unchanged. The base is decoded afterwards, so a failure there leaves these already assigned.
    m_ownerUid = *owner;
    m_fileUid = *fileUid;
    m_creatorEmail = *creatorEmail;
    m_fileName = *fileName;
    m_fileNameUsn = *fileNameUsn;
    m_fileSize = *fileSize;
    m_fileSizeUsn = *fileSizeUsn;
    m_fileVersion = *fileVersion;
    m_fileVersionUsn = *fileVersionUsn;
    m_createDate = *createDate;
    return EntityWithOrder::decode(row);
}

void FileLink::encode(ColumnValues &to) const
{
    // The base columns go first; an absent creation date is written as a null value.
    EntityWithOrder::encode(to);
    to.put(linkMeta().ownerColumn(), m_ownerUid);
    to.put(FN_fileUid, m_fileUid);
    to.put(FN_creatorEmail, m_creatorEmail);
    to.put(FN_fileName, m_fileName);
    to.put(FN_fileNameUsn, m_fileNameUsn);
    to.put(FN_fileSize, m_fileSize);
    to.put(FN_fileSizeUsn, m_fileSizeUsn);
    to.put(FN_fileVersion, m_fileVersion);
    to.put(FN_fileVersionUsn, m_fileVersionUsn);
    to.put(FN_createDate, m_createDate ? QVariant(*m_createDate) : QVariant());
}

} // namespace velmora
