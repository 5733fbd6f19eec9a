/*
 * Describes the task chat's message table to the record machinery: its name, removal table and
 * labels, and the columns it creates on top of ChatMessage's. It also adds the column introduced
 * at migration v11. The two entry points that make a task's draft messages permanent hand the work
 * to ChatMessage's shared routine, with either the given queue or the one DatabaseSetup holds.
 */
#include "Core/Records/TaskMessage.h"

#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/TableDefinition.h"

namespace velmora {

const TaskMessage::Meta &TaskMessage::meta()
{
    static const Meta instance {};
    return instance;
}

QString TaskMessage::Meta::databaseTableName() const
{
    return QStringLiteral("TaskMessages");
}

std::optional<QString> TaskMessage::Meta::databaseRemTableName() const
{
    return QStringLiteral("TaskMessageRem");
}

std::optional<QString> TaskMessage::Meta::roza() const
{
    return QStringLiteral("RozaTaskMsg");
}

QString TaskMessage::Meta::shortLabel() const
{
    return QStringLiteral("task_msgs");
}

void TaskMessage::Meta::createColumns(TableDefinition &t) const
{
    // The base columns come first, so this table holds every ChatMessage column plus the task
    // owner and its own fields.
    ChatMessage::Meta::createColumns(t);
    t.column(FN_taskUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_msg, QStringLiteral("TEXT"));
    t.column(FN_msgUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isDeleted, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isDeletedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_createDate, QStringLiteral("DATE")).notNull();
    t.column(FN_modifyDate, QStringLiteral("DATE"));
    t.column(FN_nowDownloaded, QStringLiteral("BOOLEAN")).notNull().defaults(1);
}

void TaskMessage::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    ChatMessage::Meta::alterColumns(t, version);
    // Only the step to v11 adds the quote column here; other versions get nothing beyond the
    // base's changes.
    if (version == MIGRATION_VERSION::v11) {
        t.column(FN_quoteUID, QStringLiteral("TEXT"));
    }
}

int TaskMessage::setAllTempFilesIs0(DbQueue &queue, const QString &taskUid)
{
    return ChatMessage::setAllTempFilesIs0(&queue, meta(), taskUid);
}

int TaskMessage::setAllTempFilesIs0(const QString &taskUid)
{
    // Passes the setup's queue as a pointer, and ChatMessage decides what happens when no database
    // is open.
    return ChatMessage::setAllTempFilesIs0(DatabaseSetup::dbQueue(), meta(), taskUid);
}

} // namespace velmora
