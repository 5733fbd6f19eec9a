/*
 * Declares the record of the removal table BoardRem: its Meta changes only the table name from
 * Rem's, and it is built from a uid or for decoding.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "BoardRem".
class BoardRem : public Record<BoardRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("BoardRem"); }
    };
    static const Meta &meta();

    explicit BoardRem(const QString &uid) : Record(uid) {}
    explicit BoardRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
