/*
 * Declares FileRem, a removal record whose metadata only names its table "FileRem"; everything
 * else comes from Rem through Record.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "FileRem".
class FileRem : public Record<FileRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("FileRem"); }
    };
    // Built once, on the first call.
    static const Meta &meta();

    explicit FileRem(const QString &uid) : Record(uid) {}
    explicit FileRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
