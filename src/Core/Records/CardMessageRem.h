/*
 * Declares the record type for CardMessageRem rows, which mark removed card messages by their uid.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "CardMessageRem".
class CardMessageRem : public Record<CardMessageRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        // Only the table name overrides the base removal description.
        QString databaseTableName() const override { return QStringLiteral("CardMessageRem"); }
    };
    static const Meta &meta();

    explicit CardMessageRem(const QString &uid) : Record(uid) {}
    explicit CardMessageRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
