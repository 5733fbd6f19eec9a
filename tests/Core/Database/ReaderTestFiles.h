/*
 * Helpers for tests of DatabaseFileReader. wantedTables describes each of the program's tables
 * from a migrated database; fileBytes and writeFileBytes read and write a file's raw bytes.
 */
#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFileReader.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Row.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

namespace velmora::test {

// The program's tables as the repair asks for them, from a migrated database.
inline std::vector<DatabaseFileReader::Wanted> wantedTables(DbQueue &queue)
{
    std::vector<DatabaseFileReader::Wanted> wanted;
    queue.sync([&](Database &db) {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            DatabaseFileReader::Wanted w;
            w.name = meta->databaseTableName();
            const Result<Rows> info
                = db.fetchAll(QStringLiteral("select name, upper(type) as t, \"notnull\" as n, pk "
                                             "from pragma_table_info(?)"),
                    { w.name });
            for (const Row &row : info.valueOr({})) {
                w.columns << row.text(QStringLiteral("name"));
                w.types << row.text(QStringLiteral("t"));
                w.notNull << (row.int64(QStringLiteral("n")) != 0);
                // A column with pk above zero becomes the rowid column; with several key columns,
                // the last one wins.
                if (row.int64(QStringLiteral("pk")) > 0)
                    w.rowidColumn = int(w.columns.size()) - 1;
            }
            // The root page lookup ignores case. When the lookup fails, valueOr gives an invalid
            // QVariant, so rootHint becomes 0.
            w.rootHint = db.fetchValue(QStringLiteral("select rootpage from sqlite_master "
                                                      "where name = ? collate nocase"),
                               { w.name })
                             .valueOr(QVariant())
                             .toLongLong();
            wanted.push_back(w);
        }
    });
    return wanted;
}

// The bytes of the file at `path` (none when it cannot be read).
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Fails on a short write as well as on a failed open.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace velmora::test
