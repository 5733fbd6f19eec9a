#include "Core/Records/Card.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Card::Meta &Card::meta()
{
    static const Meta instance{};
    return instance;
}

QString Card::Meta::databaseTableName() const
{
    return QStringLiteral("Cards");
}

std::optional<QString> Card::Meta::databaseRemTableName() const
{
    return QStringLiteral("CardRem");
}

std::optional<QString> Card::Meta::roza() const
{
    return QStringLiteral("RozaCards");
}

QString Card::Meta::shortLabel() const
{
    return QStringLiteral("cards");
}

void Card::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_nameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_board, QStringLiteral("TEXT"));
    t.column(FN_boardUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_comment, QStringLiteral("TEXT"));
    t.column(FN_commentUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_contact, QStringLiteral("TEXT"));
    t.column(FN_contactUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_cost, QStringLiteral("TEXT"));
    t.column(FN_costUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderNew, QStringLiteral("DOUBLE"));
    t.column(FN_orderNewUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_coverFile, QStringLiteral("TEXT"));
    t.column(FN_coverUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_createDate, QStringLiteral("DATE"));
    t.column(FN_dateMove, QStringLiteral("DATE"));
    t.column(FN_dateMoveUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_stage, QStringLiteral("TEXT"));
    t.column(FN_stageUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_status, QStringLiteral("TEXT"));
    t.column(FN_statusUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_user, QStringLiteral("TEXT"));
    t.column(FN_userUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_coverSizeY, QStringLiteral("TEXT"));
    t.column(FN_coverSizeX, QStringLiteral("TEXT"));
    t.column(FN_coverColor, QStringLiteral("TEXT"));
}

} // namespace velmora
