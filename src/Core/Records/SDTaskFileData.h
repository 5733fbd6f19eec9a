#pragma once

#include "Core/Records/ChatFileData.h"
#include "Core/Records/TaskFile.h"
#include "Core/Records/Record.h"

namespace velmora {

// One file attached to a task as the chat shows it (ChatFileData over "TaskFiles").
class SDTaskFileData : public Record<SDTaskFileData, ChatFileData>
{
public:
    static const TaskFile::Meta &meta() { return TaskFile::meta(); }

    explicit SDTaskFileData(DecodeTag tag)
        : Record(tag)
    { }

    const QString &taskUid() const { return ownerUid(); }

    // The task's listed links: other people's first, then by uploader name, then by order.
    static Query getSql(const QString &taskUid, const QString &login)
    {
        return query(meta(), false, taskUid, login);
    }
    static Query getSqlByTaskUid(const QString &taskUid)
    {
        return getSql(taskUid, ChatMessageData::storedLogin());
    }
    // The same restricted to one link (TaskFiles.uid).
    static Query getSqlForUid(const QString &uid, const QString &login)
    {
        return query(meta(), true, uid, login);
    }
    static Query getSqlForUid(const QString &uid)
    {
        return getSqlForUid(uid, ChatMessageData::storedLogin());
    }
};

} // namespace velmora
