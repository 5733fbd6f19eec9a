#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QByteArrayView>

namespace velmora {

// One-shot gzip for request bodies and small replies.
//
// The sync server expects RFC 1952 gzip (magic 1f 8b), not the zlib framing that qCompress
// writes, so everything here goes through zlib directly. Stateless; every function may be called
// from any thread. Large replies are inflated as they arrive with GzipInflater instead.
class Gzip
{
public:
    // The cap of inflate() when the caller names none: far above any in-memory reply of the
    // protocol, low enough that a hostile reply can't exhaust memory.
    static constexpr qint64 kDefaultMaxInflatedSize = 64 * 1024 * 1024;

    // gzip at the best compression level (9). Fails only when zlib does (out of memory).
    [[nodiscard]] static Result<QByteArray> compress(QByteArrayView data);

    // Inflates gzip or zlib data (detected from the header), including several concatenated
    // gzip members as gunzip reads them. Fails on damaged or truncated data, and when the
    // output would exceed maxInflatedSize bytes (an Error of kind Parse in every case).
    [[nodiscard]] static Result<QByteArray> inflate(
        QByteArrayView data, qint64 maxInflatedSize = kDefaultMaxInflatedSize);

    // True when the data starts with the gzip magic bytes 1f 8b.
    [[nodiscard]] static bool isGzip(QByteArrayView data);
};

} // namespace velmora
