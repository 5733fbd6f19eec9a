/*
 * Turns a task's attachments into copies for another task in separate steps. prepareCopies reads
 * the "files" rows linked through "TaskFiles" and builds each TaskAttachmentCopy (paths, a new
 * uid, the new rows) without writing anything. copyFiles puts the files on disk and insertRows
 * adds the rows, in whatever order the caller runs them. removeCopiedFiles undoes the disk side by
 * deleting each copy's new folder.
 */
#include "Core/Task/TaskAttachments.h"

#include "Core/Database/Database.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

namespace {

// Builds one insert from the record: each column name goes through quoteIdentifier and each value
// is bound to a '?' placeholder, so columns() and values() must have the same count in the same
// order. For columns uid and usn the statement lists two names and "values (?, ?)".
Result<void> insertColumns(Database &db, const QString &table, const SDRecord::ColumnValues &values)
{
    QString names;
    QString marks;
    for (const QString &column : values.columns()) {
        if (!names.isEmpty()) {
            names += QStringLiteral(", ");
            marks += QStringLiteral(", ");
        }
        names += quoteIdentifier(column);
        marks += QLatin1Char('?');
    }
    return db.execute(
        QStringLiteral("insert into %1 (%2) values (%3)").arg(quoteIdentifier(table), names, marks),
        values.values());
}

} // namespace

