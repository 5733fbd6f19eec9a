#pragma once

#include "Core/Records/FileLink.h"
#include "Core/Records/Record.h"

namespace velmora {

class DbQueue;

// The link of one attached file to one task.
class TaskFile : public Record<TaskFile, FileLink>
{
public:
    class Meta : public FileLink::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        QString ownerColumn() const override { return QStringLiteral("taskUid"); }
        QString ownerServerKey() const override { return QStringLiteral("TaskUID"); }
        // A link goes with its task.
        std::optional<DeletedWithOwner> deletedWithOwner() const override
        {
            return DeletedWithOwner { ownerServerKey(), QStringLiteral("TaskRem") };
        }
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_taskUid { "taskUid" };

    // A new link of `file` to the task (see FileLink).
    TaskFile(const QString &taskUid, const File &file)
        : Record(taskUid, file)
    { }
    explicit TaskFile(DecodeTag tag)
        : Record(tag)
    { }

    const QString &taskUid() const { return ownerUid(); }
    void setTaskUid(const QString &value) { setOwnerUid(value); }

    // Makes the task's draft links permanent (their File rows follow); the number of links
    // changed, 0 for none or when the statement failed (logged). Enters the queue.
    static int setAllTempFilesIs0(DbQueue &queue, const QString &taskUid);
    static int setAllTempFilesIs0(const QString &taskUid);
};

} // namespace velmora
