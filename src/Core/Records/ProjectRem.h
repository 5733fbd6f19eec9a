/*
 * Declares the removal-table record for projects: a Rem whose Meta overrides only the table name,
 * made from a uid or decoded from a stored row.
 */
#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/Rem.h"

namespace velmora {

// The removal table "ProjectRem".
class ProjectRem : public Record<ProjectRem, Rem>
{
public:
    class Meta : public Rem::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("ProjectRem"); }
    };
    static const Meta &meta();

    explicit ProjectRem(const QString &uid) : Record(uid) {}
    explicit ProjectRem(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
