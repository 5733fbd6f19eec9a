#include "Core/Records/Tag.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Tag::Meta &Tag::meta()
{
    static const Meta instance{};
    return instance;
}

QString Tag::Meta::databaseTableName() const
{
    return QStringLiteral("tags");
}

std::optional<QString> Tag::Meta::databaseRemTableName() const
{
    return QStringLiteral("TagRem");
}

std::optional<QString> Tag::Meta::roza() const
{
    return QStringLiteral("RozaTag");
}

QString Tag::Meta::shortLabel() const
{
    return QStringLiteral("tags");
}

void Tag::Meta::createColumns(TableDefinition &t) const
{
    EntityForGrouping::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_backColor, QStringLiteral("TEXT"));
    t.column(FN_backColorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

} // namespace velmora
