#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Schema versions handed by the migration of the same name ("v3" … "v13") to every record
// class's alterColumns(). v14 exists as a value but no migration hands it over.
enum class MIGRATION_VERSION { v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14 };

inline constexpr std::array<MIGRATION_VERSION, 12> allMigrationVersions{
    MIGRATION_VERSION::v3,  MIGRATION_VERSION::v4,  MIGRATION_VERSION::v5,  MIGRATION_VERSION::v6,
    MIGRATION_VERSION::v7,  MIGRATION_VERSION::v8,  MIGRATION_VERSION::v9,  MIGRATION_VERSION::v10,
    MIGRATION_VERSION::v11, MIGRATION_VERSION::v12, MIGRATION_VERSION::v13, MIGRATION_VERSION::v14};

// The raw value: the case's own name ("v3" … "v14").
inline QString migrationVersionName(MIGRATION_VERSION version)
{
    return QStringLiteral("v%1").arg(int(version) + 3);
}

// The case whose raw value is `name`; nothing for any other text.
inline std::optional<MIGRATION_VERSION> migrationVersionFromName(const QString &name)
{
    for (MIGRATION_VERSION v : allMigrationVersions)
        if (migrationVersionName(v) == name)
            return v;
    return std::nullopt;
}

} // namespace velmora
