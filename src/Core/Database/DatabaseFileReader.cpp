#include "Core/Database/DatabaseFileReader.h"

#include "Core/Database/SqliteFormat.h"
#include "Core/Database/WriteAheadLog.h"
#include "Core/Log/Log.h"

#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace velmora {

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";
constexpr int kSqliteHeaderSize = 100;
// Deeper than any tree a file of this size can hold: a deeper walk is a loop of damaged links.
constexpr int kMaxTreeDepth = 40;
// A payload larger than this is no row of this program's: a damaged size.
constexpr quint64 kMaxRowPayload = 256u * 1024u * 1024u;
// Bytes reserved ahead for a payload: a larger one grows as its pages are actually read, so a
// damaged size never sets the allocation.
constexpr quint64 kPayloadReserve = 1024u * 1024u;
// SQLite numbers pages with 32 bits.
constexpr qint64 kMaxPageNumber = std::numeric_limits<quint32>::max();
// Rows looked at to tell which table pages cut off from their tree belong to.
constexpr int kShapeSampleRows = 400;
// SQLite writes no row of more values than this (its limit on a table's columns): a record
// header listing more is damaged, and decoding it would take memory out of all proportion to it.
constexpr std::size_t kMaxRecordValues = 2000;
// The bytes at the file's start over which page sizes and reserved bytes are compared.
constexpr qint64 kLayoutSampleBytes = 16 * 1024 * 1024;
// A cell is its 2-byte pointer and at least 4 bytes of the page (SQLite never makes one smaller).
constexpr int kSmallestCellSpace = 6;

enum BtreePageType : quint8 {
    IndexInterior = 2,
    TableInterior = 5,
    IndexLeaf = 10,
    TableLeaf = 13,
};

quint16 beU16(const uchar *p)
{
    return qFromBigEndian<quint16>(p);
}

quint32 beU32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// The serial types of the record whose first bytes are `bytes` and whose payload is `total`
// bytes, checked against that size: false when its header is not whole within `bytes` or its
// values' sizes do not add up to the payload exactly (a row's always do, other bytes almost
// never). `bodyStart` is where its values begin.
bool recordTypes(
    QByteArrayView bytes, quint64 total, std::vector<quint64> &types, qsizetype &bodyStart)
{
    types.clear();
    const uchar *b = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = b + bytes.size();
    const uchar *p = b;
    const std::optional<quint64> headerSize = SqliteFormat::varint(p, end);
    if (!headerSize || *headerSize < 1 || *headerSize > quint64(bytes.size())
        || *headerSize > total)
        return false;
    const uchar *headerEnd = b + *headerSize;
    quint64 body = 0;
    while (p < headerEnd) {
        const std::optional<quint64> type = SqliteFormat::varint(p, headerEnd);
        if (!type || *type == 10 || *type == 11)
            return false;
        static constexpr int kSizes[] = { 0, 1, 2, 3, 4, 6, 8, 8, 0, 0 };
        const quint64 size = *type >= 12 ? (*type - 12) / 2 : quint64(kSizes[*type]);
        // Each size against what is left of the payload: damaged sizes can never add up past it
        // by wrapping around.
        if (size > total - *headerSize - body)
            return false;
        body += size;
        if (types.size() == kMaxRecordValues)
            return false;
        types.push_back(*type);
    }
    if (p != headerEnd || *headerSize + body != total)
        return false;
    bodyStart = qsizetype(*headerSize);
    return true;
}

// The same for a whole payload.
bool recordTypes(QByteArrayView payload, std::vector<quint64> &types, qsizetype &bodyStart)
{
    return recordTypes(payload, quint64(payload.size()), types, bodyStart);
}

