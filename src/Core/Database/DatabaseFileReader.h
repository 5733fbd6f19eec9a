#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;

namespace velmora {

// Reads the rows of an SQLite database file page by page, without SQLite: what a damaged file
// still holds when SQLite refuses it as a whole (its header or its schema pages overwritten, the
// file cut short) or stops at its first bad page.
//
// The file and its write-ahead log are opened to read only and never written: the newest
// committed transactions are taken from the log, as SQLite would, without checkpointing it.
// The file is read as this program writes it: text is UTF-8 whatever the header states (bytes of
// a text that are not are damage, each broken sequence read as U+FFFD, and the row keeps the
// rest), and the page size and the bytes reserved at a page's end are the header's unless other
// values fit more of the pages' cells (the log's page size, the usual ones, no reserved bytes).
// A page's cells are those that share no byte with another, no more than the page can hold; of
// cells that do share bytes (a cell pointer damaged into another cell), a table leaf keeps those
// that read as its rows in their place (see parse()). Each overflow page is read for one cell:
// whatever the file says, what is read of it is a small multiple of its size. A page a table's
// tree links to is read whatever its header says of its free space (SQLite's reads do not look
// at it either, so the file passes them); a page no tree reaches is taken for a tree's only when
// that header is sound too.
//
// The tables are found through the schema's own pages wherever they can still be read (also
// when the schema's first page is lost: its other pages are recognised by their rows), with the
// columns their schema text gives when those are the program's; a table whose schema row is lost
// (or names it otherwise) is sought on the page where this program's tables begin (the caller's
// hint, checked against the shape of its rows), and pages cut off from their table are given to
// the table their rows fit, when exactly one fits. The trees are walked before the free list is
// read: a page that a tree holds and the free list names (one of the two is damaged) keeps its
// rows. Rows are decoded in full and checked against their own sizes, so a page of other bytes
// is never read as rows.
//
// Thread: one thread at a time; nothing is shared.
class DatabaseFileReader
{
public:
    // What the caller knows of a table it wants read.
    struct Wanted
    {
        QString name;
        // Its columns as this program makes them, in order, with their declared types and
        // whether NULL is refused; `rowidColumn` is the INTEGER PRIMARY KEY (-1: none).
        QStringList columns;
        QStringList types;
        QList<bool> notNull;
        int rowidColumn = -1;
        // The page its tree starts on in a database this program makes new: tables are made in
        // one order on an empty file, so every file the program made starts them there too.
        qint64 rootHint = 0;
    };

    // What was found of a wanted table.
    struct Table
    {
        QString name;
        // The columns of its rows, in the file's order: from its own schema row when that was
        // read, else the wanted ones.
        QStringList columns;
        int rowidColumn = -1;
        // Some page of it was found.
        bool found = false;
        // Every page of its tree was read, and every row on them.
        bool complete = false;
    };

    // Opens `path` (and `walPath`, when it names a file) to read only. Fails when the file
    // cannot be opened or no page size can be told.
    static Result<std::unique_ptr<DatabaseFileReader>> open(
        const QString &path, const QString &walPath = QString());
    // open() for a database SQLite has open in this process. Closing any descriptor of a file
    // drops every lock the process holds on it (POSIX locks belong to the process and the file,
    // not to the descriptor): SQLite's shared lock would go, and another program closing the
    // database would take it for unused and delete its log under the running program. The
    // reader's descriptors of such a file stay open until the process ends, as SQLite keeps
    // its own in that case.
    static Result<std::unique_ptr<DatabaseFileReader>> openBesideSQLite(
        const QString &path, const QString &walPath);
    ~DatabaseFileReader();
    DatabaseFileReader(const DatabaseFileReader &) = delete;
    DatabaseFileReader &operator=(const DatabaseFileReader &) = delete;

    // Finds the pages of the wanted tables (matched by name without regard to case). The page
    // size and reserved bytes are settled first (see the class comment): pageSize() may change.
    void locate(const std::vector<Wanted> &wanted);
    // After locate(): one entry per wanted table, in the order given.
    const std::vector<Table> &tables() const { return m_tables; }
    // Calls `visit` with the rowid and the values (in the order of Table::columns; the rowid
    // column carries the rowid) of every row read of the wanted table at `index`, and the count
    // of its texts that held bytes that are not UTF-8 (read as U+FFFD). A rowid met on two pages
    // is given once, the one the table's tree holds first.
    void forEachRow(std::size_t index,
        const std::function<void(qint64 rowid, const QVariantList &values, int mendedTexts)> &visit)
        const;

    int pageSize() const { return m_pageSize; }
    // Pages of the file (and its log) that are neither part of a tree read nor free (zeroed,
    // overwritten, cut off from their tree), plus the pages past the file's end that a tree
    // links to (the file was cut short): bounded by the pages the file and its log hold and
    // the links read, whatever the header says.
    qint64 unreadablePages() const { return m_unreadablePages; }
    // Committed pages taken from the write-ahead log.
    int pagesFromLog() const { return m_logPageSize == m_pageSize ? int(m_logPages.size()) : 0; }
    // The free list's pages (its trunks and the pages they list) when it is sound as SQLite
    // takes it when it next needs a page: a chain of trunks within the file, each met once and
    // listing no more pages than a trunk holds, every page within the file and named once, all
    // adding up to the header's count of free pages; none when it is not. Whether a tree holds
    // one of them is for the caller to tell (SQLite's walk of its trees knows their pages).
    // Reads at most that count of trunks, and lists no more pages than the file has. Empty
    // without a readable header (nothing to check it against).
    std::optional<std::vector<quint32>> soundFreelist() const;

private:
    struct BtreePage;
    struct Leaf;
    struct SchemaRow;
    struct ReadRow
    {
        qint64 rowid = 0;
        QVariantList values;
        int mendedTexts = 0; // see forEachRow()
    };

