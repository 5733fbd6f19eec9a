#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"

#include <QString>

namespace velmora::test {

// A full disk, as SQLite meets it, for the database of `queue`: the file may not grow past the
// pages it has, and the room those pages had is taken by tasks of another account (which no list
// of the user's shows). False when the database could not be filled.
[[nodiscard]] inline bool fillTheDisk(DbQueue &queue)
{
    const int pages = queue.sync([](Database &db) {
        return db.fetchValue(QStringLiteral("pragma page_count")).valueOr(QVariant()).toInt();
    });
    if (pages <= 0)
        return false;
    const bool limited = queue.sync([pages](Database &db) {
        return db.execute(QStringLiteral("pragma max_page_count = %1").arg(pages)).ok();
    });
    if (!limited)
        return false;
    int n = 0;
    for (const int length : { 400, 40, 1 }) {
        for (bool room = true; room && n < 100000; ++n) {
            room = queue.sync([&](Database &db) {
                return db.execute(QStringLiteral(
                    "insert into Tasks (uid, name, name_lc, customerEmail, createTime) "
                    "values (?, ?, '', 'someone@else.test', '2024-01-01 00:00:00.000')"),
                    { QStringLiteral("FILL-%1").arg(n), QString(length, QLatin1Char('f')) });
            }).ok();
        }
    }
    return true;
}

// Room on the disk again: the file may grow.
[[nodiscard]] inline bool makeRoom(DbQueue &queue)
{
    return queue.sync([](Database &db) {
        return db.execute(QStringLiteral("pragma max_page_count = 1073741823")).ok();
    });
}

} // namespace velmora::test
