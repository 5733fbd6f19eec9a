#pragma once

#include "Core/Records/ChatMessageData.h"
#include "Core/Records/TaskMessage.h"
#include "Core/Records/Record.h"

namespace velmora {

// One message of a task's chat as the chat shows it (ChatMessageData over "TaskMessages").
class SDTaskMessageData : public Record<SDTaskMessageData, ChatMessageData>
{
public:
    // "TaskMessages": nothing is ever stored through this record.
    static const TaskMessage::Meta &meta() { return TaskMessage::meta(); }

    explicit SDTaskMessageData(DecodeTag tag)
        : Record(tag)
    { }

    // Every readable message of the task, oldest first (equal times in the database's order).
    static Query getSql(const QString &taskUid, const QString &login)
    {
        return query(meta(), false, taskUid, login);
    }
    static Query getSqlByTaskUid(const QString &taskUid) { return getSql(taskUid, storedLogin()); }
    // The same restricted to one message.
    static Query getSqlForUid(const QString &uid, const QString &login)
    {
        return query(meta(), true, uid, login);
    }
    static Query getSqlForUid(const QString &uid) { return getSqlForUid(uid, storedLogin()); }
};

} // namespace velmora
