/*
 * Walks the schema table's b-tree from page 1 and counts its leaf cells and their payload sizes.
 * Each page comes from the write-ahead log's committed frames when one exists, and otherwise
 * through readFile. A depth-first stack with a set of visited pages drives the walk. Any page that
 * breaks the format makes the whole count nothing, and crossing a limit returns the count so far.
 */
#include "Core/Database/SchemaFootprint.h"

#include "Core/Database/SqliteFormat.h"
#include "Core/Database/WriteAheadLog.h"

#include <QFile>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace velmora {

namespace {

constexpr char kDatabaseMagic[] = "SQLite format 3";
constexpr int kHeaderSize = 100;
constexpr quint8 kTableInterior = 0x05;
constexpr quint8 kTableLeaf = 0x0d;

quint32 u32At(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 u16At(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

} // namespace

std::optional<SchemaFootprint> SchemaFootprint::count(
    const ReadFile &readFile, const QString &walPath, qint64 mostRows, qint64 mostBytes)
{
    const QByteArray header = readFile(0, kHeaderSize);
    if (header.isEmpty())
        return SchemaFootprint {}; // a new file: SQLite makes its first page
    // The magic is compared together with its terminating NUL, 16 bytes, as the header stores it.
    if (header.size() < kHeaderSize
        || std::memcmp(header.constData(), kDatabaseMagic, sizeof kDatabaseMagic) != 0)
        return std::nullopt;
    int pageSize = u16At(header, 16);
    // The stored size has two bytes, so 65536 is written as 1; the bytes 0x10 0x00 read as 4096.
    if (pageSize == 1)
        pageSize = 65536;
    if (!SqliteFormat::isValidPageSize(pageSize))
        return std::nullopt;
    // Byte 20 is the space reserved at the end of each page; the rest is where cells may lie.
    const int usable = pageSize - quint8(header.at(20));
    if (usable < 480)
        return std::nullopt;

    // The log's committed pages stand in for the file's, as SQLite reads them; a log of pages of
    // another size is another file's, and unused.
    QFile logFile(walPath);
    const uchar *logBytes = nullptr;
    if (!walPath.isEmpty() && logFile.open(QIODevice::ReadOnly) && logFile.size() > 0)
        logBytes = logFile.map(0, logFile.size());
    WriteAheadLog log = WriteAheadLog::recover(logBytes, logBytes ? logFile.size() : 0);
    // Dropping the frames leaves every page to readFile.
    if (log.pageSize != pageSize)
        log.frames.clear();
    const auto page = [&](quint32 number) -> QByteArray {
        if (const auto it = log.frames.constFind(number); it != log.frames.cend())
            return QByteArray(reinterpret_cast<const char *>(logBytes + *it), pageSize);
        // Page numbers start at 1, so page 3 of 4096-byte pages starts at offset 8192.
        return readFile(qint64(number - 1) * pageSize, pageSize);
    };

    SchemaFootprint footprint;
    std::vector<quint32> toRead { 1 };
    QSet<quint32> read;
    while (!toRead.empty()) {
        // Checked before each page, so a footprint returned here already exceeds a limit.
        if (footprint.rows > mostRows || footprint.bytes > mostBytes
            || footprint.pages > 2 * mostRows)
            return footprint;
        const quint32 number = toRead.back();
        toRead.pop_back();
        // A page met twice: its tree loops, which SQLite finds for itself.
        if (number == 0 || read.contains(number))
            return std::nullopt;
        read.insert(number);
        footprint.pages += 1;
        const QByteArray bytes = page(number);
        if (bytes.size() != pageSize)
            return std::nullopt;
        // Page 1 begins with the 100-byte file header, and its b-tree header follows it.
        const int at = number == 1 ? kHeaderSize : 0;
        const quint8 type = quint8(bytes.at(at));
        if (type != kTableInterior && type != kTableLeaf)
            return std::nullopt;
        const int cells = u16At(bytes, at + 3);
        // The cell pointer array follows the page header: 8 bytes on a leaf, 12 on an interior
        // page, whose extra 4 bytes at offset 8 hold the right-most child.
        const int pointers = at + (type == kTableLeaf ? 8 : 12);
        if (pointers + 2 * cells > usable)
            return std::nullopt;
        if (type == kTableInterior)
            toRead.push_back(u32At(bytes, at + 8));
        for (int i = 0; i < cells; ++i) {
            const int cell = u16At(bytes, pointers + 2 * i);
            if (cell < pointers || cell + 4 > usable)
                return std::nullopt;
            if (type == kTableInterior) {
                toRead.push_back(u32At(bytes, cell));
                continue;
            }
            const auto *page = reinterpret_cast<const uchar *>(bytes.constData());
            const uchar *next = page + cell;
            const std::optional<quint64> payload = SqliteFormat::varint(next, page + usable);
            if (!payload)
                return std::nullopt;
            footprint.rows += 1;
            // Each payload counts for at most mostBytes + 1, so one huge claimed size still
            // crosses the limit without growing the sum further.
            footprint.bytes += qint64(std::min<quint64>(*payload, quint64(mostBytes) + 1));
        }
    }
    return footprint;
}

} // namespace velmora
