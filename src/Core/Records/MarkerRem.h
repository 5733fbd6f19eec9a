/*
 * Declares the record type of the MarkerRem table, built from a uid or decoded from a row, whose
 * Meta supplies only the table name.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "MarkerRem".
class MarkerRem : public Record<MarkerRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("MarkerRem"); }
    };
    static const Meta &meta();

    explicit MarkerRem(const QString &uid) : Record(uid) {}
    explicit MarkerRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
