#include "Core/Database/SchemaFootprint.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace velmora {

namespace {

constexpr char kDatabaseMagic[] = "SQLite format 3";
constexpr int kHeaderSize = 100;
constexpr quint32 kLogMagicLittle = 0x377f0682;
constexpr quint32 kLogMagicBig = 0x377f0683;
constexpr int kLogHeaderSize = 32;
constexpr int kFrameHeaderSize = 24;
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

// The log's checksum over `size` bytes (a multiple of 8) at `bytes`, continuing from `s`.
void logChecksum(const char *bytes, qsizetype size, bool bigEndian, quint32 s[2])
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

// The committed frames of the log at `path`, the newest for each page, as SQLite recovers them
// when it opens the log: frames up to the last that ends a transaction, each carrying the log's
// salts and a checksum that follows on from the one before. None when the log holds no frame of
// pages of `pageSize` bytes.
QHash<quint32, qint64> committedFrames(QFile &log, int pageSize)
{
    QHash<quint32, qint64> committed;
    const QByteArray header = log.read(kLogHeaderSize);
    if (header.size() < kLogHeaderSize)
        return committed;
    const quint32 magic = u32At(header, 0);
    if (magic != kLogMagicLittle && magic != kLogMagicBig)
        return committed;
    const bool bigEndian = magic == kLogMagicBig;
    const quint32 logPageSize = u32At(header, 8);
    if (logPageSize != quint32(pageSize) && !(logPageSize == 1 && pageSize == 65536))
        return committed;
    quint32 sum[2] = { 0, 0 };
    logChecksum(header.constData(), 24, bigEndian, sum);
    if (sum[0] != u32At(header, 24) || sum[1] != u32At(header, 28))
        return committed;
    QHash<quint32, qint64> pending;
    for (qint64 at = kLogHeaderSize;; at += kFrameHeaderSize + pageSize) {
        const QByteArray frame = log.read(kFrameHeaderSize + pageSize);
        if (frame.size() < kFrameHeaderSize + pageSize)
            break;
        const quint32 number = u32At(frame, 0);
        if (number == 0 || u32At(frame, 8) != u32At(header, 16)
            || u32At(frame, 12) != u32At(header, 20))
            break;
        logChecksum(frame.constData(), 8, bigEndian, sum);
        logChecksum(frame.constData() + kFrameHeaderSize, pageSize, bigEndian, sum);
        if (sum[0] != u32At(frame, 16) || sum[1] != u32At(frame, 20))
            break;
        pending.insert(number, at + kFrameHeaderSize);
        if (u32At(frame, 4) != 0) {
            committed.insert(pending);
            pending.clear();
        }
    }
    return committed;
}

// A varint of SQLite's at `at` of `bytes`, read no further than `end`.
std::optional<quint64> varintAt(const QByteArray &bytes, int &at, int end)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return std::nullopt;
        const quint8 c = quint8(bytes.at(at++));
        if (i == 8)
            return (value << 8) | c;
        value = (value << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return value;
    }
    return value;
}

} // namespace

std::optional<SchemaFootprint> SchemaFootprint::count(
    const ReadFile &readFile, const QString &walPath, qint64 mostRows, qint64 mostBytes)
{
    const QByteArray header = readFile(0, kHeaderSize);
    if (header.isEmpty())
        return SchemaFootprint {}; // a new file: SQLite makes its first page
    if (header.size() < kHeaderSize
        || std::memcmp(header.constData(), kDatabaseMagic, sizeof kDatabaseMagic) != 0)
        return std::nullopt;
    int pageSize = u16At(header, 16);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return std::nullopt;
    const int usable = pageSize - quint8(header.at(20));
    if (usable < 480)
        return std::nullopt;

    QFile log(walPath);
    QHash<quint32, qint64> frames;
    if (!walPath.isEmpty() && log.open(QIODevice::ReadOnly))
        frames = committedFrames(log, pageSize);
    const auto page = [&](quint32 number) -> QByteArray {
        if (const auto it = frames.constFind(number); it != frames.cend())
            return log.seek(*it) ? log.read(pageSize) : QByteArray();
        return readFile(qint64(number - 1) * pageSize, pageSize);
    };

    SchemaFootprint footprint;
    std::vector<quint32> toRead { 1 };
    QSet<quint32> read;
    while (!toRead.empty()) {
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
        const int at = number == 1 ? kHeaderSize : 0;
        const quint8 type = quint8(bytes.at(at));
        if (type != kTableInterior && type != kTableLeaf)
            return std::nullopt;
        const int cells = u16At(bytes, at + 3);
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
            int next = cell;
            const std::optional<quint64> payload = varintAt(bytes, next, usable);
            if (!payload)
                return std::nullopt;
            footprint.rows += 1;
            footprint.bytes += qint64(std::min<quint64>(*payload, quint64(mostBytes) + 1));
        }
    }
    return footprint;
}

} // namespace velmora
