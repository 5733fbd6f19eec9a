/*
 * Declares the record type for CardFileRem rows, which are built from a uid alone or decoded from
 * a row.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "CardFileRem".
class CardFileRem : public Record<CardFileRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        // Only the table name differs from the base removal description.
        QString databaseTableName() const override { return QStringLiteral("CardFileRem"); }
    };
    static const Meta &meta();

    explicit CardFileRem(const QString &uid) : Record(uid) {}
    explicit CardFileRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
