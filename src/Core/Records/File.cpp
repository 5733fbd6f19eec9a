#include "Core/Records/File.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const File::Meta &File::meta()
{
    static const Meta instance{};
    return instance;
}

QString File::Meta::databaseTableName() const
{
    return QStringLiteral("files");
}

std::optional<QString> File::Meta::databaseRemTableName() const
{
    return QStringLiteral("FileRem");
}

std::optional<QString> File::Meta::roza() const
{
    return std::nullopt;
}

QString File::Meta::shortLabel() const
{
    return QStringLiteral("files");
}

void File::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_creatorEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileName, QStringLiteral("TEXT")).notNull();
    t.column(FN_fileSize, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_error_code, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_existMini, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

} // namespace velmora
