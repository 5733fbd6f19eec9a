/*
 * Gzip-compresses a byte view and inflates one, and recognises gzip data by its first two bytes.
 * compress() drives a zlib deflate stream owned by DeflateStream, which ends the stream on every
 * return path. It hands zlib the input in pieces that fit its 32-bit counters and grows the output
 * 64 KiB at a time until zlib reports the stream's end. inflate() writes into a QBuffer over a
 * byte array through a GzipInflater, so the one-shot and streaming paths share the same inflation
 * and size cap.
 */
#include "Core/Network/Gzip.h"

#include "Core/Network/GzipInflater.h"

#include <QBuffer>

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace velmora {

namespace {

// windowBits 15 + 16 makes deflate write the gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;
constexpr qsizetype kDeflateChunk = 64 * 1024;

class DeflateStream
{
public:
    DeflateStream()
    {
        // m_ok records whether init succeeded, because deflateEnd may only run on a stream that
        // deflateInit2 set up.
        m_ok = deflateInit2(&m_z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY)
            == Z_OK;
    }
    ~DeflateStream()
    {
        if (m_ok)
            deflateEnd(&m_z);
    }
    DeflateStream(const DeflateStream &) = delete;
    DeflateStream &operator=(const DeflateStream &) = delete;

    bool ok() const { return m_ok; }
    z_stream &z() { return m_z; }

private:
    z_stream m_z {};
    bool m_ok = false;
};

} // namespace

Result<QByteArray> Gzip::compress(QByteArrayView data)
{
    DeflateStream stream;
    if (!stream.ok())
        return Error::invalid(QStringLiteral("deflateInit2 failed"));
    z_stream &z = stream.z();

    QByteArray out;
    // Reserving deflateBound's worst case means the chunk-by-chunk resizes below usually stay
    // inside one allocation.
    out.reserve(qsizetype(deflateBound(&z, uLong(data.size()))));
    auto next = reinterpret_cast<const unsigned char *>(data.data());
    qsizetype notFed = data.size();
    int ret = Z_OK;
    do {
        // avail_in is a uInt, so input longer than UINT_MAX bytes is handed over in pieces, and
        // the next piece only once zlib has consumed the last.
        if (z.avail_in == 0 && notFed > 0) {
            const auto piece = uInt(std::min<qsizetype>(notFed, UINT_MAX));
            z.next_in = const_cast<unsigned char *>(next);
            z.avail_in = piece;
            next += piece;
            notFed -= piece;
        }
        const qsizetype before = out.size();
        out.resize(before + kDeflateChunk);
        z.next_out = reinterpret_cast<unsigned char *>(out.data() + before);
        z.avail_out = uInt(kDeflateChunk);
        // Z_FINISH is passed only once the last piece is handed over. Empty input has notFed 0, so
        // the first call already finishes and writes just the gzip header and trailer.
        ret = deflate(&z, notFed == 0 ? Z_FINISH : Z_NO_FLUSH);
        // Trims the chunk to what zlib wrote: a 64 KiB chunk with 65000 bytes left free keeps 536.
        out.resize(before + kDeflateChunk - qsizetype(z.avail_out));
        if (ret == Z_STREAM_ERROR)
            return Error::invalid(QStringLiteral("deflate failed"));
    } while (ret != Z_STREAM_END);
    return out;
}

Result<QByteArray> Gzip::inflate(QByteArrayView data, qint64 maxInflatedSize)
{
    QByteArray out;
    QBuffer buffer(&out);
    // Opening a QBuffer over a byte array for writing cannot fail.
    buffer.open(QIODevice::WriteOnly);
    GzipInflater inflater(&buffer, maxInflatedSize);
    if (auto r = inflater.write(data); !r)
        return r.error();
    // finish() reports what write() accepted without complaint: empty input, or a stream cut off
    // mid-member.
    if (auto r = inflater.finish(); !r)
        return r.error();
    buffer.close();
    return out;
}

bool Gzip::isGzip(QByteArrayView data)
{
    return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
}

} // namespace velmora