// The length of the UTF-8 sequence at `p` (`size` bytes left) as this program stores its texts:
// whole, not overlong, no surrogate, nothing past U+10FFFF; 0 when the bytes there are none.
int utf8SequenceAt(const uchar *p, qint64 size)
{
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    int extra = 0;
    quint32 point = 0;
    quint32 smallest = 0;
    if ((c & 0xe0) == 0xc0) {
        extra = 1;
        point = c & 0x1f;
        smallest = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        extra = 2;
        point = c & 0x0f;
        smallest = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        extra = 3;
        point = c & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (size <= extra)
        return 0;
    for (int k = 1; k <= extra; ++k) {
        const uchar next = p[k];
        if ((next & 0xc0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3f);
    }
    if (point < smallest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return 0;
    return extra + 1;
}

bool isUtf8(const uchar *p, qint64 size)
{
    for (qint64 i = 0; i < size;) {
        if (p[i] < 0x80) { // most of every text: no call per byte
            ++i;
            continue;
        }
        const int n = utf8SequenceAt(p + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The bytes at `p` (`size` left), where no whole sequence starts, that a UTF-8 reader reads as
// one U+FFFD: the longest start of a sequence there (Unicode's "maximal subpart"), at least one
// byte. A flipped bit breaks one sequence; the characters after it are read as they were.
int brokenSequenceAt(const uchar *p, qint64 size)
{
    const uchar c = p[0];
    int extra = 0;
    uchar low = 0x80; // the second byte's range, narrower after some leads
    uchar high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
        extra = 2;
        low = c == 0xe0 ? 0xa0 : 0x80; // not overlong
        high = c == 0xed ? 0x9f : 0xbf; // no surrogate
    } else if (c >= 0xf0 && c <= 0xf4) {
        extra = 3;
        low = c == 0xf0 ? 0x90 : 0x80; // not overlong
        high = c == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
    } else {
        return 1;
    }
    int n = 1;
    for (int k = 1; k <= extra && k < size; ++k) {
        const uchar next = p[k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
            break;
        ++n;
    }
    return n;
}

// The text of `size` bytes at `p`. Bytes that are not UTF-8 (a bit flipped in a text, for one)
// are read as U+FFFD (brokenSequenceAt()), as a reader of that text through SQLite sees them, and
// the rest as they are, so the row they are in is not lost for one byte; `mended` tells whether
// any was.
QString textOf(const uchar *p, qint64 size, bool &mended)
{
    mended = false;
    if (isUtf8(p, size))
        return QString::fromUtf8(reinterpret_cast<const char *>(p), size);
    mended = true;
    QString text;
    text.reserve(size);
    qint64 run = 0; // where the sound bytes not yet added begin
    for (qint64 i = 0; i < size;) {
        if (const int n = utf8SequenceAt(p + i, size - i); n > 0) {
            i += n;
            continue;
        }
        text += QString::fromUtf8(reinterpret_cast<const char *>(p + run), i - run);
        text += QChar(QChar::ReplacementCharacter);
        i += brokenSequenceAt(p + i, size - i);
        run = i;
    }
    text += QString::fromUtf8(reinterpret_cast<const char *>(p + run), size - run);
    return text;
}

// The bytes of a cell's payload kept on its page: SQLite's rule, with the page's usable size.
quint64 localPayload(quint64 total, int usable, bool tableLeaf)
{
    const quint64 maxLocal
        = tableLeaf ? quint64(usable - 35) : quint64((usable - 12) * 64 / 255 - 23);
    if (total <= maxLocal)
        return total;
    const quint64 minLocal = quint64((usable - 12) * 32 / 255 - 23);
    const quint64 k = minLocal + (total - minLocal) % quint64(usable - 4);
    return k <= maxLocal ? k : minLocal;
}

// The bytes of a page's cell: from `offset` to `end`; `index` is its pointer's place.
struct CellSpan
{
    int offset;
    int end;
    int index;
};

// Marks in `shared` (by pointer place) the cells of `spans` that share a byte with another;
// whether any does.
bool markShared(std::vector<CellSpan> spans, std::vector<bool> &shared)
{
    std::sort(spans.begin(), spans.end(),
        [](const CellSpan &a, const CellSpan &c) { return a.offset < c.offset; });
    bool any = false;
    int reached = 0; // the furthest end of the cells before
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool overlapsBefore = spans[i].offset < reached;
        const bool overlapsNext = i + 1 < spans.size() && spans[i].end > spans[i + 1].offset;
        if (overlapsBefore || overlapsNext) {
            shared[std::size_t(spans[i].index)] = true;
            any = true;
        }
        reached = std::max(reached, spans[i].end);
    }
    return any;
}

// The key of the table leaf cell at `offset` (whose size was read); with `decoded`, only when the
// header of its record is whole on the page and agrees with the payload's size.
std::optional<qint64> leafCellKey(const uchar *b, int offset, int usable, bool decoded)
{
    const uchar *p = b + offset;
    const uchar *end = b + usable;
    const std::optional<quint64> total = SqliteFormat::varint(p, end);
    const std::optional<quint64> key = total ? SqliteFormat::varint(p, end) : std::nullopt;
    if (!key)
        return std::nullopt;
    if (decoded) {
        const quint64 local = localPayload(*total, usable, true);
        std::vector<quint64> types;
        qsizetype bodyStart = 0;
        if (local > quint64(end - p)
            || !recordTypes(QByteArrayView(p, qsizetype(local)), *total, types, bodyStart))
            return std::nullopt;
    }
    return qint64(*key);
}

// Of the cells of a table leaf that share bytes with another (`shared`, by pointer place; `spans`
// in the pointers' order), those kept after all are cleared in `shared`. One flipped bit in a
// cell pointer makes it name bytes inside another cell, and that cell is still whole: read from
// there, the bytes almost never make a record whose header agrees with its size, nor a key in its
// place (a leaf keeps its pointers in the order of their keys). A cell is kept when its record's
// header agrees with its payload's size, its key lies between those of the nearest cells on
// either side that share no bytes, and no other cell that passes so shares its bytes (pointers
// that name one cell many times keep it once): of two that pass and overlap, which was the
// page's cannot be told, and neither is kept.
void keepSoundCells(
    const uchar *b, int usable, const std::vector<CellSpan> &spans, std::vector<bool> &shared)
{
    const std::size_t n = spans.size();
    auto alone = [&](std::size_t k) { return !shared[std::size_t(spans[k].index)]; };
    // The key of the nearest cell after each that shares no bytes.
    std::vector<std::optional<qint64>> above(n);
    std::optional<qint64> next;
    for (std::size_t k = n; k-- > 0;) {
        above[k] = next;
        if (alone(k))
            next = leafCellKey(b, spans[k].offset, usable, false);
    }
    std::vector<CellSpan> passed;
    std::optional<qint64> below;
    for (std::size_t k = 0; k < n; ++k) {
        if (alone(k)) {
            below = leafCellKey(b, spans[k].offset, usable, false);
            continue;
        }
        const std::optional<qint64> key = leafCellKey(b, spans[k].offset, usable, true);
        if (key && (!below || *key > *below) && (!above[k] || *key < *above[k]))
            passed.push_back(spans[k]);
    }
    // Pointers that name one cell: the first of them stands for it.
    std::stable_sort(passed.begin(), passed.end(),
        [](const CellSpan &a, const CellSpan &c) { return a.offset < c.offset; });
    passed.erase(std::unique(passed.begin(), passed.end(),
                     [](const CellSpan &a, const CellSpan &c) { return a.offset == c.offset; }),
        passed.end());
    std::vector<bool> overlapping(shared.size(), false);
    markShared(passed, overlapping);
    for (const CellSpan &span : passed)
        if (!overlapping[std::size_t(span.index)])
            shared[std::size_t(span.index)] = false;
}

// A cell by its page and its offset on it.
quint64 cellKey(quint32 page, int offset)
{
    return (quint64(page) << 16) | quint64(offset);
}
constexpr quint64 kNoCell = ~quint64(0);

enum class ColumnAffinity { Integer, Text, Blob, Real, Numeric };

// SQLite's rules for the affinity of a declared type.
ColumnAffinity columnAffinityOf(const QString &declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return ColumnAffinity::Integer;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return ColumnAffinity::Text;
    if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
        return ColumnAffinity::Blob;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return ColumnAffinity::Real;
    return ColumnAffinity::Numeric;
}

// The columns of a table as its schema row's CREATE TABLE text makes them, learned by making the
// table in a private database in memory: only that one statement, and only the table's making,
// is allowed to run.
struct ParsedCreateTable
{
    QString name;
    QStringList columns;
    int rowidColumn = -1;
};

int authorizeTableMakingOnly(
    void *, int action, const char *a, const char *, const char *, const char *)
{
    const QLatin1String table(a ? a : "");
    const bool schemaTable = table == QLatin1String("sqlite_master")
        || table == QLatin1String("sqlite_schema") || table == QLatin1String("sqlite_sequence");
    switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_READ:
    case SQLITE_DELETE:
        return schemaTable ? SQLITE_OK : SQLITE_DENY;
    default:
        return SQLITE_DENY;
    }
}

std::optional<ParsedCreateTable> parseCreateTableText(const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    struct Close
    {
        sqlite3 *db;
        ~Close() { sqlite3_close(db); }
    } close { db };
    sqlite3_set_authorizer(db, &authorizeTableMakingOnly, nullptr);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK
        || !stmt) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    const bool single = QByteArray(tail).trimmed().isEmpty();
    const int stepped = single ? sqlite3_step(stmt) : SQLITE_MISUSE;
    sqlite3_finalize(stmt);
    if (stepped != SQLITE_DONE)
        return std::nullopt;
    sqlite3_set_authorizer(db, nullptr, nullptr);

    ParsedCreateTable parsed;
    auto each = [db](const char *query, const QByteArray &bound,
                    const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            return false;
        }
        if (!bound.isNull())
            sqlite3_bind_text(s, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            row(s);
        sqlite3_finalize(s);
        return rc == SQLITE_DONE;
    };
    QStringList names;
    if (!each("select name from sqlite_master where type = 'table' and name not like 'sqlite_%'",
            QByteArray(),
            [&](sqlite3_stmt *s) {
                names << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            })
        || names.size() != 1)
        return std::nullopt;
    parsed.name = names.front();
    int keys = 0;
    int integerKey = -1;
    const bool read = each("select name, upper(type), pk from pragma_table_info(?)",
        parsed.name.toUtf8(), [&](sqlite3_stmt *s) {
            parsed.columns << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            if (sqlite3_column_int(s, 2) > 0) {
                ++keys;
                if (QLatin1String(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)))
                    == QLatin1String("INTEGER"))
                    integerKey = int(parsed.columns.size()) - 1;
            }
        });
    if (!read || parsed.columns.isEmpty())
        return std::nullopt;
    if (keys == 1)
        parsed.rowidColumn = integerKey;
    return parsed;
}

} // namespace

