#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "support/SqliteVarint.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <functional>
#include <optional>

namespace velmora::test {

// A database worth damaging: many tasks the server already has, and between them the changes
// not yet sent that a repair must save: the task kFirst (written before the others, so on the
// table's first pages), kLast (after them, on its last pages) and the deletion kDeletion.
struct DamagedDatabase
{
    // The uids of the changes not yet sent, as the program makes them (a repair carries no
    // other), in the order of their names: kFirst, kHuge, kLast, kInLog.
    static inline const QString kFirst = QStringLiteral("1F125700-0000-4000-8000-000000000001");
    static inline const QString kHuge = QStringLiteral("2B16E000-0000-4000-8000-000000000002");
    static inline const QString kLast = QStringLiteral("3A570000-0000-4000-8000-000000000003");
    // A task only the write-ahead log holds.
    static inline const QString kInLog = QStringLiteral("4A100000-0000-4000-8000-000000000004");
    static inline const QString kDeletion = QStringLiteral("5DE1E7ED-0000-4000-8000-000000000005");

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
            if (Result<void> r = db.execute(insert, { kFirst, first, first, 0 }); !r.ok())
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
            if (Result<void> r = db.execute(insert, { kLast, last, last, 0 }); !r.ok())
                return r;
            return db.execute(
                QStringLiteral("insert into TaskRem (uid) values (?)"), { kDeletion });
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

    // Writes `bytes` over the closed file's header at `offset` (a field of its first 100 bytes).
    static bool setHeaderBytes(const QString &path, int offset, const QByteArray &bytes)
    {
        QFile file(path);
        return offset >= 0 && offset + bytes.size() <= 100 && file.open(QIODevice::ReadWrite)
            && file.seek(offset) && file.write(bytes) == bytes.size();
    }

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

    // Crafted damage: a file whose own numbers lie where a page reader must not trust them (as
    // a hostile file or an unlucky flip has them). Each patches a few bytes at offsets read from
    // the file's own pages; see fillForCrafting() for the rows it needs.
    enum class Crafted
    {
        PageCountAllOnes, // the header's page count is 0xFFFFFFFF
        PageCountTopBit, // the header's page count is 0x80000000
        PageSizeUnreadable, // the header's page size is no page size
        WrappingColumnSizes, // a row of the deletions whose value sizes add up to its payload
                             // only past 2^64
        RowWiderThanTable, // a row of the deletions with more values than the table has columns
        KeyMetTwice, // a row of the deletions with the key of the row before it
        OverflowSelfLoop, // the long task's first overflow page links to itself
        OverflowTwoPageLoop, // its second overflow page links back to the first
        ChildIsItself, // the task table's root links to itself in place of a leaf
        ChildIsAncestor, // a leaf of the task table made an interior page whose child is the root
        WrongPageType, // a leaf of the task table typed as an interior page (one flipped bit)
        CellInLastBytes, // the file's last page: an interior page whose cell starts 3 bytes before
                         // its end
        FreelistLoop, // the free list's trunk names itself as the next, with a count past its end
        FreelistNamesLiveLeaf, // the free list's first page made the deletions' only page
        CutMidCell, // the file ends inside a cell of a leaf of the task table
        // These damage the write-ahead log beside the file (its checksums made good again, so a
        // reader takes what it says):
        LogBadSalts, // every frame carries a salt other than the log's
        LogPageCountAllOnes, // the last commit says the database has 0xFFFFFFFF pages
        LogFarPage, // a frame names page 0xFFFFFFF0
    };

    // Where crafted damage goes, read from the sound file before it is closed.
    struct CraftPages
    {
        qint64 taskRoot = 0; // an interior page
        qint64 middleTask = 0; // a leaf of the task table between the two unsent tasks
        qint64 removalRoot = 0; // the deletions' only page, a leaf
        qint64 longRowOverflow = 0; // the first overflow page of the task "LONG"
        qint64 lastPage = 0; // the file's last page, a page of the task table
    };