Result<std::vector<TaskAttachmentCopy>> TaskAttachments::prepareCopies(Database &db,
    const QString &sourceTaskUid, const QString &newTaskUid, const DataFolder &folder,
    const QDateTime &now, QStringList *leftOut)
{
    const auto leaveOut = [leftOut](const QString &fileName) {
        if (leftOut)
            leftOut->append(fileName);
    };
    // A link whose file row never arrived has nothing to copy from either.
    Result<QStringList> rowless = db.fetchStrings(
        QStringLiteral("select fileName from TaskFiles where taskUid = ? and fileUid not in "
                       "(select uid from files) order by id"),
        { sourceTaskUid });
    if (!rowless.ok())
        return rowless.error();
    // The query fetched only names, so the log names the task and the file name goes to leftOut.
    for (const QString &fileName : *rowless) {
        VLOG_I(QStringLiteral("an attachment of task %1 not copied: its file row is missing")
                   .arg(sourceTaskUid));
        leaveOut(fileName);
    }

    // The inner join drops the links that have no files row, which were reported above. No order
    // is given, so the copies follow the database's order.
    Result<Rows> rows = db.fetchAll(QStringLiteral("select f.* from files f inner join TaskFiles "
                                                   "tf on f.uid = tf.fileUid and tf.taskUid = ?"),
        { sourceTaskUid });
    if (!rows.ok())
        return rows.error();

    std::vector<TaskAttachmentCopy> copies;
    for (const Row &row : *rows) {
        TaskAttachmentCopy copy;
        copy.sourceFileUid = row.text(QStringLiteral("uid"));
        copy.fileName = row.text(QStringLiteral("fileName"));
        const std::optional<QString> from
            = folder.attachmentPath(copy.sourceFileUid, copy.fileName);
        const std::optional<QString> fromMini
            = folder.thumbnailPath(copy.sourceFileUid, copy.fileName);
        // DataFolder must accept both the source file path and the thumbnail path. If either is
        // refused, the attachment is skipped and the path is never followed.
        if (!from || !fromMini) {
            VLOG_W(QStringLiteral("attachment %1 of task %2 not copied: its path is refused")
                       .arg(copy.sourceFileUid, sourceTaskUid));
            leaveOut(copy.fileName);
            continue;
        }
        // Only the main file is checked on disk.
        if (!QFileInfo::exists(*from)) {
            VLOG_I(QStringLiteral("attachment %1 of task %2 not copied: it was never downloaded")
                       .arg(copy.sourceFileUid, sourceTaskUid));
            leaveOut(copy.fileName);
            continue;
        }
        // The new uid names the new row, the new folder and both target paths, so it is drawn
        // before those paths are requested from DataFolder.
        copy.newFileUid = RecordIdentity::newUid();
        const std::optional<QString> to = folder.attachmentPath(copy.newFileUid, copy.fileName);
        const std::optional<QString> toMini = folder.thumbnailPath(copy.newFileUid, copy.fileName);
        const std::optional<QString> newFolder = folder.attachmentFolder(copy.newFileUid);
        if (!to || !toMini || !newFolder) {
            VLOG_W(QStringLiteral("attachment %1 of task %2 not copied: its new path is refused")
                       .arg(copy.sourceFileUid, sourceTaskUid));
            leaveOut(copy.fileName);
            continue;
        }
        copy.paths = FileCopyOrder { *from, *to, *fromMini, *toMini };
        copy.newFolder = *newFolder;

        // Every column except id (compared case-insensitively) is copied, so the insert leaves the
        // new row's id to the database. The uid and usn puts below replace the source's values.
        for (int i = 0; i < row.size(); ++i) {
            const QString column = row.columns().at(i);
            if (column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                continue;
            copy.fileRow.put(column, row.value(i));
        }
        copy.fileRow.put(QStringLiteral("uid"), copy.newFileUid);
        copy.fileRow.put(QStringLiteral("usn"), 0);

        // The link gets its own new uid and points at the new task and the new file row. It keeps
        // the source row's creator, size and temp flag, with the flag stored as 1 or 0.
        copy.linkRow.put(QStringLiteral("uid"), RecordIdentity::newUid());
        copy.linkRow.put(QStringLiteral("taskUid"), newTaskUid);
        copy.linkRow.put(QStringLiteral("fileUid"), copy.newFileUid);
        copy.linkRow.put(QStringLiteral("creatorEmail"), row.value(QStringLiteral("creatorEmail")));
        copy.linkRow.put(QStringLiteral("fileName"), copy.fileName);
        copy.linkRow.put(QStringLiteral("fileSize"), row.int64(QStringLiteral("fileSize")));
        // The link names the version of the file record it was made from: the copy's, 0.
        copy.linkRow.put(QStringLiteral("fileVersion"), 0);
        copy.linkRow.put(QStringLiteral("createDate"), now);
        copy.linkRow.put(
            QStringLiteral("isTempEntity"), row.boolean(QStringLiteral("isTempEntity")) ? 1 : 0);
        copies.push_back(std::move(copy));
    }
    return copies;
}

Result<void> TaskAttachments::insertRows(Database &db, const TaskAttachmentCopy &copy)
{
    // The file row goes in before the link that names it. If the link insert fails, its error is
    // returned while the file row is already in.
    if (Result<void> r = insertColumns(db, QStringLiteral("files"), copy.fileRow); !r.ok())
        return r;
    return insertColumns(db, QStringLiteral("TaskFiles"), copy.linkRow);
}

Result<void> TaskAttachments::copyFiles(const std::vector<TaskAttachmentCopy> &copies)
{
    // Holds only the copies whose folders this call made, so a failure removes those and no folder
    // from an earlier call. Each copy is added before its files are copied, so a copy that fails
    // halfway is removed as well.
    std::vector<TaskAttachmentCopy> made;
    for (const TaskAttachmentCopy &copy : copies) {
        // The folder is new (named by a new uid); one made here is removed again on failure.
        if (!QDir().mkpath(copy.newFolder)) {
            removeCopiedFiles(made);
            return Error::file(QStringLiteral("failed create dir fileName = ") + copy.fileName);
        }
        made.push_back(copy);
        if (Result<void> r = FileManager::copyFiles({ copy.paths }); !r.ok()) {
            removeCopiedFiles(made);
            return r;
        }
    }
    return {};
}

void TaskAttachments::removeCopiedFiles(const std::vector<TaskAttachmentCopy> &copies)
{
    for (const TaskAttachmentCopy &copy : copies) {
        // An empty path would make QDir refer to the current directory, so such entries are
        // skipped.
        if (copy.newFolder.isEmpty())
            continue;
        QDir dir(copy.newFolder);
        if (dir.exists() && !dir.removeRecursively())
            VLOG_W(QStringLiteral("copied attachment folder %1 not removed").arg(copy.newFileUid));
    }
}

} // namespace velmora
