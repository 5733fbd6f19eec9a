#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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

    // Damage inside one row of a table, which every page's count and header still accept.
    enum class RowDamage
    {
        HeaderPastRecord, // a column's size in the record's header reaches past the record
        CellPastPage,     // the row's cell pointer points into the page's last bytes
        ZeroedPage,       // the page that holds the row is zeros
    };

    // Damages the file at `path` (not its write-ahead log: close or checkpoint the database
    // first) where it holds the first row, in page order, one of whose text columns is exactly
    // `text`, on a table's leaf page (an index's pages are left alone). False when no such row
    // was found.
    static bool damageRow(const QString &path, const QByteArray &text, RowDamage how)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray header = file.read(100);
        if (header.size() < 100)
            return false;
        int pageSize = (quint8(header.at(16)) << 8) | quint8(header.at(17));
        if (pageSize == 1)
            pageSize = 65536;
        const qint64 count = file.size() / pageSize;
        for (qint64 number = 1; number <= count; ++number) {
            if (!file.seek((number - 1) * pageSize))
                return false;
            QByteArray page = file.read(pageSize);
            const int at = number == 1 ? 100 : 0;
            if (page.size() != pageSize || quint8(page.at(at)) != 0x0D)
                continue;
            const int cells = (quint8(page.at(at + 3)) << 8) | quint8(page.at(at + 4));
            for (int cell = 0; cell < cells; ++cell) {
                const int pointerAt = at + 8 + 2 * cell;
                const int offset
                    = (quint8(page.at(pointerAt)) << 8) | quint8(page.at(pointerAt + 1));
                const std::optional<int> type = textColumnType(page, offset, text);
                if (!type)
                    continue;
                switch (how) {
                case RowDamage::HeaderPastRecord:
                    // The text claims 57 bytes: the sizes no longer fit the record.
                    page[*type] = char(0x7F);
                    break;
                case RowDamage::CellPastPage:
                    page[pointerAt] = char((pageSize - 1) >> 8);
                    page[pointerAt + 1] = char((pageSize - 1) & 0xFF);
                    break;
                case RowDamage::ZeroedPage:
                    page.fill('\0');
                    break;
                }
                return file.seek((number - 1) * pageSize) && file.write(page) == pageSize;
            }
        }
        return false;
    }

private:
    static std::optional<qint64> varint(const QByteArray &bytes, int &at)
    {
        qint64 value = 0;
        for (int i = 0; i < 9 && at < bytes.size(); ++i) {
            const quint8 byte = quint8(bytes.at(at++));
            if (i == 8)
                return (value << 8) | byte;
            value = (value << 7) | (byte & 0x7F);
            if (byte < 0x80)
                return value;
        }
        return std::nullopt;
    }

    // Where, in `page`, the serial type of the text column equal to `text` of the cell at
    // `offset` is, when that is one byte (a text shorter than 58 bytes) and the record lies
    // on the page.
    static std::optional<int> textColumnType(
        const QByteArray &page, int offset, const QByteArray &text)
    {
        int at = offset;
        const std::optional<qint64> payload = varint(page, at);
        if (!payload || !varint(page, at) || at + *payload > page.size())
            return std::nullopt;
        const int record = at;
        const std::optional<qint64> headerSize = varint(page, at);
        if (!headerSize || *headerSize > *payload)
            return std::nullopt;
        qint64 value = record + *headerSize;
        while (at < record + *headerSize) {
            const int typeAt = at;
            const std::optional<qint64> type = varint(page, at);
            if (!type)
                return std::nullopt;
            static constexpr int kFixed[] = { 0, 1, 2, 3, 4, 6, 8, 8, 0, 0 };
            const qint64 size = *type >= 12 ? (*type - 12) / 2 : *type < 10 ? kFixed[*type] : 0;
            if (*type >= 13 && *type % 2 == 1 && size == text.size() && size < 57
                && at - typeAt == 1 && value + size <= page.size()
                && page.mid(int(value), int(size)) == text)
                return typeAt;
            value += size;
        }
        return std::nullopt;
    }
};

} // namespace velmora::test
