#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Row.h"
#include "Fixture/FixtureAccount.h"

#include <QString>
#include <QStringList>

#include <map>

namespace velmora::test {

// The changes not yet sent of a database, read through SQLite, in one form to compare with what a
// repair carried into a new database: per table, each row's values by its uid (a photo's by its
// user's), every value as SQLite quotes it (type and all), without the rowid and without the
// column the task table's triggers keep (it follows what else the database holds).
using TableRows = std::map<QString, std::map<QString, QString>>;

struct UnsentChanges
{
    // Of a sound database, what a salvage must carry: the rows of the tables with "usn" whose
    // usn is 0 or needSendObject 1, every pending deletion, the photos waiting for upload with
    // their users rows.
    static TableRows of(DbQueue &queue) { return read(queue, false); }

    // Of a database a salvage built: everything in those tables (of the photos, those waiting
    // for upload: a carried users row makes a photo row of its own, marked for download).
    static TableRows carried(DbQueue &queue) { return read(queue, true); }

    // The number of rows in `rows`, all tables together.
    static int count(const TableRows &rows)
    {
        int n = 0;
        for (const auto &[table, byUid] : rows)
            n += int(byUid.size());
        return n;
    }

    // The first `most` differences between two readings, table by table (empty when equal).
    static QStringList differences(const TableRows &expected, const TableRows &actual, int most = 5)
    {
        QStringList found;
        auto note = [&](const QString &text) {
            if (found.size() < most)
                found << text;
        };
        TableRows all = expected;
        for (const auto &[table, byUid] : actual)
            all[table];
        for (const auto &[table, unused] : all) {
            const auto e = expected.find(table);
            const auto a = actual.find(table);
            const std::map<QString, QString> none;
            const std::map<QString, QString> &want = e == expected.end() ? none : e->second;
            const std::map<QString, QString> &got = a == actual.end() ? none : a->second;
            for (const auto &[uid, row] : want) {
                const auto it = got.find(uid);
                if (it == got.end())
                    note(QStringLiteral("%1 %2: missing").arg(table, uid));
                else if (it->second != row)
                    note(
                        QStringLiteral("%1 %2: %3 instead of %4").arg(table, uid, it->second, row));
            }
            for (const auto &[uid, row] : got)
                if (!want.count(uid))
                    note(QStringLiteral("%1 %2: not expected: %3").arg(table, uid, row));
        }
        return found;
    }

    // A database as the program fills it: the fixture account (`taskCount` tasks with their
    // projects, tags, chats, files and boards), two rows in three of every table marked as sent,
    // as between two syncs; every seventh task named in Cyrillic, Greek and Japanese too, every
    // eleventh with a comment long enough for overflow pages.
    static Result<void> fillAccount(DbQueue &queue, int taskCount)
    {
        FixtureAccount::Options options;
        options.taskCount = taskCount;
        if (const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(queue, options);
            !seeded.ok())
            return seeded.error();
        return queue.inTransaction([](Database &db) -> Result<void> {
            const Result<QStringList> tables = db.fetchStrings(
                QStringLiteral("select m.name from sqlite_master m, pragma_table_info(m.name) c "
                               "where m.type = 'table' and c.name = 'usn'"));
            if (!tables.ok())
                return tables.error();
            for (const QString &table : *tables)
                if (Result<void> r
                    = db.execute(QStringLiteral("update \"%1\" set usn = 3 where rowid % 3 <> 0")
                                     .arg(table));
                    !r.ok())
                    return r;
            if (Result<void> r
                = db.execute(QStringLiteral("update Tasks set name = name || ' — задача, εργασία, "
                                            "仕事' where rowid % 7 = 0"));
                !r.ok())
                return r;
            return db.execute(QStringLiteral("update Tasks set comment = ? where rowid % 11 = 0"),
                { QStringLiteral("Notes: ").repeated(900) + QStringLiteral("конец ✓") });
        });
    }

private:
    static TableRows read(DbQueue &queue, bool carried)
    {
        TableRows rows;
        queue.sync([&](Database &db) {
            const QStringList tables
                = db.fetchStrings(QStringLiteral("select name from sqlite_master where type = "
                                                 "'table' and name not like 'sqlite_%'"))
                      .valueOr({});
            for (const QString &table : tables) {
                const QStringList columns
                    = db.fetchStrings(
                            QStringLiteral("select name from pragma_table_info(?)"), { table })
                          .valueOr({});
                QString key;
                QString where;
                if (table == QLatin1String("UserPhotos")) {
                    key = QStringLiteral("userUid");
                    where = QStringLiteral("flag = 1");
                } else if (columns.contains(QStringLiteral("usn"))) {
                    key = QStringLiteral("uid");
                    where = carried ? QStringLiteral("1")
                                    : QStringLiteral("usn = 0 or needSendObject = 1");
                    if (!carried && table == QLatin1String("users"))
                        where += QStringLiteral(
                            " or uid in (select userUid from UserPhotos where flag = 1)");
                } else if (table.endsWith(QLatin1String("Rem"))) {
                    key = QStringLiteral("uid");
                    where = QStringLiteral("1");
                } else {
                    continue;
                }
                QStringList quoted;
                for (const QString &column : columns)
                    if (column != QLatin1String("id")
                        && column != QLatin1String("existProjectInBase"))
                        quoted << QStringLiteral("quote(\"%1\")").arg(column);
                std::map<QString, QString> &byUid = rows[table];
                static_cast<void>(db.forEach(
                    QStringLiteral("select \"%1\" as k, %2 as v from \"%3\" where %4")
                        .arg(key, quoted.join(QStringLiteral(" || ',' || ")), table, where),
                    {}, [&](const Row &row) {
                        byUid[row.text(QStringLiteral("k"))] = row.text(QStringLiteral("v"));
                        return true;
                    }));
            }
        });
        return rows;
    }
};

} // namespace velmora::test