    // A database filled as fill() does, then given what crafted damage needs: the task "LONG"
    // (synced) spread over overflow pages, a free list (synced tasks deleted from the middle),
    // and synced tasks added last, so the file's last page is a page of the task table.
    static Result<void> fillForCrafting(DbQueue &queue)
    {
        if (Result<void> r = fill(queue); !r.ok())
            return r;
        return queue.inTransaction([](Database &db) -> Result<void> {
            if (Result<void> r = db.execute(
                    QStringLiteral(
                        "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                        "values ('LONG', ?, '', 'a@b.c', '2024-03-01 09:00:00.000', 1)"),
                    { QString(20000, QLatin1Char('x')) });
                !r.ok())
                return r;
            if (Result<void> r = db.execute(
                    QStringLiteral("delete from Tasks where uid like 'F-%' and "
                                   "cast(substr(uid, 3) as integer) between 1001 and 1400"));
                !r.ok())
                return r;
            return db.execute(QStringLiteral(
                "with recursive c(i) as (select 1 union all select i + 1 from c where i < 60) "
                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                "select 'L-' || i, 'a task added last, number ' || i, '', 'a@b.c', "
                "'2024-03-01 09:00:00.000', 1 from c"));
        });
    }

    static CraftPages craftPagesOf(DbQueue &queue)
    {
        CraftPages pages;
        pages.middleTask = middleTaskPage(queue);
        auto number = [&](const QString &sql) {
            return queue.sync([&](Database &db) { return db.fetchValue(sql); })
                .valueOr(QVariant())
                .toLongLong();
        };
        pages.taskRoot = number(QStringLiteral("select rootpage from sqlite_master "
                                               "where name = 'Tasks'"));
        pages.removalRoot = number(QStringLiteral("select rootpage from sqlite_master "
                                                  "where name = 'TaskRem'"));
        // The only row on overflow pages.
        pages.longRowOverflow = number(QStringLiteral(
            "select pageno from dbstat where name = 'Tasks' and pagetype = 'overflow' "
            "and path like '%+000000'"));
        pages.lastPage = number(QStringLiteral(
            "select pageno from dbstat where name = 'Tasks' and pageno = "
            "(select max(pageno) from dbstat) and pagetype in ('leaf', 'internal')"));
        return pages;
    }

    // Adds the task kHuge, not yet sent, whose comment takes about `bytes` of overflow pages,
    // sized so that its cell keeps on its leaf the least SQLite ever keeps there: a page holds
    // that cell and room for well over a thousand pointers to it, or several copies of it
    // (nameLargestCell()).
    static Result<void> addHugeTask(DbQueue &queue, int bytes)
    {
        return queue.inTransaction([bytes](Database &db) -> Result<void> {
            const QString insert = QStringLiteral(
                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn, comment) "
                "values (?, 'a task with a long comment', '', 'a@b.c', "
                "'2024-03-01 09:00:00.000', 0, ?)");
            if (Result<void> r = db.execute(insert, { kHuge, QString(bytes, QLatin1Char('h')) });
                !r.ok())
                return r;
            auto payload = [&db]() -> qint64 {
                return db
                    .fetchValue(QStringLiteral("select max(mx_payload) from dbstat "
                                               "where name = 'Tasks' and pagetype = 'leaf'"))
                    .valueOr(QVariant())
                    .toLongLong();
            };
            const int pageSize = int(
                db.fetchValue(QStringLiteral("pragma page_size")).valueOr(QVariant()).toLongLong());
            const qint64 least = (pageSize - 12) * 32 / 255 - 23;
            // A payload of the least kept on the page and whole overflow pages keeps the least.
            const qint64 grow
                = ((least - payload()) % (pageSize - 4) + (pageSize - 4)) % (pageSize - 4);
            if (Result<void> r
                = db.execute(QStringLiteral("update Tasks set comment = ? where uid = ?"),
                    { QString(int(bytes + grow), QLatin1Char('h')), kHuge });
                !r.ok())
                return r;
            if ((payload() - least) % (pageSize - 4) != 0)
                return Error::invalid(QStringLiteral("the long task keeps more on its leaf"));
            return {};
        });
    }

