#include "Core/Records/Project.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Project::Meta &Project::meta()
{
    static const Meta instance{};
    return instance;
}

QString Project::Meta::databaseTableName() const
{
    return QStringLiteral("projects");
}

std::optional<QString> Project::Meta::databaseRemTableName() const
{
    return QStringLiteral("ProjectRem");
}

std::optional<QString> Project::Meta::roza() const
{
    return QStringLiteral("RozaProject");
}

QString Project::Meta::shortLabel() const
{
    return QStringLiteral("prjs");
}

void Project::Meta::createColumns(TableDefinition &t) const
{
    EntityForGrouping::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_sharedUsers, QStringLiteral("TEXT"));
    t.column(FN_sharedUsersUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isQuiet, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isQuietUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isClosed, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isClosedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

} // namespace velmora
