#include "Core/Records/Marker.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Marker::Meta &Marker::meta()
{
    static const Meta instance{};
    return instance;
}

QString Marker::Meta::databaseTableName() const
{
    return QStringLiteral("markers");
}

std::optional<QString> Marker::Meta::databaseRemTableName() const
{
    return QStringLiteral("MarkerRem");
}

std::optional<QString> Marker::Meta::roza() const
{
    return QStringLiteral("RozaMarker");
}

QString Marker::Meta::shortLabel() const
{
    return QStringLiteral("markers");
}

void Marker::Meta::createColumns(TableDefinition &t) const
{
    EntityWithName::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_isUppercase, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isUppercaseUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_backColor, QStringLiteral("TEXT"));
    t.column(FN_backColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_textColor, QStringLiteral("TEXT"));
    t.column(FN_textColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

} // namespace velmora
