/*
 * Keeps named migration functions in registration order and applies those whose name is not yet
 * recorded in velmora_migrations. Each pending migration runs in its own transaction together with
 * the insert of its name, so the change and its record commit or roll back together. The queue
 * overloads run the same steps inside a queue block, creating the table first if it is missing.
 */
#include "Core/Database/Migrator.h"

#include "Core/Database/DbQueue.h"

namespace velmora {

namespace {
Result<void> ensureTable(Database &db)
{
    return db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS velmora_migrations (identifier TEXT NOT NULL PRIMARY KEY)"));
}
} // namespace

void Migrator::registerMigration(const QString &name, Migration migration)
{
    // Registration order is the order migrate() runs them in.
    m_migrations.emplace_back(name, std::move(migration));
}

Result<void> Migrator::migrate(DbQueue &queue) const
{
    return queue.sync([&](Database &db) { return migrate(db); });
}

Result<void> Migrator::migrate(Database &db) const
{
    if (Result<void> made = ensureTable(db); !made.ok())
        return made;
    // The applied names are read once, before the loop starts.
    Result<QStringList> applied
        = db.fetchStrings(QStringLiteral("SELECT identifier FROM velmora_migrations"));
    if (!applied.ok())
        return applied.error();
    for (const auto &[name, migration] : m_migrations) {
        if (applied->contains(name))
            continue;
        Result<void> done = db.transaction([&](Database &tx) -> Result<void> {
            if (Result<void> r = migration(tx); !r.ok())
                return Error::inDomain(r.error().kind, r.error().domain, r.error().code,
                    QStringLiteral("migration %1: %2").arg(name, r.error().detail));
            return tx.execute(
                QStringLiteral("INSERT INTO velmora_migrations (identifier) VALUES (?)"), { name });
        });
        if (!done.ok())
            return done;
    }
    return {};
}

Result<QStringList> Migrator::appliedMigrations(DbQueue &queue)
{
    return queue.sync([](Database &db) -> Result<QStringList> {
        if (Result<void> made = ensureTable(db); !made.ok())
            return made.error();
        // Rowid order follows the order in which the names were inserted, that is, the order the
        // migrations were applied.
        return db.fetchStrings(QStringLiteral("SELECT identifier FROM velmora_migrations ORDER BY rowid"));
    });
}

} // namespace velmora
