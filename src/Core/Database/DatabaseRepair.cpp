#include "Core/Database/DatabaseRepair.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

namespace {

const QStringList kCompanions { QStringLiteral("-wal"), QStringLiteral("-shm") };

// Rows read from the damaged file a statement at a time: a damaged page ends one chunk only.
constexpr int kChunk = 500;
// How far a seek past a damaged page may jump: 2^62 rowids is every rowid there can be.
constexpr int kMaxSeekDoublings = 62;

Result<QStringList> columnsOf(Database &db, const QString &table)
{
    return db.fetchStrings(QStringLiteral("select name from pragma_table_info(?)"), { table });
}

// The smallest rowid at or after `from` whose leaf can be read; none when none can be found.
std::optional<qint64> firstReadableFrom(Database &db, const QString &table, qint64 from)
{
    const QString seek
        = QStringLiteral("select rowid from %1 where rowid >= ? order by rowid limit 1")
              .arg(quoteIdentifier(table));
    auto readable = [&](qint64 at) -> std::optional<std::optional<qint64>> {
        const Result<QVariant> r = db.fetchValue(seek, { at });
        if (!r.ok())
            return std::nullopt; // this leaf is damaged
        if (!r->isValid() || r->isNull())
            return std::optional<qint64>(); // nothing at or after `at`
        return std::optional<qint64>(r->toLongLong());
    };
    // Jump ahead in doubling steps to a position that reads, then close in on the first one.
    qint64 failed = from;
    qint64 step = 1;
    for (int i = 0; i < kMaxSeekDoublings; ++i) {
        const qint64 at = from > std::numeric_limits<qint64>::max() - step
            ? std::numeric_limits<qint64>::max()
            : from + step;
        const auto found = readable(at);
        if (!found) {
            failed = at;
            step *= 2;
            continue;
        }
        if (!*found)
            return std::nullopt;
        // `at` reads; somewhere in (failed, at] the damaged leaf ends.
        qint64 low = failed;
        qint64 high = at;
        while (high - low > 1) {
            const qint64 mid = low + (high - low) / 2;
            if (readable(mid))
                high = mid;
            else
                low = mid;
        }
        const auto first = readable(high);
        if (!first || !*first)
            return std::nullopt;
        return **first;
    }
    return std::nullopt;
}

struct TablePlan
{
    QString table;
    QStringList columns; // shared by both files, without "id"
    // Which rows were not yet sent: all of them (a removal table), or those whose "usn" is 0 or
    // (where the column exists) whose "needSendObject" is 1.
    bool allRows = false;
    bool hasNeedSend = false;
};

std::optional<TablePlan> planFor(
    Database &damaged, const QString &table, const QStringList &freshColumns)
{
    const Result<QStringList> old = columnsOf(damaged, table);
    if (!old.ok() || old->isEmpty())
        return std::nullopt;
    TablePlan plan;
    plan.table = table;
    for (const QString &column : *old)
        if (column != QLatin1String("id") && freshColumns.contains(column))
            plan.columns << column;
    if (old->contains(QStringLiteral("usn")))
        plan.hasNeedSend = old->contains(QStringLiteral("needSendObject"));
    else if (table.endsWith(QLatin1String("Rem")))
        plan.allRows = true;
    else
        return std::nullopt; // the server's own records: the full sync brings them
    if (plan.columns.isEmpty())
        return std::nullopt;
    return plan;
}

// Reads the plan's rows from `damaged`, past damaged pages where it can. Every row is visited
// in rowid order and the unsent ones kept, so a damaged page is always passed, never met again.
// False when some part of the table could not be read.
bool readRows(Database &damaged, const TablePlan &plan, std::vector<QVariantList> &out)
{
    QStringList selected { QStringLiteral("rowid") };
    if (!plan.allRows) {
        selected << QStringLiteral("usn")
                 << (plan.hasNeedSend ? QStringLiteral("needSendObject") : QStringLiteral("0"));
    }
    for (const QString &column : plan.columns)
        selected << quoteIdentifier(column);
    const QString sql
        = QStringLiteral("select %1 from %2 where rowid > ? order by rowid limit %3")
              .arg(selected.join(QStringLiteral(", ")), quoteIdentifier(plan.table))
              .arg(kChunk);
    const int firstColumn = plan.allRows ? 1 : 3;
    bool whole = true;
    qint64 after = std::numeric_limits<qint64>::min();
    std::optional<qint64> failedAfter;
    for (;;) {
        int inChunk = 0;
        const Result<void> read = damaged.forEach(sql, { after }, [&](const Row &row) {
            after = row.value(0).toLongLong();
            ++inChunk;
            if (plan.allRows || row.value(1).toLongLong() == 0 || row.value(2).toLongLong() == 1) {
                QVariantList values;
                values.reserve(row.size() - firstColumn);
                for (int i = firstColumn; i < row.size(); ++i)
                    values << row.value(i);
                out.push_back(std::move(values));
            }
            return true;
        });
        if (read.ok()) {
            if (inChunk < kChunk)
                return whole;
            continue;
        }
        whole = false;
        VLOG_W(QStringLiteral("damaged database: %1 not readable after rowid %2: %3")
                   .arg(plan.table)
                   .arg(after)
                   .arg(read.error().detail));
        if (failedAfter == after) {
            // The leaf reads but the row right after `after` does not (its overflow pages):
            // that one row is given up.
            if (after == std::numeric_limits<qint64>::max())
                return false;
            ++after;
            continue;
        }
        failedAfter = after;
        const std::optional<qint64> next = firstReadableFrom(damaged, plan.table, after);
        if (!next)
            return false;
        after = *next - 1;
    }
}

} // namespace

