/*
 * Supplies TaskFile's table names and columns on top of FileLink's, and adds a creation-date
 * column in the v10 migration. It also forwards the draft-link update to FileLink together with
 * this class's Meta.
 */
#include "Core/Records/TaskFile.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/TableDefinition.h"

namespace velmora {

const TaskFile::Meta &TaskFile::meta()
{
    static const Meta instance {};
    return instance;
}

QString TaskFile::Meta::databaseTableName() const
{
    return QStringLiteral("TaskFiles");
}

std::optional<QString> TaskFile::Meta::databaseRemTableName() const
{
    return QStringLiteral("TaskFileRem");
}

std::optional<QString> TaskFile::Meta::roza() const
{
    return QStringLiteral("RozaTaskFile");
}

QString TaskFile::Meta::shortLabel() const
{
    return QStringLiteral("task_files");
}

void TaskFile::Meta::createColumns(TableDefinition &t) const
{
    // FileLink's columns come first. The owner link is the taskUid column that ownerColumn names.
    FileLink::Meta::createColumns(t);
    t.column(FN_taskUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileName, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileNameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileSizeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileVersion, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_fileVersionUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
}

void TaskFile::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    FileLink::Meta::alterColumns(t, version);
    // Only the v10 step adds createDate, with no NOT NULL, so existing rows need no value. Other
    // versions add nothing beyond FileLink's changes.
    if (version == MIGRATION_VERSION::v10) {
        t.column(FN_createDate, QStringLiteral("DATE"));
    }
}

int TaskFile::setAllTempFilesIs0(DbQueue &queue, const QString &taskUid)
{
    // meta() tells FileLink which table and owner column to update.
    return FileLink::setAllTempFilesIs0(&queue, meta(), taskUid);
}

int TaskFile::setAllTempFilesIs0(const QString &taskUid)
{
    // The open database's queue is passed as a pointer, null included, and FileLink handles that
    // case.
    return FileLink::setAllTempFilesIs0(DatabaseSetup::dbQueue(), meta(), taskUid);
}

} // namespace velmora