    // A schema of the program's own file changed where a hostile hand would change it, so that
    // SQLite runs the file's own SQL at the start or at later writes, or takes long to read it.
    enum class ForeignSchema
    {
        SlowPageStatisticsView, // a view named like SQLite's page statistics ("dbstat"), its
                                // rows each a call that makes a 100 MB value, without end
        SlowCheckOnMigrations, // a CHECK clause of a call of an hour on the migrations' record,
                               // its last row gone (the last migration runs again)
        CheckOnTasks, // a CHECK clause on the task table
        IndexOverExpression, // the task table's index of its uids (by SQLite's own name) over
                             // its uids and an expression of a call of an hour
        ThousandsOfIndexes, // 20,000 indexes on the deletions of tasks, a small table
    };

    // One call of about an hour and a few megabytes, true at its end: a text of 4 million zeros
    // and a one sought in one of 8 million, compared whole at each place. SQLite looks at no
    // interruption inside a call.
    static QString slowCall()
    {
        return QStringLiteral(
            "instr(hex(zeroblob(8000000)) || '1', hex(zeroblob(4000000)) || '1') > 0");
    }

    // Runs `script` on the closed file at `path`, the schema writable as a hand would make it.
    static bool editSchema(const QString &path, const QString &script)
    {
        auto opened = DbQueue::open(path);
        return opened.ok()
            && (*opened)
                   ->sync([&](Database &db) {
                       return db.executeScript(
                           QStringLiteral("PRAGMA writable_schema = ON;") + script);
                   })
                   .ok();
    }

    // The closed file at `path`, a database the program made, given `how`.
    static bool foreignSchema(const QString &path, ForeignSchema how)
    {
        const QString uid = QStringLiteral("\"uid\" TEXT NOT NULL UNIQUE");
        // The call inside a text of SQL.
        const QString quotedCall = slowCall().replace(QLatin1Char('\''), QStringLiteral("''"));
        switch (how) {
        case ForeignSchema::SlowPageStatisticsView:
            return editSchema(path,
                QStringLiteral("PRAGMA writable_schema = OFF; create view dbstat as with "
                               "recursive c(i) as (select 1 union all select i + 1 from c) "
                               "select length(randomblob(100000000)) as pageno, 'Tasks' as name "
                               "from c;"));
        case ForeignSchema::SlowCheckOnMigrations:
            return editSchema(path,
                QStringLiteral("update sqlite_master set sql = replace(sql, 'PRIMARY KEY)', "
                               "'PRIMARY KEY, CHECK (%1))') where name = 'velmora_migrations';"
                               "PRAGMA writable_schema = OFF; delete from velmora_migrations "
                               "where identifier = 'v13';")
                    .arg(quotedCall));
        case ForeignSchema::CheckOnTasks:
            return editSchema(path,
                QStringLiteral("update sqlite_master set sql = replace(sql, '%1', "
                               "'%1 CHECK (length(\"uid\") < 99)') where name = 'Tasks';")
                    .arg(uid));
        case ForeignSchema::IndexOverExpression:
            // The uids' UNIQUE gone from the table's text: SQLite makes its own index of that
            // name from it, and would find two.
            return editSchema(path,
                QStringLiteral("update sqlite_master set sql = replace(sql, '%1', "
                               "'\"uid\" TEXT NOT NULL') where name = 'Tasks';"
                               "update sqlite_master set sql = 'CREATE UNIQUE INDEX "
                               "sqlite_autoindex_Tasks_1 ON Tasks (uid, %2)' where name = "
                               "'sqlite_autoindex_Tasks_1';")
                    .arg(uid, quotedCall));
        case ForeignSchema::ThousandsOfIndexes:
            return addEmptyIndexes(path, QStringLiteral("TaskRem"), QStringLiteral("uid"), 20000);
        }
        return false;
    }

