/*
 * Declares the record of the removal table "TaskMessageRem", which TaskMessage names as its
 * removal table. Its Meta supplies only the table name, and a row is built from a uid or decoded.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "TaskMessageRem".
class TaskMessageRem : public Record<TaskMessageRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("TaskMessageRem"); }
    };
    static const Meta &meta();

    explicit TaskMessageRem(const QString &uid) : Record(uid) {}
    explicit TaskMessageRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
