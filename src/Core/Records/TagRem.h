/*
 * Defines a removed tag's row in "TagRem", the table that Tag::Meta names for removals. Meta only
 * renames Rem's table, and the constructors pass straight to Record.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "TagRem".
class TagRem : public Record<TagRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("TagRem"); }
    };
    static const Meta &meta();

    explicit TagRem(const QString &uid) : Record(uid) {}
    explicit TagRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