struct DatabaseFileReader::BtreePage
{
    quint8 type = 0;
    const uchar *bytes = nullptr;
    std::vector<int> cells; // offsets from the page's start
    quint32 rightChild = 0;
    // Some cell of it was left out: it overlaps another or reaches past the page's usable bytes.
    bool lostCells = false;

    bool isTable() const { return type == TableInterior || type == TableLeaf; }
    bool isLeaf() const { return type == TableLeaf || type == IndexLeaf; }
};

struct DatabaseFileReader::SchemaRow
{
    QString type;
    QString name;
    quint32 rootPage = 0;
    QString sql;
    bool fromTree = false;
};

DatabaseFileReader::~DatabaseFileReader()
{
    if (!m_besideSQLite)
        return;
    // Unmapped, never closed: kept for the rest of the process (openBesideSQLite()).
    static std::mutex mutex;
    static auto *kept = new std::vector<std::unique_ptr<QFile>>;
    if (m_file && m_bytes)
        m_file->unmap(const_cast<uchar *>(m_bytes));
    if (m_log && m_logBytes)
        m_log->unmap(const_cast<uchar *>(m_logBytes));
    std::lock_guard lock(mutex);
    for (std::unique_ptr<QFile> *file : { &m_file, &m_log })
        if (*file)
            kept->push_back(std::move(*file));
}

Result<std::unique_ptr<DatabaseFileReader>> DatabaseFileReader::openBesideSQLite(
    const QString &path, const QString &walPath)
{
    return open(path, walPath, true);
}

Result<std::unique_ptr<DatabaseFileReader>> DatabaseFileReader::open(
    const QString &path, const QString &walPath)
{
    return open(path, walPath, false);
}

Result<std::unique_ptr<DatabaseFileReader>> DatabaseFileReader::open(
    const QString &path, const QString &walPath, bool besideSQLite)
{
    std::unique_ptr<DatabaseFileReader> reader(new DatabaseFileReader);
    reader->m_besideSQLite = besideSQLite;
    reader->m_file = std::make_unique<QFile>(path);
    if (!reader->m_file->open(QIODevice::ReadOnly))
        return Error::file(
            QStringLiteral("cannot read %1: %2").arg(path, reader->m_file->errorString()));
    reader->m_size = reader->m_file->size();
    if (reader->m_size > 0) {
        reader->m_bytes = reader->m_file->map(0, reader->m_size);
        if (!reader->m_bytes)
            return Error::file(
                QStringLiteral("cannot map %1: %2").arg(path, reader->m_file->errorString()));
    }
    const uchar *b = reader->m_bytes;
    if (reader->m_size >= kSqliteHeaderSize
        && std::memcmp(b, kSqliteMagic, sizeof kSqliteMagic) == 0) {
        int size = beU16(b + 16);
        if (size == 1)
            size = 65536;
        if (SqliteFormat::isValidPageSize(size) && b[20] < size - 480) {
            reader->m_headerValid = true;
            reader->m_pageSize = size;
            reader->m_reserved = b[20];
        }
    }
    if (!walPath.isEmpty() && QFile::exists(walPath))
        reader->readLog(walPath);
    // The header's page size and reserved bytes are taken as they are until the file's rows are
    // read (locate()): the free list's check at every start reads no more than it needs. Without
    // a header, the pages themselves tell.
    if (!reader->m_headerValid)
        reader->settleLayout();
    if (reader->m_pageSize == 0)
        return Error::file(QStringLiteral("%1 holds no readable page").arg(path));

    if (reader->m_headerValid && beU32(b + 24) == beU32(b + 92))
        reader->m_statedPageCount = beU32(b + 28);
    reader->settleExtent();
    return reader;
}

void DatabaseFileReader::readLog(const QString &walPath)
{
    m_log = std::make_unique<QFile>(walPath);
    if (!m_log->open(QIODevice::ReadOnly)) {
        VLOG_W(QStringLiteral("the write-ahead log %1 cannot be read").arg(walPath));
        return;
    }
    m_logSize = m_log->size();
    if (m_logSize <= 0)
        return;
    m_logBytes = m_log->map(0, m_logSize);
    if (!m_logBytes)
        return;
    WriteAheadLog log = WriteAheadLog::recover(m_logBytes, m_logSize);
    m_logPageSize = log.pageSize;
    m_logPages = std::move(log.frames);
    m_logPageCount = log.pageCount;
}