    DatabaseFileReader() = default;
    static Result<std::unique_ptr<DatabaseFileReader>> open(
        const QString &path, const QString &walPath, bool besideSQLite);
    void readLog(const QString &walPath);
    // Chooses the page size and the reserved bytes at each page's end: those under which the
    // most cells fit on the pages at the file's start.
    void settleLayout();
    qint64 cellsThatFit() const;
    // The pages that exist, in the file or its log: every loop over pages ends there.
    void settleExtent();
    QByteArrayView page(quint32 number) const;
    // How a page was come to: through a link of a tree, or on its own (a page looked at to tell
    // whether it is a tree's at all).
    enum class Reached { ThroughTree, Alone };
    // Page `number` as a b-tree page (none when it reads as none); its cells are those within its
    // usable bytes, past its cell pointers, that share none of them with another; on a table
    // leaf, of cells that do, also each one whose record decodes and whose key lies between its
    // neighbours' while no other such cell shares its bytes (named many times, it is kept once).
    // A page reached `Alone` must also have a sound header: its first free block, fragmented
    // bytes and the start of its cells in range, each cell past that start.
    std::optional<BtreePage> parse(quint32 number, Reached via) const;
    // The bytes of the cell at `offset` of a page of `type`; none when it reaches past `usable`.
    static std::optional<int> cellSize(const uchar *page, int offset, quint8 type, int usable);
    // Walks the table tree under `root`: its leaves in key order, claiming every page; false
    // when some page or row of it could not be read. Pages it claims are also added to
    // `claimedNow`, so that a walk can be taken back; `widestRow` is raised to the most values
    // a row of it has.
    bool walk(quint32 root, std::vector<quint32> &leaves,
        std::vector<quint32> *claimedNow = nullptr, int *widestRow = nullptr);
    void release(const std::vector<quint32> &pages);
    // The payload of the cell at `offset` of a table leaf; none when it cannot be read whole.
    // Each overflow page is read only once `take` allows it.
    std::optional<QByteArray> payload(QByteArrayView bytes, int offset, qint64 &rowid,
        const std::function<bool(quint32)> &take) const;
    // A record's values; none when it does not decode. `mendedTexts`: its texts that held bytes
    // that are not UTF-8, read as U+FFFD.
    std::optional<QVariantList> record(QByteArrayView payload, int &mendedTexts) const;
    // The rows of a table leaf. A cell's overflow pages are those the walk of its tree gave it;
    // with `scanned` (a leaf no walk reached), pages no tree and no cell before took.
    std::vector<ReadRow> rowsOf(quint32 leaf, QSet<quint32> *scanned = nullptr) const;
    // `listedFree`: the pages the free list names, which are not taken for lost schema pages.
    void readSchema(std::vector<SchemaRow> &rows, const QSet<quint32> &listedFree);
    // The free list's trunks and the pages they list, as far as they can be read: a trunk
    // outside the file, met before, in `inTree` (its bytes are a tree's) or listing more pages
    // than it holds ends it. At most the file's pages.
    QSet<quint32> freelistPages(const QSet<quint32> &inTree) const;
    void placeOrphans(const std::vector<Wanted> &wanted, std::vector<int> &open);
    bool fits(const QVariantList &row, const Wanted &table) const;

    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QFile> m_log;
    // The files stay open past the reader (openBesideSQLite()).
    bool m_besideSQLite = false;
    const uchar *m_bytes = nullptr;
    qint64 m_size = 0;
    const uchar *m_logBytes = nullptr;
    qint64 m_logSize = 0;
    QHash<quint32, qint64> m_logPages; // page number -> offset of its newest committed frame
    quint32 m_logPageCount = 0; // database size in pages after the last commit
    // The database's size in pages as its header (or log) states it: not trusted as the
    // extent, only to tell a page cut off the end from a link to nowhere.
    quint32 m_statedPageCount = 0;
    int m_logPageSize = 0;
    int m_pageSize = 0;
    int m_reserved = 0;
    bool m_headerValid = false;
    // The page size and reserved bytes were chosen by the pages (settleLayout()), not only read
    // from the header.
    bool m_layoutSettled = false;
    // The last page that exists (see settleExtent()), and the largest payload they can hold.
    quint32 m_pageCount = 0;
    quint64 m_maxPayload = 0;
    QSet<quint32> m_claimed;
    // The first overflow page of each chain a walk took -> the cell it belongs to.
    QHash<quint32, quint64> m_chainOwner;
    // Pages past the last one that a tree links to and the database said it had.
    QSet<quint32> m_missing;
    std::vector<Table> m_tables;
    // Per wanted table: the leaves of its tree, then the leaves placed from elsewhere.
    std::vector<std::vector<quint32>> m_leaves;
    qint64 m_unreadablePages = 0;
};

} // namespace velmora
