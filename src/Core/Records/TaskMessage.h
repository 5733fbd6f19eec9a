#pragma once

#include "Core/Records/ChatMessage.h"
#include "Core/Records/Record.h"
#include "Core/Utils/Clock.h"

namespace velmora {

class DbQueue;

// One text message of a task's chat.
class TaskMessage : public Record<TaskMessage, ChatMessage>
{
public:
    class Meta : public ChatMessage::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        QString ownerColumn() const override { return QStringLiteral("taskUid"); }
        QString ownerServerKey() const override { return QStringLiteral("TaskUID"); }
        // A message goes with its task.
        std::optional<DeletedWithOwner> deletedWithOwner() const override
        {
            return DeletedWithOwner { ownerServerKey(), QStringLiteral("TaskRem") };
        }
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_taskUid { "taskUid" };

    // A new message of the signed-in user in the task's chat, written now (see ChatMessage); no
    // modification date, and no quote unless one is given.
    TaskMessage(const QString &taskUid, const QString &msg, const std::optional<QString> &quoteUid,
        const Clock &clock = Clock::system())
        : Record(taskUid, msg, quoteUid, clock)
    { }
    explicit TaskMessage(DecodeTag tag)
        : Record(tag)
    { }

    const QString &taskUid() const { return ownerUid(); }
    void setTaskUid(const QString &value) { setOwnerUid(value); }

    // Makes the task's draft messages permanent; the number changed (0 for none or on a
    // logged failure). Enters the queue.
    static int setAllTempFilesIs0(DbQueue &queue, const QString &taskUid);
    static int setAllTempFilesIs0(const QString &taskUid);
};

} // namespace velmora
