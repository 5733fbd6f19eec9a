/*
 * Declares the record of the removal table "TaskFileRem". Its Meta supplies only the table name
 * and leaves everything else to Rem::Meta, and a row is built from a uid or decoded.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "TaskFileRem".
class TaskFileRem : public Record<TaskFileRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("TaskFileRem"); }
    };
    static const Meta &meta();

    explicit TaskFileRem(const QString &uid) : Record(uid) {}
    explicit TaskFileRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