    // `count` indexes "crowd0"… on `column` of `table` added to the closed file at `path`, each
    // on an empty page of its own appended to the file: a file of many thousand indexes in a
    // moment (CREATE INDEX takes minutes for as many), which SQLite reads as sound (indexes with
    // no entry yet). Nothing reads the schema after the change: reading it is what is slow.
    static bool addEmptyIndexes(
        const QString &path, const QString &table, const QString &column, int count)
    {
        qint64 first = 0;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite))
                return false;
            const QByteArray header = file.read(100);
            int pageSize
                = header.size() == 100 ? (quint8(header[16]) << 8) | quint8(header[17]) : 0;
            if (pageSize == 1)
                pageSize = 65536;
            if (pageSize < 512 || file.size() % pageSize != 0)
                return false;
            first = file.size() / pageSize + 1;
            QByteArray leaf(pageSize, '\0');
            leaf[0] = char(0x0a); // an index leaf without cells, its content area empty
            qToBigEndian(quint16(pageSize % 65536), leaf.data() + 5);
            QByteArray pages;
            for (int i = 0; i < count; ++i)
                pages += leaf;
            QByteArray total(4, '\0');
            qToBigEndian(quint32(first - 1 + count), total.data());
            if (!file.seek(file.size()) || file.write(pages) != pages.size() || !file.seek(28)
                || file.write(total) != 4)
                return false;
        }
        auto opened = DbQueue::open(path);
        if (!opened.ok())
            return false;
        return (*opened)
            ->sync([&](Database &db) {
                if (Result<void> r = db.execute(QStringLiteral("PRAGMA writable_schema = ON"));
                    !r.ok())
                    return r;
                return db.execute(
                    QStringLiteral(
                        "with recursive c(i) as (select 0 union all select i + 1 from c "
                        "where i + 1 < ?) insert into sqlite_master select 'index', "
                        "'crowd' || i, ?, ? + i, 'CREATE INDEX crowd' || i || ' ON \"' || ? "
                        "|| '\" (\"' || ? || '\")' from c"),
                    { count, table, first, table, column });
            })
            .ok();
    }

    // The leaves of the task table in the order of their keys.
    static QList<qint64> taskLeaves(DbQueue &queue)
    {
        const Result<QStringList> pages = queue.sync([](Database &db) {
            return db.fetchStrings(QStringLiteral("select pageno from dbstat where name = 'Tasks' "
                                                  "and pagetype = 'leaf' order by path"));
        });
        QList<qint64> numbers;
        for (const QString &page : pages.valueOr({}))
            numbers << page.toLongLong();
        return numbers;
    }

    // How a crafted leaf names the file's largest cell.
    enum class Naming {
        OneCellManyTimes, // every pointer names one copy of it
        ManyCopies, // copies of it, each under a key of its own, as many as the page holds
    };

    // Rewrites the table leaf `leaf` of the closed file at `path` as a page of `pointers` cell
    // pointers naming a copy of the cell of the file's largest row, as `how` says: each copy
    // names that row's overflow pages. Read as it says, each pointer is a row as large as that
    // one. False when the pointers and the cell do not fit on the page.
    static bool nameLargestCell(const QString &path, qint64 leaf, int pointers, Naming how)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 100)
            return false;
        const int pageSize = int(qFromBigEndian<quint16>(bytes.constData() + 16));
        const qint64 count = bytes.size() / pageSize;
        QByteArray cell;
        int keyAt = 0; // where the cell's key begins, and its length
        int keyLength = 0;
        qint64 key = 0;
        qint64 largest = 0;
        for (qint64 n = 1; n <= count; ++n) {
            const QByteArray page = bytes.mid((n - 1) * pageSize, pageSize);
            const int at = n == 1 ? 100 : 0;
            if (quint8(page.at(at)) != 0x0D)
                continue;
            const int cells = int(qFromBigEndian<quint16>(page.constData() + at + 3));
            for (int c = 0; c < cells; ++c) {
                const int offset = int(qFromBigEndian<quint16>(page.constData() + at + 8 + 2 * c));
                int p = offset;
                const std::optional<qint64> size = varint(page, p);
                const int rowidAt = p;
                const std::optional<qint64> rowid = size ? varint(page, p) : std::nullopt;
                if (!rowid || *size <= largest)
                    continue;
                const qint64 maxLocal = pageSize - 35;
                const qint64 minLocal = (pageSize - 12) * 32 / 255 - 23;
                const qint64 k = minLocal + (*size - minLocal) % (pageSize - 4);
                const qint64 local = *size <= maxLocal ? *size : k <= maxLocal ? k : minLocal;
                const qint64 length = (p - offset) + local + (local < *size ? 4 : 0);
                if (offset + length > pageSize)
                    continue;
                largest = *size;
                cell = page.mid(offset, int(length));
                keyAt = rowidAt - offset;
                keyLength = p - rowidAt;
                key = *rowid;
            }
        }
        if (cell.isEmpty() || leaf < 2 || leaf > count)
            return false;
        const int copies = how == Naming::ManyCopies
            ? std::min<int>(pointers, (pageSize - 8) / int(cell.size() + 2))
            : 1;
        const int start = pageSize - copies * int(cell.size());
        const int named = how == Naming::ManyCopies ? copies : pointers;
        if (8 + 2 * named > start)
            return false;
        QByteArray page(pageSize, '\0');
        page[0] = char(0x0D);
        qToBigEndian(quint16(named), page.data() + 3);
        qToBigEndian(quint16(start), page.data() + 5);
        for (int i = 0; i < copies; ++i) {
            QByteArray copy = cell;
            if (how == Naming::ManyCopies) {
                const QByteArray ownKey = varintBytes(quint64(key + 1 + i));
                if (ownKey.size() != keyLength)
                    return false;
                copy.replace(keyAt, keyLength, ownKey);
            }
            page.replace(start + i * int(cell.size()), cell.size(), copy);
        }
        for (int i = 0; i < named; ++i)
            qToBigEndian(quint16(start + (how == Naming::ManyCopies ? i * int(cell.size()) : 0)),
                page.data() + 8 + 2 * i);
        return file.seek((leaf - 1) * pageSize) && file.write(page) == pageSize;
    }

    // Damages the closed file at `path` (and its "-wal" for the damage of the log).
    static bool craft(const QString &path, Crafted how, const CraftPages &pages)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        const QByteArray header = file.read(100);
        if (header.size() < 100)
            return false;
        const int pageSize = int(qFromBigEndian<quint16>(header.constData() + 16));
        // Reads page `n`, lets `change` edit it, writes it back.
        auto patch = [&](qint64 n, const std::function<bool(QByteArray &)> &change) {
            if (n < 1 || !file.seek((n - 1) * pageSize))
                return false;
            QByteArray page = file.read(pageSize);
            if (page.size() != pageSize || !change(page))
                return false;
            return file.seek((n - 1) * pageSize) && file.write(page) == pageSize;
        };
        auto setU32 = [](QByteArray &bytes, int at, quint32 value) {
            qToBigEndian(value, bytes.data() + at);
            return true;
        };
        // The child link of the interior page's cell that names `child`.
        auto linkTo = [](const QByteArray &page, int header, quint32 child) -> int {
            const int cells = int(qFromBigEndian<quint16>(page.constData() + header + 3));
            for (int i = 0; i < cells; ++i) {
                const int offset
                    = int(qFromBigEndian<quint16>(page.constData() + header + 12 + 2 * i));
                if (offset + 4 <= page.size()
                    && qFromBigEndian<quint32>(page.constData() + offset) == child)
                    return offset;
            }
            return -1;
        };
        auto headerOf = [](qint64 n) { return n == 1 ? 100 : 0; };
        switch (how) {
        case Crafted::PageCountAllOnes:
            return patch(1, [&](QByteArray &p) { return setU32(p, 28, 0xffffffffu); });
        case Crafted::PageCountTopBit:
            return patch(1, [&](QByteArray &p) { return setU32(p, 28, 0x80000000u); });
        case Crafted::PageSizeUnreadable:
            return patch(1, [&](QByteArray &p) {
                p[16] = char(0x03);
                p[17] = char(0x00);
                return true;
            });
        case Crafted::WrappingColumnSizes:
            // Two blobs of 2^63 - 8 bytes and a text of 20: 2^64 + 4 bytes, the 4 there are.
            return patch(pages.removalRoot, [&](QByteArray &p) {
                const quint64 huge = 2 * ((quint64(1) << 63) - 8) + 12;
                return appendCell(p, headerOf(pages.removalRoot), 2,
                    record({ huge, huge, 2 * 20 + 13 }, QByteArray("abcd")));
            });
        case Crafted::RowWiderThanTable:
            return patch(pages.removalRoot, [&](QByteArray &p) {
                return appendCell(p, headerOf(pages.removalRoot), 2,
                    record({ 0, 2 * 6 + 13, 2 * 1 + 13 }, QByteArray("R-WIDEx")));
            });
        case Crafted::KeyMetTwice:
            return patch(pages.removalRoot, [&](QByteArray &p) {
                return appendCell(p, headerOf(pages.removalRoot), 1,
                    record({ 0, 2 * 5 + 13 }, QByteArray("R-DUP")));
            });
        case Crafted::OverflowSelfLoop:
            return patch(pages.longRowOverflow,
                [&](QByteArray &p) { return setU32(p, 0, quint32(pages.longRowOverflow)); });
        case Crafted::OverflowTwoPageLoop: {
            quint32 second = 0;
            if (!patch(pages.longRowOverflow, [&](QByteArray &p) {
                    second = qFromBigEndian<quint32>(p.constData());
                    return second != 0;
                }))
                return false;
            return patch(second,
                [&](QByteArray &p) { return setU32(p, 0, quint32(pages.longRowOverflow)); });
        }
        case Crafted::ChildIsItself:
            return patch(pages.taskRoot, [&](QByteArray &p) {
                const int h = headerOf(pages.taskRoot);
                const int link = linkTo(p, h, quint32(pages.middleTask));
                if (quint8(p[h]) != 0x05 || link < 0)
                    return false;
                return setU32(p, link, quint32(pages.taskRoot));
            });
        case Crafted::ChildIsAncestor:
            return patch(pages.middleTask, [&](QByteArray &p) {
                if (quint8(p[0]) != 0x0d)
                    return false;
                p[0] = char(0x05);
                p[1] = p[2] = p[3] = p[4] = p[7] = 0; // no free block, no cell
                return setU32(p, 8, quint32(pages.taskRoot));
            });
        case Crafted::WrongPageType:
            return patch(pages.middleTask, [&](QByteArray &p) {
                if (quint8(p[0]) != 0x0d)
                    return false;
                p[0] = char(0x05);
                return true;
            });
        case Crafted::CellInLastBytes:
            if (pages.lastPage < 2 || file.size() != pages.lastPage * pageSize)
                return false;
            return patch(pages.lastPage, [&](QByteArray &p) {
                const quint16 offset = quint16(pageSize - 3);
                p[0] = char(0x05);
                p[1] = p[2] = p[7] = 0;
                p[3] = 0;
                p[4] = 1; // one cell
                qToBigEndian(offset, p.data() + 5); // where cells begin
                qToBigEndian(offset, p.data() + 12);
                return setU32(p, 8, quint32(pages.taskRoot));
            });
        case Crafted::FreelistLoop: {
            const quint32 trunk = qFromBigEndian<quint32>(header.constData() + 32);
            return trunk != 0 && patch(trunk, [&](QByteArray &p) {
                return setU32(p, 0, trunk) && setU32(p, 4, 0xffffffffu);
            });
        }
        case Crafted::FreelistNamesLiveLeaf: {
            const quint32 trunk = qFromBigEndian<quint32>(header.constData() + 32);
            return trunk != 0 && patch(trunk, [&](QByteArray &p) {
                return qFromBigEndian<quint32>(p.constData() + 4) > 0
                    && setU32(p, 8, quint32(pages.removalRoot));
            });
        }
        case Crafted::CutMidCell: {
            const int cell = firstCell(file, pages.middleTask, pageSize);
            return cell > 0 && file.resize((pages.middleTask - 1) * pageSize + cell + 3);
        }
        case Crafted::LogBadSalts:
        case Crafted::LogPageCountAllOnes:
        case Crafted::LogFarPage:
            file.close();
            return craftLog(path + QStringLiteral("-wal"), how);
        }
        return false;
    }