void DatabaseFileReader::settleExtent()
{
    // Only pages that exist are read: the header's page count and the log's database size are
    // numbers like any other in a damaged file (one flipped bit makes billions of pages), and a
    // page a tree links to past the end is counted as missing where the link is met.
    const qint64 filePages = std::min<qint64>(m_size / m_pageSize, kMaxPageNumber);
    qint64 count = filePages;
    // A log of pages of another size is another file's (or its own header is damaged): unused.
    if (m_logPageSize == m_pageSize) {
        // A database grows in its log a page at a time, each new page written there: the log
        // can add no more pages than it has frames. A frame naming a page past that is not
        // trusted.
        const qint64 logLimit = std::min<qint64>(filePages + m_logPages.size(), kMaxPageNumber);
        m_statedPageCount = std::max(m_statedPageCount, m_logPageCount);
        for (auto it = m_logPages.begin(); it != m_logPages.end();) {
            if (qint64(it.key()) > logLimit) {
                it = m_logPages.erase(it);
                continue;
            }
            count = std::max<qint64>(count, it.key());
            ++it;
        }
        count = std::max<qint64>(count, std::min<qint64>(m_logPageCount, logLimit));
    }
    m_pageCount = quint32(count);
    // No payload is larger than the pages that could hold it.
    m_maxPayload
        = std::min<quint64>(kMaxRowPayload, quint64(count + 1) * quint64(m_pageSize - m_reserved));
}

qint64 DatabaseFileReader::cellsThatFit() const
{
    const qint64 pages = std::min(m_size, kLayoutSampleBytes) / m_pageSize;
    qint64 cells = 0;
    for (qint64 n = 1; n <= pages; ++n)
        if (const std::optional<BtreePage> p = parse(quint32(n), Reached::Alone))
            cells += qint64(p->cells.size());
    return cells;
}

void DatabaseFileReader::settleLayout()
{
    // The header's page size and reserved bytes are numbers like any other in a damaged file,
    // and this program never reserves bytes at a page's end: a stated value under which fewer
    // cells fit than under another loses rows, and the other is taken. Of layouts under which
    // equally many fit, the first is taken: the header's, then the log's page size (its header
    // is checksummed), then the usual sizes.
    struct Layout
    {
        int pageSize;
        int reserved;
    };
    // Without a header or log to state one, a file in which no cell fits holds no page.
    const bool stated = m_pageSize != 0 || m_logPageSize != 0;
    std::vector<Layout> candidates;
    if (m_pageSize != 0)
        candidates.push_back({ m_pageSize, m_reserved });
    if (m_logPageSize != 0)
        candidates.push_back({ m_logPageSize, m_logPageSize == m_pageSize ? m_reserved : 0 });
    for (const int size : { 4096, 1024, 2048, 8192, 16384, 32768, 65536, 512 })
        candidates.push_back({ size, 0 });
    Layout best { 0, 0 };
    qint64 bestCells = -1;
    for (const Layout &layout : candidates) {
        m_pageSize = layout.pageSize;
        m_reserved = layout.reserved;
        const qint64 cells = cellsThatFit();
        if (cells > bestCells) {
            best = layout;
            bestCells = cells;
        }
    }
    m_pageSize = bestCells > 0 || stated ? best.pageSize : 0;
    m_reserved = best.reserved;
    m_layoutSettled = true;
}

QByteArrayView DatabaseFileReader::page(quint32 number) const
{
    if (number == 0)
        return {};
    if (m_pageSize == m_logPageSize)
        if (const auto it = m_logPages.constFind(number); it != m_logPages.cend())
            return QByteArrayView(m_logBytes + *it, m_pageSize);
    const qint64 offset = qint64(number - 1) * m_pageSize;
    if (offset + m_pageSize > m_size)
        return {};
    return QByteArrayView(m_bytes + offset, m_pageSize);
}

std::optional<DatabaseFileReader::BtreePage> DatabaseFileReader::parse(
    quint32 number, Reached via) const
{
    const QByteArrayView view = page(number);
    if (view.isEmpty())
        return std::nullopt;
    const uchar *b = reinterpret_cast<const uchar *>(view.data());
    const int usable = m_pageSize - m_reserved;
    const int header = number == 1 ? kSqliteHeaderSize : 0;
    BtreePage p;
    p.type = b[header];
    if (p.type != IndexInterior && p.type != TableInterior && p.type != IndexLeaf
        && p.type != TableLeaf)
        return std::nullopt;
    const int headerSize = p.isLeaf() ? 8 : 12;
    const int cellCount = beU16(b + header + 3);
    // No more cells than the page has room for: each takes its pointer and four bytes at least.
    if (cellCount > (usable - header - headerSize) / kSmallestCellSpace)
        return std::nullopt;
    const int pointersEnd = header + headerSize + 2 * cellCount;
    if (pointersEnd > usable)
        return std::nullopt;
    // Where the cells may begin. The header's account of the page's free space (the start of
    // its cells, its first free block, its fragmented bytes) is read by SQLite only when it
    // writes to the page: on a page a tree links to, damage there leaves every cell readable,
    // and the cells are bounded by the page alone. On a page no tree reaches it is one more
    // sign of whether the page is a tree's at all.
    int cellsStart = pointersEnd;
    if (via == Reached::Alone) {
        int contentStart = beU16(b + header + 5);
        if (contentStart == 0)
            contentStart = 65536;
        if (cellCount > 0 && (contentStart < pointersEnd || contentStart > usable))
            return std::nullopt;
        const int firstFreeblock = beU16(b + header + 1);
        if (firstFreeblock != 0 && (firstFreeblock < pointersEnd || firstFreeblock >= usable))
            return std::nullopt;
        if (b[header + 7] > 60) // fragmented bytes
            return std::nullopt;
        cellsStart = contentStart;
    }
    if (!p.isLeaf()) {
        p.rightChild = beU32(b + header + 8);
        if (p.rightChild == 0)
            return std::nullopt;
    }
    // An interior cell starts with its child's 4-byte page number: the cell must hold it
    // within the page (on the file's last page, a byte past it is past the mapping).
    const int smallestCell = p.isLeaf() ? 1 : 4;
    // Each cell's bytes, as its own sizes tell them: a cell reaching past the usable bytes is
    // left out, and so are cells sharing bytes (pointers that name one cell many times, or a cell
    // inside another) but on a table leaf those of them that read as its rows in their place
    // (keepSoundCells()). Read as they are, one cell named a thousand times is a thousand rows.
    std::vector<CellSpan> spans;
    spans.reserve(std::size_t(cellCount));
    for (int i = 0; i < cellCount; ++i) {
        const int offset = beU16(b + header + headerSize + 2 * i);
        if (offset < cellsStart || offset > usable - smallestCell)
            return std::nullopt;
        const std::optional<int> size = cellSize(b, offset, p.type, usable);
        if (!size) {
            p.lostCells = true;
            continue;
        }
        spans.push_back({ offset, offset + *size, i });
    }
    std::vector<bool> shared(std::size_t(cellCount), false);
    if (markShared(spans, shared)) {
        // Some pointer no longer names its cell: that cell is lost, whatever is kept here.
        p.lostCells = true;
        if (p.type == TableLeaf)
            keepSoundCells(b, usable, spans, shared);
    }
    p.cells.reserve(spans.size());
    for (const CellSpan &span : spans)
        if (!shared[std::size_t(span.index)])
            p.cells.push_back(span.offset);
    p.bytes = b;
    return p;
}

