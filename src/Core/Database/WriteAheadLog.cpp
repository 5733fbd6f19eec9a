/*
 * Reads the bytes of an SQLite write-ahead log. It checks the header's magic number, page size and
 * checksum, then walks the frames in order, carrying one running checksum from each frame into the
 * next. It stops at the first frame that fails. The result maps each page number to the offset of
 * its newest committed image and takes the page count from the last commit.
 */
#include "Core/Database/WriteAheadLog.h"

#include "Core/Database/SqliteFormat.h"

#include <QtEndian>

namespace velmora {

namespace {

// The two magic numbers differ only in the low bit, which picks the byte order of the checksum
// words; the header fields themselves are read big-endian.
constexpr quint32 kLogMagicLittle = 0x377f0682;
constexpr quint32 kLogMagicBig = 0x377f0683;
constexpr qint64 kLogHeaderSize = 32;
constexpr qint64 kLogFrameHeaderSize = 24;

quint32 logU32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// The log's checksum over `size` bytes (a multiple of 8) at `bytes`, continuing from `s`.
void logChecksumInto(const uchar *bytes, qint64 size, bool bigEndian, quint32 s[2])
{
    // Each 8-byte pair updates the sums as s0 += x0 + s1, then s1 += x1 + s0; trailing bytes short
    // of 8 are ignored.
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(bytes + i)
                                     : qFromLittleEndian<quint32>(bytes + i);
        const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(bytes + i + 4)
                                     : qFromLittleEndian<quint32>(bytes + i + 4);
        s[0] += x0 + s[1];
        s[1] += x1 + s[0];
    }
}

} // namespace

WriteAheadLog WriteAheadLog::recover(const uchar *bytes, qint64 size)
{
    WriteAheadLog log;
    if (!bytes || size < kLogHeaderSize)
        return log;
    const quint32 magic = logU32(bytes);
    if (magic != kLogMagicLittle && magic != kLogMagicBig)
        return log;
    const bool bigEndian = magic == kLogMagicBig;
    qint64 pageSize = logU32(bytes + 8);
    // A stored 1 stands for 65536.
    if (pageSize == 1)
        pageSize = 65536;
    if (!SqliteFormat::isValidPageSize(pageSize))
        return log;
    quint32 sum[2] = { 0, 0 };
    // The header's sums also seed the first frame's checksum.
    logChecksumInto(bytes, 24, bigEndian, sum);
    if (sum[0] != logU32(bytes + 24) || sum[1] != logU32(bytes + 28))
        return log;
    log.pageSize = int(pageSize);
    const quint32 salt1 = logU32(bytes + 16);
    const quint32 salt2 = logU32(bytes + 20);
    QHash<quint32, qint64> pending;
    for (qint64 at = kLogHeaderSize; at + kLogFrameHeaderSize + pageSize <= size;
         at += kLogFrameHeaderSize + pageSize) {
        const uchar *frame = bytes + at;
        const quint32 number = logU32(frame);
        // A page number of zero or other salts mark a frame that is not part of this log, so it
        // ends the walk.
        if (number == 0 || logU32(frame + 8) != salt1 || logU32(frame + 12) != salt2)
            break;
        logChecksumInto(frame, 8, bigEndian, sum);
        logChecksumInto(frame + kLogFrameHeaderSize, pageSize, bigEndian, sum);
        if (sum[0] != logU32(frame + 16) || sum[1] != logU32(frame + 20))
            break;
        // A later frame of the same page replaces the earlier offset, so the newest copy wins.
        pending.insert(number, at + kLogFrameHeaderSize);
        // Only a commit frame moves the pending frames into the result, with its value as the page
        // count; frames after the last commit are dropped.
        if (const quint32 commit = logU32(frame + 4); commit != 0) {
            log.frames.insert(pending);
            pending.clear();
            log.pageCount = commit;
        }
    }
    return log;
}

} // namespace velmora
