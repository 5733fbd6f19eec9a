#pragma once

#include <QtGlobal>

#include <optional>

namespace velmora {

// The pieces of SQLite's file format that every reader of raw pages (the salvage's reader, the
// start's count of the schema, the write-ahead log's recovery) reads the same way. The bytes are
// outside input: nothing is read past the end given.
//
// Stateless. Any thread.
struct SqliteFormat
{
    // A page size SQLite writes: a power of two from 512 to 65536 bytes.
    static bool isValidPageSize(qint64 size);
    // The varint at `p`, not reading at or past `end`; `p` moves past it. None when it runs
    // into `end`.
    static std::optional<quint64> varint(const uchar *&p, const uchar *end);
};

} // namespace velmora