std::optional<int> DatabaseFileReader::cellSize(const uchar *b, int offset, quint8 type, int usable)
{
    const uchar *start = b + offset;
    const uchar *end = b + usable;
    const uchar *p = start;
    if (type == TableInterior) {
        p += 4;
        if (p > end || !SqliteFormat::varint(p, end))
            return std::nullopt;
        return int(p - start);
    }
    if (type == IndexInterior)
        p += 4;
    const std::optional<quint64> total = p <= end ? SqliteFormat::varint(p, end) : std::nullopt;
    if (!total || (type == TableLeaf && !SqliteFormat::varint(p, end)))
        return std::nullopt;
    const quint64 local = localPayload(*total, usable, type == TableLeaf);
    const quint64 size = quint64(p - start) + local + (local < *total ? 4 : 0);
    if (size > quint64(end - start))
        return std::nullopt;
    return int(size);
}

std::optional<QByteArray> DatabaseFileReader::payload(
    QByteArrayView bytes, int offset, qint64 &rowid, const std::function<bool(quint32)> &take) const
{
    const int usable = m_pageSize - m_reserved;
    const uchar *b = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *p = b + offset;
    const uchar *end = b + usable;
    const std::optional<quint64> size = SqliteFormat::varint(p, end);
    const std::optional<quint64> key = SqliteFormat::varint(p, end);
    if (!size || !key || *size > m_maxPayload)
        return std::nullopt;
    rowid = qint64(*key);
    const quint64 total = *size;
    const quint64 local = localPayload(total, usable, true);
    if (local + (local < total ? 4 : 0) > quint64(end - p))
        return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(std::min(total, kPayloadReserve)));
    out.append(reinterpret_cast<const char *>(p), qsizetype(local));
    if (local == total)
        return out;
    quint32 next = beU32(p + local);
    quint64 remaining = total - local;
    // A chain that comes back to a page of its own is a loop of damaged links: each page is
    // read once.
    QSet<quint32> chain;
    while (remaining > 0) {
        if (next == 0 || next > m_pageCount || chain.contains(next))
            return std::nullopt;
        const QByteArrayView over = page(next);
        if (over.isEmpty() || !take(next))
            return std::nullopt;
        chain.insert(next);
        const uchar *o = reinterpret_cast<const uchar *>(over.data());
        const quint64 take = std::min<quint64>(remaining, quint64(usable - 4));
        out.append(reinterpret_cast<const char *>(o + 4), qsizetype(take));
        remaining -= take;
        next = beU32(o);
    }
    return out;
}

std::optional<QVariantList> DatabaseFileReader::record(
    QByteArrayView payload, int &mendedTexts) const
{
    mendedTexts = 0;
    std::vector<quint64> types;
    qsizetype bodyStart = 0;
    if (!recordTypes(payload, types, bodyStart))
        return std::nullopt;
    const uchar *b = reinterpret_cast<const uchar *>(payload.data());
    const uchar *headerEnd = b + bodyStart;
    QVariantList values;
    values.reserve(qsizetype(types.size()));
    const uchar *v = headerEnd;
    for (const quint64 type : types) {
        switch (type) {
        case 0:
            values << QVariant();
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: {
            static constexpr int kBytes[] = { 0, 1, 2, 3, 4, 6, 8 };
            const int n = kBytes[type];
            qint64 x = (v[0] & 0x80) ? -1 : 0;
            for (int i = 0; i < n; ++i)
                x = qint64(quint64(x) << 8) | v[i];
            values << QVariant(x);
            v += n;
            break;
        }
        case 7: {
            const quint64 raw = qFromBigEndian<quint64>(v);
            double d = 0;
            std::memcpy(&d, &raw, sizeof d);
            values << QVariant(d);
            v += 8;
            break;
        }
        case 8:
            values << QVariant(qint64(0));
            break;
        case 9:
            values << QVariant(qint64(1));
            break;
        default: {
            const qint64 n = qint64((type - 12) / 2);
            if (type % 2 == 0) {
                values << QVariant(QByteArray(reinterpret_cast<const char *>(v), n));
            } else {
                bool mended = false;
                values << QVariant(textOf(v, n, mended));
                mendedTexts += mended ? 1 : 0;
            }
            v += n;
            break;
        }
        }
    }
    return values;
}

std::vector<DatabaseFileReader::ReadRow> DatabaseFileReader::rowsOf(
    quint32 leaf, QSet<quint32> *scanned) const
{
    std::vector<ReadRow> rows;
    const std::optional<BtreePage> p = parse(leaf, scanned ? Reached::Alone : Reached::ThroughTree);
    if (!p || p->type != TableLeaf)
        return rows;
    const QByteArrayView bytes = page(leaf);
    for (const int offset : p->cells) {
        // A cell's overflow pages are read only when they are its own: the chain the walk of its
        // tree gave it (each overflow page goes to one cell), else, for a page no walk reached,
        // pages no tree and no other cell of the scan took. Cells that name one chain would
        // otherwise each be read as a value as large as the chain.
        bool first = true;
        const std::function<bool(quint32)> take = [&](quint32 next) {
            if (scanned) {
                if (m_claimed.contains(next) || scanned->contains(next))
                    return false;
                scanned->insert(next);
                return true;
            }
            const bool own = !first || m_chainOwner.value(next, kNoCell) == cellKey(leaf, offset);
            first = false;
            return own;
        };
        qint64 rowid = 0;
        const std::optional<QByteArray> data = payload(bytes, offset, rowid, take);
        if (!data)
            continue;
        int mended = 0;
        if (std::optional<QVariantList> values = record(*data, mended))
            rows.push_back({ rowid, std::move(*values), mended });
    }
    return rows;
}