bool DatabaseRepair::isDamage(const Error &error)
{
    if (error.kind != Error::Kind::Database || error.domain != QLatin1String("SQLite"))
        return false;
    const int primary = error.code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Result<void> DatabaseRepair::readEveryTree(Database &db)
{
    // Virtual tables keep their rows in tables of their own, which are read instead.
    const Result<Rows> trees = db.fetchAll(QStringLiteral(
        "select type, name, tbl_name from sqlite_master where type in ('table', 'index') "
        "and rootpage > 0"));
    if (!trees.ok())
        return trees.error();
    for (const Row &tree : *trees) {
        const QString name = tree.text(QStringLiteral("name"));
        // Counting walks every leaf of the one tree named; a damaged page fails the count.
        const QString sql = tree.text(QStringLiteral("type")) == QLatin1String("table")
            ? QStringLiteral("select count(*) from %1 not indexed").arg(quoteIdentifier(name))
            : QStringLiteral("select count(*) from %1 indexed by %2")
                  .arg(quoteIdentifier(tree.text(QStringLiteral("tbl_name"))),
                      quoteIdentifier(name));
        if (const Result<QVariant> counted = db.fetchValue(sql); !counted.ok())
            return counted.error();
    }
    return {};
}

Result<void> DatabaseRepair::setAside(const QString &databasePath, const QString &asidePath)
{
    if (QFile::exists(asidePath))
        return Error::file(QStringLiteral("%1 already exists").arg(asidePath));
    if (!QFile::rename(databasePath, asidePath))
        return Error::file(QStringLiteral("cannot move %1 to %2").arg(databasePath, asidePath));
    for (const QString &suffix : kCompanions) {
        const QString companion = databasePath + suffix;
        // A companion left behind would be taken for the new database's own.
        if (QFile::exists(companion) && !QFile::rename(companion, asidePath + suffix)
            && !QFile::remove(companion))
            VLOG_E(QStringLiteral("cannot move %1 aside").arg(companion));
    }
    return {};
}

DatabaseRepair::Report DatabaseRepair::salvage(const QString &damagedPath, DbQueue &fresh)
{
    Report report;
    report.keptAside = damagedPath;
    DbQueue::Config config;
    config.writeAheadLog = false; // read as it is; no journal mode is changed
    config.busyTimeoutMs = 0;
    config.readDamaged = true;
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(damagedPath, config);
    if (!opened.ok()) {
        VLOG_W(QStringLiteral("damaged database not readable: ") + opened.error().detail);
        return report;
    }
    DbQueue &damaged = **opened;

    std::vector<std::pair<QString, QStringList>> tables;
    fresh.sync([&](Database &now) {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            const Result<QStringList> columns = columnsOf(now, meta->databaseTableName());
            if (columns.ok())
                tables.emplace_back(meta->databaseTableName(), *columns);
        }
    });
    std::vector<std::pair<TablePlan, std::vector<QVariantList>>> found;
    damaged.sync([&](Database &old) {
        for (const auto &[table, columns] : tables) {
            std::optional<TablePlan> plan = planFor(old, table, columns);
            if (!plan)
                continue;
            report.readable = true;
            std::vector<QVariantList> rows;
            if (!readRows(old, *plan, rows))
                ++report.unreadTables;
            if (!rows.empty())
                found.emplace_back(std::move(*plan), std::move(rows));
        }
    });

    const Result<int> saved = fresh.inTransaction([&](Database &db) -> Result<int> {
        int count = 0;
        for (const auto &[plan, rows] : found) {
            QStringList quoted;
            QStringList marks;
            for (const QString &column : plan.columns) {
                quoted << quoteIdentifier(column);
                marks << QStringLiteral("?");
            }
            const QString insert = QStringLiteral("insert or replace into %1 (%2) values (%3)")
                                       .arg(quoteIdentifier(plan.table),
                                           quoted.join(QStringLiteral(", ")),
                                           marks.join(QStringLiteral(", ")));
            for (const QVariantList &values : rows) {
                if (Result<void> r = db.execute(insert, values); !r.ok())
                    return r.error();
                ++count;
            }
        }
        return count;
    });
    if (saved.ok())
        report.savedRecords = *saved;
    else
        VLOG_E(QStringLiteral("the records read from the damaged database were not saved: ")
            + saved.error().detail);
    return report;
}

} // namespace velmora
