/*
 * Inflates gzip or zlib data in pieces and writes the output to a device. write() splits each
 * chunk into uInt-sized pieces for Stream::feed(), which runs inflate into one reused 64 KiB
 * buffer. Each buffer's worth goes through deliver(), which enforces the cap and writes it to the
 * sink. The first error is stored in Stream::failure and returned by every later call. finish()
 * then decides from the member flags whether the data ended cleanly.
 */
#include "Core/Network/GzipInflater.h"

#include <QIODevice>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include <zlib.h>

namespace velmora {

namespace {

// windowBits 15 + 32: zlib detects gzip or zlib framing from the header by itself.
constexpr int kAutoDetectWindowBits = 15 + 32;
constexpr size_t kInflateChunk = 64 * 1024;

} // namespace

// The z_stream and everything the inflation of one stream needs; inflateEnd runs in the
// destructor so no path can leak zlib's window.
struct GzipInflater::Stream
{
    z_stream z {};
    bool initialised = false;
    QIODevice *sink = nullptr;
    qint64 maxOutput = -1;
    // Bytes already delivered to the sink, checked against maxOutput before each write.
    qint64 written = 0;
    bool memberOpen = false; // bytes of the current gzip member have been fed
    bool completedMember = false; // at least one member reached its end
    std::optional<Error> failure;
    std::vector<unsigned char> out = std::vector<unsigned char>(kInflateChunk);

    Stream(QIODevice *device, qint64 cap)
        : sink(device)
        , maxOutput(cap)
    {
        initialised = inflateInit2(&z, kAutoDetectWindowBits) == Z_OK;
        if (!initialised)
            failure = Error::parse(QStringLiteral("inflateInit2 failed"));
    }
    ~Stream()
    {
        if (initialised)
            inflateEnd(&z);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    Result<void> fail(QString detail) { return fail(Error::parse(std::move(detail))); }
    Result<void> fail(Error error)
    {
        failure = std::move(error);
        // Keeping the error makes every later write() and finish() return it without touching zlib
        // again.
        return *failure;
    }

    Result<void> deliver(size_t produced)
    {
        if (produced == 0)
            return {};
        // The cap is checked before writing, so nothing past it reaches the sink: with cap 100,
        // written 90 and produced 20, the call fails and the sink keeps its 90 bytes.
        if (maxOutput >= 0 && written + qint64(produced) > maxOutput)
            return fail(QStringLiteral("inflated data exceeds %1 bytes").arg(maxOutput));
        if (!sink
            || sink->write(reinterpret_cast<const char *>(out.data()), qint64(produced))
                != qint64(produced))
            return fail(
                Error::file(QStringLiteral("writing inflated data failed: %1")
                                .arg(sink ? sink->errorString() : QStringLiteral("no device"))));
        written += qint64(produced);
        return {};
    }

    Result<void> feed(const unsigned char *data, uInt size)
    {
        z.next_in = const_cast<unsigned char *>(data);
        z.avail_in = size;
        bool outputFull = false;
        // outputFull keeps the loop going after the input is consumed, because a full buffer means
        // zlib may still hold output for the bytes already taken.
        while (z.avail_in > 0 || outputFull) {
            // Bytes that arrive after a member's end are read as the start of another member,
            // which needs a reset of the stream first.
            if (!memberOpen && completedMember) {
                // A further gzip member follows the one that ended: gunzip reads them as one.
                if (inflateReset(&z) != Z_OK)
                    return fail(QStringLiteral("inflateReset failed"));
            }
            memberOpen = true;
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            const int ret = ::inflate(&z, Z_NO_FLUSH);
            const size_t produced = out.size() - z.avail_out;
            outputFull = z.avail_out == 0;
            if (auto r = deliver(produced); !r)
                return r;
            if (ret == Z_STREAM_END) {
                memberOpen = false;
                completedMember = true;
                // The member is done, so its output is complete; the loop goes on only if input is
                // left.
                outputFull = false;
                continue;
            }
            // With no input left, this result means zlib needs the next chunk. It is not an error,
            // so feed() returns success and waits for the next write().
            if (ret == Z_BUF_ERROR && z.avail_in == 0)
                break; // needs more input
            if (ret != Z_OK)
                return fail(QStringLiteral("damaged compressed data: %1")
                                .arg(QString::fromLatin1(z.msg ? z.msg : "unknown")));
        }
        return {};
    }
};

GzipInflater::GzipInflater(QIODevice *sink, qint64 maxOutputBytes)
    : m_stream(std::make_unique<Stream>(sink, maxOutputBytes))
{ }

GzipInflater::~GzipInflater() = default;

Result<void> GzipInflater::write(QByteArrayView chunk)
{
    Stream &s = *m_stream;
    if (s.failure)
        return *s.failure;
    auto data = reinterpret_cast<const unsigned char *>(chunk.data());
    qsizetype left = chunk.size();
    while (left > 0) {
        const auto piece = uInt(std::min<qsizetype>(left, UINT_MAX));
        if (auto r = s.feed(data, piece); !r)
            return r;
        data += piece;
        left -= piece;
    }
    return {};
}

Result<void> GzipInflater::finish()
{
    Stream &s = *m_stream;
    if (s.failure)
        return *s.failure;
    // memberOpen is still set when bytes were fed after the last member end but that member never
    // finished.
    if (s.memberOpen)
        return s.fail(QStringLiteral("compressed data is truncated"));
    // Reached when no bytes were ever fed, or none of them completed a member.
    if (!s.completedMember)
        return s.fail(QStringLiteral("no compressed data"));
    return {};
}

qint64 GzipInflater::bytesWritten() const
{
    return m_stream->written;
}

} // namespace velmora