bool DatabaseFileReader::walk(
    quint32 root, std::vector<quint32> &leaves, std::vector<quint32> *claimedNow, int *widestRow)
{
    bool whole = true;
    auto claim = [&](quint32 number) {
        m_claimed.insert(number);
        if (claimedNow)
            claimedNow->push_back(number);
    };
    // Pages of this walk that are not of a table tree: refused once, however many links name
    // them (the pages taken are in m_claimed), so no page is read twice.
    QSet<quint32> refused;
    std::optional<qint64> lastRowid;
    std::vector<quint64> types;
    const std::function<void(quint32, int)> visit = [&](quint32 number, int depth) {
        if (depth > kMaxTreeDepth || number == 0 || m_claimed.contains(number)
            || refused.contains(number)) {
            whole = false;
            return;
        }
        if (number > m_pageCount) {
            // Counted as lost when the database said it had the page (the file was cut short);
            // a link past that is no page at all.
            if (number <= m_statedPageCount)
                m_missing.insert(number);
            whole = false;
            return;
        }
        const std::optional<BtreePage> p = parse(number, Reached::ThroughTree);
        if (!p || !p->isTable()) {
            refused.insert(number);
            whole = false;
            return;
        }
        claim(number);
        if (p->lostCells)
            whole = false;
        if (p->type == TableLeaf) {
            leaves.push_back(number);
            const QByteArrayView bytes = page(number);
            for (const int offset : p->cells) {
                qint64 rowid = 0;
                std::vector<quint32> overflow;
                const std::optional<QByteArray> data
                    = payload(bytes, offset, rowid, [&](quint32 next) {
                          if (m_claimed.contains(next))
                              return false; // another cell's, or another tree's
                          overflow.push_back(next);
                          return true;
                      });
                // Its overflow pages are claimed. A row that cannot be read whole or does not
                // decode is one the table loses, and so is one whose key breaks the tree's order
                // (a tree holds each key once, ascending): either makes the tree not whole. A
                // text of it that is not UTF-8 is read all the same (textOf()).
                for (const quint32 n : overflow)
                    claim(n);
                qsizetype bodyStart = 0;
                if (!data || !recordTypes(*data, types, bodyStart)) {
                    whole = false;
                    continue;
                }
                if (!overflow.empty())
                    m_chainOwner.insert(overflow.front(), cellKey(number, offset));
                if (lastRowid && rowid <= *lastRowid)
                    whole = false;
                lastRowid = rowid;
                if (widestRow)
                    *widestRow = std::max(*widestRow, int(types.size()));
            }
            return;
        }
        for (const int offset : p->cells)
            visit(beU32(p->bytes + offset), depth + 1);
        visit(p->rightChild, depth + 1);
    };
    visit(root, 0);
    return whole;
}

void DatabaseFileReader::release(const std::vector<quint32> &pages)
{
    for (const quint32 n : pages)
        m_claimed.remove(n);
}

QSet<quint32> DatabaseFileReader::freelistPages(const QSet<quint32> &inTree) const
{
    QSet<quint32> pages;
    if (!m_headerValid)
        return pages;
    const QByteArrayView first = page(1);
    if (first.isEmpty())
        return pages;
    const uchar *h = reinterpret_cast<const uchar *>(first.data());
    quint32 trunk = beU32(h + 32);
    const int perTrunk = (m_pageSize - m_reserved) / 4 - 2;
    // Each trunk is taken once: a chain that comes back to one (a loop) ends there. A trunk a
    // tree holds ends it too: its bytes are that tree's, no list of free pages.
    while (trunk != 0 && trunk <= m_pageCount && !pages.contains(trunk)) {
        if (inTree.contains(trunk))
            break;
        const QByteArrayView t = page(trunk);
        if (t.isEmpty())
            break;
        const uchar *tb = reinterpret_cast<const uchar *>(t.data());
        const quint32 count = beU32(tb + 4);
        // A trunk listing more pages than it holds is no trunk (or a damaged one): the numbers
        // past its count are old bytes, and taking them would take live pages from their trees.
        if (count > quint32(std::max(perTrunk, 0)))
            break;
        pages.insert(trunk);
        for (quint32 i = 0; i < count; ++i)
            if (const quint32 leaf = beU32(tb + 8 + 4 * i); leaf != 0 && leaf <= m_pageCount)
                pages.insert(leaf);
        trunk = beU32(tb);
    }
    return pages;
}

std::optional<std::vector<quint32>> DatabaseFileReader::soundFreelist() const
{
    std::vector<quint32> pages;
    if (!m_headerValid)
        return pages;
    const QByteArrayView first = page(1);
    if (first.isEmpty())
        return pages;
    const uchar *h = reinterpret_cast<const uchar *>(first.data());
    const quint32 total = beU32(h + 36);
    // No list of a sound file names more pages than the file has: a larger count is damage, and
    // nothing is set aside for it.
    if (total > m_pageCount)
        return std::nullopt;
    const quint64 perTrunk = quint64(std::max((m_pageSize - m_reserved) / 4 - 2, 0));
    std::vector<bool> named(std::size_t(total > 0 ? m_pageCount + 1 : 0), false);
    // A page named twice (as a trunk, or as a trunk's entry) would be handed out twice.
    auto take = [&](quint32 number) {
        if (number < 2 || number > m_pageCount || named[number])
            return false;
        named[number] = true;
        pages.push_back(number);
        return true;
    };
    pages.reserve(total);
    for (quint32 trunk = beU32(h + 32); trunk != 0;) {
        // Each trunk counts itself: a chain longer than the count is a loop or a lie.
        if (pages.size() + 1 > total || !take(trunk))
            return std::nullopt;
        const QByteArrayView t = page(trunk);
        if (t.isEmpty())
            return std::nullopt;
        const uchar *tb = reinterpret_cast<const uchar *>(t.data());
        const quint32 leaves = beU32(tb + 4);
        if (leaves > perTrunk || pages.size() + leaves > total)
            return std::nullopt;
        for (quint32 i = 0; i < leaves; ++i)
            if (!take(beU32(tb + 8 + 4 * i)))
                return std::nullopt;
        trunk = beU32(tb);
    }
    if (pages.size() != total)
        return std::nullopt;
    return pages;
}