private:
    // A record of the serial `types`, its values' bytes `body` (whatever they add up to).
    static QByteArray record(const QList<quint64> &types, const QByteArray &body)
    {
        QByteArray header;
        for (const quint64 type : types)
            header += varintBytes(type);
        return varintBytes(quint64(header.size() + 1)) + header + body;
    }

    // Adds a cell of `payload` under `rowid` after the cells of the table leaf `page`, in its
    // free space.
    static bool appendCell(QByteArray &page, int header, qint64 rowid, const QByteArray &payload)
    {
        if (quint8(page[header]) != 0x0d)
            return false;
        const QByteArray cell
            = varintBytes(quint64(payload.size())) + varintBytes(quint64(rowid)) + payload;
        const int cells = int(qFromBigEndian<quint16>(page.constData() + header + 3));
        int start = int(qFromBigEndian<quint16>(page.constData() + header + 5));
        if (start == 0)
            start = 65536;
        const int at = start - int(cell.size());
        const int pointer = header + 8 + 2 * cells;
        if (at < pointer + 2)
            return false;
        page.replace(at, cell.size(), cell);
        qToBigEndian(quint16(at), page.data() + pointer);
        qToBigEndian(quint16(cells + 1), page.data() + header + 3);
        qToBigEndian(quint16(at), page.data() + header + 5);
        return true;
    }

    // The offset of the first cell of the table leaf `n`.
    static int firstCell(QFile &file, qint64 n, int pageSize)
    {
        if (!file.seek((n - 1) * pageSize))
            return 0;
        const QByteArray page = file.read(16);
        return page.size() == 16 ? int(qFromBigEndian<quint16>(page.constData() + 8)) : 0;
    }

    // The write-ahead log's checksum over `bytes`, continuing from `s`.
    static void logChecksum(const char *bytes, qsizetype size, bool bigEndian, quint32 s[2])
    {
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(bytes + i)
                                         : qFromLittleEndian<quint32>(bytes + i);
            const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(bytes + i + 4)
                                         : qFromLittleEndian<quint32>(bytes + i + 4);
            s[0] += x0 + s[1];
            s[1] += x1 + s[0];
        }
    }

    static bool craftLog(const QString &walPath, Crafted how)
    {
        QFile wal(walPath);
        if (!wal.open(QIODevice::ReadWrite))
            return false;
        QByteArray log = wal.readAll();
        if (log.size() < 32)
            return false;
        const bool bigEndian = qFromBigEndian<quint32>(log.constData()) == 0x377f0683;
        const int pageSize = int(qFromBigEndian<quint32>(log.constData() + 8));
        const qsizetype frame = 24 + pageSize;
        const qsizetype frames = (log.size() - 32) / frame;
        if (frames < 2)
            return false;
        qsizetype lastCommit = -1;
        for (qsizetype i = 0; i < frames; ++i)
            if (qFromBigEndian<quint32>(log.constData() + 32 + i * frame + 4) != 0)
                lastCommit = i;
        if (lastCommit < 1)
            return false;
        char *last = log.data() + 32 + lastCommit * frame;
        switch (how) {
        case Crafted::LogBadSalts:
            for (qsizetype i = 0; i < frames; ++i) {
                char *f = log.data() + 32 + i * frame;
                qToBigEndian(qFromBigEndian<quint32>(f + 8) ^ 1u, f + 8);
            }
            break;
        case Crafted::LogPageCountAllOnes:
            qToBigEndian(0xffffffffu, last + 4);
            break;
        case Crafted::LogFarPage:
            qToBigEndian(0xfffffff0u, log.data() + 32 + (lastCommit - 1) * frame);
            break;
        default:
            return false;
        }
        if (how != Crafted::LogBadSalts) {
            // Made good again: each frame's checksum goes on from the one before.
            quint32 sum[2] = { qFromBigEndian<quint32>(log.constData() + 24),
                qFromBigEndian<quint32>(log.constData() + 28) };
            for (qsizetype i = 0; i < frames; ++i) {
                char *f = log.data() + 32 + i * frame;
                logChecksum(f, 8, bigEndian, sum);
                logChecksum(f + 24, pageSize, bigEndian, sum);
                qToBigEndian(sum[0], f + 16);
                qToBigEndian(sum[1], f + 20);
            }
        }
        return wal.seek(0) && wal.write(log) == log.size();
    }

public:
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
