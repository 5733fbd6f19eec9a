#include "Core/Records/Board.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Board::Meta &Board::meta()
{
    static const Meta instance{};
    return instance;
}

QString Board::Meta::databaseTableName() const
{
    return QStringLiteral("Boards");
}

std::optional<QString> Board::Meta::databaseRemTableName() const
{
    return QStringLiteral("BoardRem");
}

std::optional<QString> Board::Meta::roza() const
{
    return QStringLiteral("RozaBoards");
}

QString Board::Meta::shortLabel() const
{
    return QStringLiteral("boards");
}

void Board::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_nameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_parentUid, QStringLiteral("TEXT"));
    t.column(FN_parentUidUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_color, QStringLiteral("TEXT"));
    t.column(FN_colorUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_admins, QStringLiteral("TEXT"));
    t.column(FN_adminsUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_reads, QStringLiteral("TEXT"));
    t.column(FN_readsUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_collapsed, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_collapsedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderNew, QStringLiteral("DOUBLE"));
    t.column(FN_orderNewUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_showDate, QStringLiteral("TEXT"));
    t.column(FN_showDateUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_writes, QStringLiteral("TEXT"));
    t.column(FN_writesUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_favorite, QStringLiteral("TEXT"));
    t.column(FN_favoriteUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_publicLinkStatus, QStringLiteral("BOOLEAN"));
    t.column(FN_publicLinkStatusUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_stages, QStringLiteral("TEXT"));
    t.column(FN_stagesUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_creatorIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

} // namespace velmora