void DatabaseFileReader::readSchema(std::vector<SchemaRow> &rows, const QSet<quint32> &listedFree)
{
    auto schemaRow = [](const QVariantList &values) -> std::optional<SchemaRow> {
        if (values.size() != 5)
            return std::nullopt;
        const QString type = values[0].toString();
        if (values[0].typeId() != QMetaType::QString
            || !(type == QLatin1String("table") || type == QLatin1String("index")
                || type == QLatin1String("view") || type == QLatin1String("trigger"))
            || values[1].typeId() != QMetaType::QString || values[2].typeId() != QMetaType::QString
            || !(values[3].isNull() || values[3].typeId() == QMetaType::LongLong)
            || !(values[4].isNull() || values[4].typeId() == QMetaType::QString))
            return std::nullopt;
        SchemaRow row;
        row.type = type;
        row.name = values[1].toString();
        const qint64 root = values[3].toLongLong();
        row.rootPage = root > 0 && root <= std::numeric_limits<quint32>::max() ? quint32(root) : 0;
        row.sql = values[4].toString();
        return row;
    };

    std::vector<quint32> leaves;
    const bool whole = walk(1, leaves);
    for (const quint32 leaf : leaves)
        for (const ReadRow &read : rowsOf(leaf))
            if (std::optional<SchemaRow> row = schemaRow(read.values)) {
                row->fromTree = true;
                rows.push_back(*row);
            }
    if (whole)
        return;
    // The schema's tree is broken (its first page, the file's header, is the page most often
    // overwritten): its other pages are the table pages whose every row is a schema row. Free
    // pages keep the schema rows they held before, of tables since dropped.
    QSet<quint32> scanned;
    for (qint64 n = 2; n <= m_pageCount; ++n) {
        if (m_claimed.contains(quint32(n)) || listedFree.contains(quint32(n)))
            continue;
        const std::optional<BtreePage> p = parse(quint32(n), Reached::Alone);
        if (!p || p->type != TableLeaf || p->cells.empty())
            continue;
        std::vector<SchemaRow> found;
        bool all = true;
        for (const ReadRow &read : rowsOf(quint32(n), &scanned)) {
            std::optional<SchemaRow> row = schemaRow(read.values);
            if (!row) {
                all = false;
                break;
            }
            found.push_back(*row);
        }
        if (!all || found.size() != p->cells.size())
            continue;
        m_claimed.insert(quint32(n));
        rows.insert(rows.end(), found.begin(), found.end());
    }
}

bool DatabaseFileReader::fits(const QVariantList &row, const Wanted &table) const
{
    if (row.isEmpty() || row.size() > table.columns.size())
        return false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QVariant &value = row[i];
        if (int(i) == table.rowidColumn) {
            // SQLite keeps the rowid in the tree, never in the row.
            if (!value.isNull())
                return false;
            continue;
        }
        if (value.isNull()) {
            if (i < table.notNull.size() && table.notNull[i])
                return false;
            continue;
        }
        const ColumnAffinity affinity
            = columnAffinityOf(i < table.types.size() ? table.types[i] : QString());
        const bool text = value.typeId() == QMetaType::QString;
        const bool number
            = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
        if (affinity == ColumnAffinity::Text && !text && value.typeId() != QMetaType::QByteArray)
            return false;
        // NUMERIC keeps text that does not read as a number (the dates): only INTEGER and REAL
        // columns tell numbers from text.
        if ((affinity == ColumnAffinity::Integer || affinity == ColumnAffinity::Real) && !number
            && value.typeId() != QMetaType::QByteArray)
            return false;
    }
    return true;
}

void DatabaseFileReader::locate(const std::vector<Wanted> &wanted)
{
    if (!m_layoutSettled) {
        const int pageSize = m_pageSize;
        const int reserved = m_reserved;
        settleLayout();
        if (m_pageSize != pageSize || m_reserved != reserved) {
            VLOG_W(QStringLiteral("the database's header says pages of %1 bytes with %2 "
                                  "reserved; they are read as %3 bytes with %4")
                       .arg(pageSize)
                       .arg(reserved)
                       .arg(m_pageSize)
                       .arg(m_reserved));
            settleExtent();
        }
    }
    m_claimed.clear();
    m_chainOwner.clear();
    m_missing.clear();
    m_tables.assign(wanted.size(), Table());
    m_leaves.assign(wanted.size(), {});
    std::vector<SchemaRow> schema;
    readSchema(schema, freelistPages({}));

    // One schema row per name: the tree's own, else the longest text (free pages may keep an
    // older one, before columns were added).
    QHash<QString, SchemaRow> byName;
    for (const SchemaRow &row : schema) {
        const QString key = row.name.toLower();
        const auto it = byName.constFind(key);
        if (it == byName.cend() || (row.fromTree && !it->fromTree)
            || (row.fromTree == it->fromTree && row.sql.size() > it->sql.size()))
            byName.insert(key, row);
    }

    QHash<QString, int> wantedIndex;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wantedIndex.insert(wanted[i].name.toLower(), int(i));
        m_tables[i].name = wanted[i].name;
        m_tables[i].columns = wanted[i].columns;
        m_tables[i].rowidColumn = wanted[i].rowidColumn;
    }

    // In the order of their first pages, so that damaged links shared by two trees always go
    // to the same one.
    std::vector<SchemaRow> ordered(byName.cbegin(), byName.cend());
    std::sort(ordered.begin(), ordered.end(),
        [](const SchemaRow &a, const SchemaRow &b) { return a.rootPage < b.rootPage; });

    // Where a wanted table the schema does not name begins (see below): a tree of another name
    // that begins there (its schema row's name damaged) is walked only after that table is
    // sought there, so a name changed by one flipped bit does not cost the table.
    QSet<quint32> hinted;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!byName.contains(wanted[i].name.toLower()) && wanted[i].rootHint > 0
            && wanted[i].rootHint <= std::numeric_limits<quint32>::max())
            hinted.insert(quint32(wanted[i].rootHint));
    std::vector<quint32> walkedLast;

    // Every tree the schema names is walked, the unwanted ones too: their pages must not pass
    // for pages cut off from a wanted table.
    for (const SchemaRow &row : ordered) {
        if (row.rootPage == 0 || (row.type != QLatin1String("table")))
            continue;
        if (hinted.contains(row.rootPage) && !wantedIndex.contains(row.name.toLower())) {
            walkedLast.push_back(row.rootPage);
            continue;
        }
        std::vector<quint32> leaves;
        int widestRow = 0;
        const bool whole = walk(row.rootPage, leaves, nullptr, &widestRow);
        const auto w = wantedIndex.constFind(row.name.toLower());
        if (w == wantedIndex.cend())
            continue;
        Table &table = m_tables[std::size_t(*w)];
        table.found = whole || !leaves.empty();
        table.complete = whole;
        m_leaves[std::size_t(*w)] = std::move(leaves);
        // The columns its schema text gives, when they are the ones this program makes (all of
        // them, or the first ones, as a file has before a migration adds the rest): a text that
        // names others is damaged, and read by it the values would go to the wrong columns.
        if (const std::optional<ParsedCreateTable> parsed = parseCreateTableText(row.sql)) {
            const QStringList &own = wanted[std::size_t(*w)].columns;
            const bool ours = parsed->columns.size() <= own.size()
                && std::equal(parsed->columns.cbegin(), parsed->columns.cend(), own.cbegin(),
                    [](const QString &a, const QString &b) {
                        return a.compare(b, Qt::CaseInsensitive) == 0;
                    });
            if (ours) {
                table.columns = own.mid(0, parsed->columns.size());
                table.rowidColumn = parsed->rowidColumn;
            } else {
                VLOG_W(QStringLiteral("the schema of %1 names other columns than this program "
                                      "makes; its rows are read by the program's own")
                           .arg(table.name));
            }
        }
        // A row with more values than the table has columns is no row of it: it is not given,
        // so the table is not read whole.
        if (widestRow > table.columns.size())
            table.complete = false;
    }
    for (const SchemaRow &row : ordered)
        if (row.rootPage != 0 && row.type == QLatin1String("index")) {
            // Index pages are never read as rows; claimed so they are not counted as lost.
            std::vector<quint32> stack { row.rootPage };
            for (int guard = 0; !stack.empty() && guard < 1000000; ++guard) {
                const quint32 n = stack.back();
                stack.pop_back();
                if (m_claimed.contains(n))
                    continue;
                const std::optional<BtreePage> p = parse(n, Reached::ThroughTree);
                if (!p || p->isTable())
                    continue;
                m_claimed.insert(n);
                if (p->type == IndexInterior) {
                    for (const int offset : p->cells)
                        stack.push_back(beU32(p->bytes + offset));
                    stack.push_back(p->rightChild);
                }
            }
        }

    // A wanted table the schema does not name (its row lost) is sought where this program
    // starts it, and taken only when every row there has its shape. Pages of a walk not taken
    // are let go only after the last: no later walk reads them again.
    std::vector<quint32> notTaken;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (m_tables[i].found || wanted[i].rootHint <= 0
            || wanted[i].rootHint > std::numeric_limits<quint32>::max())
            continue;
        std::vector<quint32> claimed;
        std::vector<quint32> leaves;
        const bool whole = walk(quint32(wanted[i].rootHint), leaves, &claimed);
        bool shaped = !leaves.empty();
        for (std::size_t l = 0; shaped && l < leaves.size(); ++l)
            for (const ReadRow &read : rowsOf(leaves[l]))
                if (!fits(read.values, wanted[i])) {
                    shaped = false;
                    break;
                }
        if (!shaped) {
            notTaken.insert(notTaken.end(), claimed.begin(), claimed.end());
            continue;
        }
        m_tables[i].found = true;
        m_tables[i].complete = whole;
        m_leaves[i] = std::move(leaves);
    }
    release(notTaken);
    for (const quint32 root : walkedLast) {
        std::vector<quint32> leaves;
        static_cast<void>(walk(root, leaves)); // claimed only: no table of this program's
    }
    // Free pages keep what they held before they were freed: old rows, never to be read as
    // current ones, so they are no pages cut off from a tree. Taken only now: a page both a
    // tree and the free list hold is live (SQLite would hand it out again, over its rows).
    for (const quint32 n : freelistPages(m_claimed))
        m_claimed.insert(n);

    std::vector<int> open;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!m_tables[i].complete)
            open.push_back(int(i));
    if (!open.empty())
        placeOrphans(wanted, open);

    m_unreadablePages = m_missing.size();
    for (qint64 n = 1; n <= m_pageCount; ++n)
        if (!m_claimed.contains(quint32(n)))
            ++m_unreadablePages;
}

