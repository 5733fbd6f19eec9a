#include "Core/Records/Employee.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Employee::Meta &Employee::meta()
{
    static const Meta instance{};
    return instance;
}

QString Employee::Meta::databaseTableName() const
{
    return QStringLiteral("Employees");
}

std::optional<QString> Employee::Meta::roza() const
{
    return std::nullopt;
}

QString Employee::Meta::shortLabel() const
{
    return QString();
}

void Employee::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_email, QStringLiteral("TEXT")).notNull();
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_isCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

void Employee::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    SDRecord::Meta::alterColumns(t, version);
    if (version == MIGRATION_VERSION::v5) {
        t.column(FN_phone, QStringLiteral("TEXT"));
    }
}

} // namespace velmora
