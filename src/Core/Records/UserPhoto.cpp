#include "Core/Records/UserPhoto.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const UserPhoto::Meta &UserPhoto::meta()
{
    static const Meta instance{};
    return instance;
}

QString UserPhoto::Meta::databaseTableName() const
{
    return QStringLiteral("UserPhotos");
}

std::optional<QString> UserPhoto::Meta::roza() const
{
    return std::nullopt;
}

QString UserPhoto::Meta::shortLabel() const
{
    return QStringLiteral("emps_fotos");
}

void UserPhoto::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_userUid, QStringLiteral("TEXT")).notNull();
    t.column(FN_photoUsn, QStringLiteral("INTEGER")).notNull();
    t.column(FN_flag, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_error_code, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_pathToFile, QStringLiteral("TEXT"));
    t.column(FN_pathToOrigFile, QStringLiteral("TEXT"));
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
}

} // namespace velmora
