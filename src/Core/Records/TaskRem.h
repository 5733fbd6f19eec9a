/*
 * Declares the record of the removal table "TaskRem", the table TaskMessage's deletedWithOwner
 * names. Its Meta supplies only the table name, and the rest comes from Rem::Meta.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "TaskRem".
class TaskRem : public Record<TaskRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("TaskRem"); }
    };
    static const Meta &meta();

    explicit TaskRem(const QString &uid) : Record(uid) {}
    explicit TaskRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
