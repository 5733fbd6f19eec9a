/*
 * Declares the record type for CardRem rows, the removal table that card links and card messages
 * name as their owner's.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "CardRem".
class CardRem : public Record<CardRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("CardRem"); }
    };
    static const Meta &meta();

    explicit CardRem(const QString &uid) : Record(uid) {}
    explicit CardRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