void DatabaseFileReader::placeOrphans(const std::vector<Wanted> &wanted, std::vector<int> &open)
{
    // Table pages no tree reached: the leaves under a lost page of a table, or a table whose
    // root is lost. Each group hanging together goes to the one open table its rows fit.
    std::vector<quint32> orphans;
    QSet<quint32> children;
    for (qint64 n = 1; n <= m_pageCount; ++n) {
        if (m_claimed.contains(quint32(n)))
            continue;
        const std::optional<BtreePage> p = parse(quint32(n), Reached::Alone);
        if (!p || !p->isTable())
            continue;
        orphans.push_back(quint32(n));
        if (p->type == TableInterior) {
            for (const int offset : p->cells)
                children.insert(beU32(p->bytes + offset));
            children.insert(p->rightChild);
        }
    }
    // Pages of a group not placed are let go only after the last group: no later walk reads
    // them again.
    std::vector<quint32> notPlaced;
    for (const quint32 root : orphans) {
        if (children.contains(root) || m_claimed.contains(root))
            continue;
        std::vector<quint32> claimed;
        std::vector<quint32> leaves;
        static_cast<void>(walk(root, leaves, &claimed)); // a part of a table; never whole
        std::vector<QVariantList> sample;
        for (std::size_t l = 0; l < leaves.size() && int(sample.size()) < kShapeSampleRows; ++l)
            for (ReadRow &read : rowsOf(leaves[l]))
                sample.push_back(std::move(read.values));
        if (sample.empty())
            continue; // nothing on them to lose; left claimed
        int fitting = -1;
        int fitCount = 0;
        for (const int i : open) {
            const Wanted &table = wanted[std::size_t(i)];
            // Rows written under the table's present columns have them all: a row read from a
            // page cut off from its tree is taken only then, so a shorter row of another table
            // never passes for one of this.
            const qsizetype columns = m_tables[std::size_t(i)].columns.size();
            const bool all = std::all_of(sample.begin(), sample.end(),
                [&](const QVariantList &r) { return r.size() == columns && fits(r, table); });
            if (all) {
                fitting = i;
                ++fitCount;
            }
        }
        if (fitCount != 1) {
            // Not placed: counted as unreadable.
            notPlaced.insert(notPlaced.end(), claimed.begin(), claimed.end());
            continue;
        }
        Table &table = m_tables[std::size_t(fitting)];
        table.found = true;
        std::vector<quint32> &into = m_leaves[std::size_t(fitting)];
        into.insert(into.end(), leaves.begin(), leaves.end());
    }
    release(notPlaced);
}

void DatabaseFileReader::forEachRow(std::size_t index,
    const std::function<void(qint64 rowid, const QVariantList &values, int mendedTexts)> &visit)
    const
{
    if (index >= m_leaves.size())
        return;
    const Table &table = m_tables[index];
    QSet<qint64> seen;
    for (const quint32 leaf : m_leaves[index]) {
        for (auto &[rowid, values, mended] : rowsOf(leaf)) {
            if (values.size() > table.columns.size() || seen.contains(rowid))
                continue;
            seen.insert(rowid);
            if (table.rowidColumn >= 0 && table.rowidColumn < values.size())
                values[table.rowidColumn] = rowid;
            visit(rowid, values, mended);
        }
    }
}

} // namespace velmora
