#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::test {

// A database worth damaging: many tasks the server already has, and between them the changes
// not yet sent that a repair must save: the task "U-FIRST" (written before the others, so on the
// table's first pages), "U-LAST" (after them, on its last pages) and the deletion "R-1".
struct DamagedDatabase
{
    enum class Damage
    {
        CutShort,     // the file ends at 60% of its pages
        CutInHalf,    // the file ends at half of its pages
        ZeroedHeader, // its first page is zeros
        ZeroedSchema, // every page of the schema (the first among them) is zeros
        ZeroedMiddle, // a page of the task table between the two unsent tasks is zeros
    };

    // Where the damage goes, read from the sound file before it is closed.
    struct Pages
    {
        qint64 middleTask = 0;
        QList<qint64> schema;
    };

    static constexpr int kSyncedTasks = 3000;

    // Fills a migrated database as above.
    static Result<void> fill(DbQueue &queue)
    {
        return queue.inTransaction([](Database &db) -> Result<void> {
            const QString insert = QStringLiteral(
                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                "values (?, ?, ?, 'a@b.c', '2024-03-01 09:00:00.000', ?)");
            const QString first = QStringLiteral("first unsent");
            if (Result<void> r = db.execute(insert, { QStringLiteral("U-FIRST"), first, first, 0 });
                !r.ok())
                return r;
            if (Result<void> r = db.execute(QStringLiteral(
                    "with recursive c(i) as (select 1 union all select i + 1 from c where i < ?) "
                    "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                    "select 'F-' || i, 'a task the server already has, number ' || i, "
                    "'a task the server already has, number ' || i, 'a@b.c', "
                    "'2024-03-01 09:00:00.000', 1 from c"),
                    { kSyncedTasks });
                !r.ok())
                return r;
            const QString last = QStringLiteral("last unsent");
            if (Result<void> r = db.execute(insert, { QStringLiteral("U-LAST"), last, last, 0 });
                !r.ok())
                return r;
            return db.execute(QStringLiteral("insert into TaskRem (uid) values ('R-1')"));
        });
    }

    // The page of the task table halfway between its first and last leaf (pages count from 1).
    static qint64 middleTaskPage(DbQueue &queue)
    {
        const Result<QVariant> page = queue.sync([](Database &db) {
            return db.fetchValue(QStringLiteral(
                "select pageno from dbstat where name = 'Tasks' and pagetype = 'leaf' "
                "order by pageno limit 1 offset (select count(*) / 2 from dbstat "
                "where name = 'Tasks' and pagetype = 'leaf')"));
        });
        return page.ok() ? page->toLongLong() : 0;
    }

    // The pages of the schema's own table (the first page among them).
    static QList<qint64> schemaPages(DbQueue &queue)
    {
        const Result<QStringList> pages = queue.sync([](Database &db) {
            return db.fetchStrings(QStringLiteral("select pageno from dbstat where name in "
                                                  "('sqlite_schema', 'sqlite_master') "
                                                  "order by pageno"));
        });
        QList<qint64> numbers;
        for (const QString &page : pages.valueOr({}))
            numbers << page.toLongLong();
        return numbers;
    }

    static Pages pagesOf(DbQueue &queue) { return { middleTaskPage(queue), schemaPages(queue) }; }

    // Damages the closed file at `path`; `middlePage` is middleTaskPage() read before closing.
    static bool damage(const QString &path, Damage how, qint64 middlePage)
    {
        return damage(path, how, Pages { middlePage, {} });
    }

    static bool damage(const QString &path, Damage how, const Pages &pages)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray header = file.read(100);
        const int pageSize = (quint8(header.at(16)) << 8) | quint8(header.at(17));
        const qint64 count = file.size() / pageSize;
        auto zero = [&](qint64 page) {
            return page >= 1 && file.seek((page - 1) * pageSize)
                && file.write(QByteArray(pageSize, '\0')) == pageSize;
        };
        switch (how) {
        case Damage::CutShort:
            return file.resize(count * 6 / 10 * pageSize);
        case Damage::CutInHalf:
            return file.resize(count / 2 * pageSize);
        case Damage::ZeroedHeader:
            return zero(1);
        case Damage::ZeroedSchema: {
            if (pages.schema.size() < 2)
                return false; // a schema on one page: nothing to find its tables by
            bool all = true;
            for (const qint64 page : pages.schema)
                all = zero(page) && all;
            return all;
        }
        case Damage::ZeroedMiddle:
            return pages.middleTask > 1 && zero(pages.middleTask);
        }
        return false;
    }
};

} // namespace velmora::test
