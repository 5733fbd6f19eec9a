#pragma once

#include "Core/Utils/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;

// Named migrations, each applied once in the life of a database file, in registration order,
// each in its own transaction. The applied names are kept in the table "velmora_migrations".
class Migrator
{
public:
    using Migration = std::function<Result<void>(Database &)>;

    void registerMigration(const QString &name, Migration migration);

    // The table the applied names are kept in.
    static constexpr const char *kTableName = "velmora_migrations";

    // Applies the migrations not applied before; stops at the first failure, whose transaction
    // is rolled back, and reports it.
    Result<void> migrate(DbQueue &queue) const;
    // The same inside a block the caller holds on the queue.
    Result<void> migrate(Database &db) const;

    static Result<QStringList> appliedMigrations(DbQueue &queue);

private:
    std::vector<std::pair<QString, Migration>> m_migrations;
};

} // namespace velmora
