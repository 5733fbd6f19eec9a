#pragma once

#include "Core/Utils/Result.h"

#include <QByteArrayView>

#include <memory>

class QIODevice;

namespace velmora {

// Inflates gzip or zlib data chunk by chunk into a device, so that a change document of a few
// hundred megabytes goes from the socket to its file without ever being held whole in memory.
//
// Feed every chunk to write() as it arrives, then call finish(): only finish() tells whether the
// stream was complete. After the first error every further call returns that error again and
// nothing more is written. Concatenated gzip members are inflated one after the other, as gunzip
// does. Not thread-safe: one instance belongs to one thread. The sink is not owned and must
// outlive the inflater; it must be open for writing.
class GzipInflater
{
public:
    // maxOutputBytes < 0: no cap.
    explicit GzipInflater(QIODevice *sink, qint64 maxOutputBytes = -1);
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // Inflates one chunk and writes the output to the sink. Fails on damaged data or output
    // past the cap (Error::Kind::Parse), or a failed device write (Error::Kind::File).
    [[nodiscard]] Result<void> write(QByteArrayView chunk);

    // Succeeds when at least one complete stream was read and nothing is left half done.
    [[nodiscard]] Result<void> finish();

    // Inflated bytes written to the sink so far.
    [[nodiscard]] qint64 bytesWritten() const;

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

} // namespace velmora
