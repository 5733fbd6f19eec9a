/*
 * Rebuilds a plain FLAC file from an Ogg FLAC stream without decoding anything. readPackets walks
 * the Ogg pages, keeps only pages carrying the first serial number seen, and rejoins packets that
 * are split across segments and pages. toNativeFlac then checks the first packet's FLAC mapping
 * header, takes STREAMINFO plus the metadata packets before the first frame as blocks and the rest
 * as frames, and writes "fLaC", the blocks with the last-block flag on the final one only, then
 * the frames.
 */
#include "Platform/Voice/OggFlac.h"

#include <QList>

namespace velmora {

namespace {

constexpr int kPageHeaderSize = 27;
constexpr char kStreamInfoType = 0;
constexpr unsigned char kLastBlockFlag = 0x80;

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// The packets of the first logical stream, in order. Packets continued across pages are joined.
bool readPackets(const QByteArray &ogg, QList<QByteArray> &packets, QString *error)
{
    qsizetype at = 0;
    bool haveSerial = false;
    quint32 serial = 0;
    QByteArray open; // the packet still being assembled
    while (at < ogg.size()) {
        if (ogg.size() - at < kPageHeaderSize || ogg.mid(at, 4) != QByteArrayLiteral("OggS"))
            return fail(error, QStringLiteral("broken Ogg page at byte %1").arg(at));
        const auto *page = reinterpret_cast<const unsigned char *>(ogg.constData() + at);
        // Bytes 14 to 17 of the page header hold the stream's serial number, least significant
        // byte first.
        const quint32 pageSerial = quint32(page[14]) | quint32(page[15]) << 8
            | quint32(page[16]) << 16 | quint32(page[17]) << 24;
        // Byte 26 counts the lacing values that follow the 27-byte header; the body length is
        // their sum.
        const int segments = page[26];
        if (ogg.size() - at < kPageHeaderSize + segments)
            return fail(error, QStringLiteral("truncated Ogg page at byte %1").arg(at));
        qsizetype body = at + kPageHeaderSize + segments;
        qsizetype bodySize = 0;
        for (int s = 0; s < segments; ++s)
            bodySize += page[kPageHeaderSize + s];
        if (ogg.size() - body < bodySize)
            return fail(error, QStringLiteral("truncated Ogg page at byte %1").arg(at));
        if (!haveSerial) {
            serial = pageSerial;
            haveSerial = true;
        }
        if (pageSerial == serial) {
            qsizetype cursor = body;
            // Example: lacing values 255, 255, 10 make one packet of 520 bytes; a page ending on a
            // 255 leaves its packet open for the next page.
            for (int s = 0; s < segments; ++s) {
                const int length = page[kPageHeaderSize + s];
                open.append(ogg.constData() + cursor, length);
                cursor += length;
                // A segment shorter than 255 bytes ends its packet.
                if (length < 255) {
                    packets.append(open);
                    open.clear();
                }
            }
        }
        // Pages of other streams are skipped whole by stepping past their body.
        at = body + bodySize;
    }
    // A packet still open at the end, because its last segment was 255 long, is kept rather than
    // dropped.
    if (!open.isEmpty())
        packets.append(open);
    return true;
}

std::optional<QByteArray> refuse(QString *error, const QString &why)
{
    fail(error, why);
    return std::nullopt;
}

} // namespace

bool OggFlac::isNativeFlac(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("fLaC"));
}

bool OggFlac::isOgg(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("OggS"));
}

std::optional<QByteArray> OggFlac::toNativeFlac(const QByteArray &ogg, QString *error)
{
    QList<QByteArray> packets;
    if (!readPackets(ogg, packets, error))
        return std::nullopt;
    // The first packet: 0x7F "FLAC", version (2 bytes), header count (2 bytes), "fLaC", then
    // the STREAMINFO block with its 4-byte header.
    const QByteArray kMapping = QByteArrayLiteral("\x7f" "FLAC");
    if (packets.isEmpty() || !packets.first().startsWith(kMapping))
        return refuse(error, QStringLiteral("not an Ogg FLAC stream"));
    const QByteArray &first = packets.first();
    // Offsets: 5 mapping bytes plus 4 version and count bytes put "fLaC" at 9 to 12, so the
    // STREAMINFO block header starts at 13 and needs 17 bytes in all. The low 7 bits of byte 13
    // are the block type.
    if (first.size() < 13 + 4 || first.mid(9, 4) != QByteArrayLiteral("fLaC")
        || (first.at(13) & 0x7F) != kStreamInfoType)
        return refuse(error, QStringLiteral("no STREAMINFO in the first packet"));

    QList<QByteArray> blocks { first.mid(13) };
    QList<QByteArray> frames;
    for (qsizetype i = 1; i < packets.size(); ++i) {
        const QByteArray &packet = packets.at(i);
        if (packet.isEmpty())
            continue;
        // Frames start with the sync code 0xFFF8/0xFFF9; a metadata block's type is never 127,
        // so its first byte is never 0xFF.
        if (static_cast<unsigned char>(packet.at(0)) == 0xFF)
            frames.append(packet);
        else if (frames.isEmpty())
            blocks.append(packet);
    }
    if (frames.isEmpty())
        return refuse(error, QStringLiteral("the stream holds no audio frame"));

    QByteArray out = QByteArrayLiteral("fLaC");
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QByteArray block = blocks.at(i);
        // Each block's flag is set from its place in the output: three blocks get clear, clear,
        // set.
        unsigned char head = static_cast<unsigned char>(block.at(0)) & ~kLastBlockFlag;
        if (i == blocks.size() - 1)
            head |= kLastBlockFlag;
        block[0] = char(head);
        out.append(block);
    }
    for (const QByteArray &frame : frames)
        out.append(frame);
    return out;
}

} // namespace velmora
