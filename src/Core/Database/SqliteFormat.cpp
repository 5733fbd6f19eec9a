/*
 * Checks page sizes and decodes SQLite's big-endian varints: up to eight bytes carrying seven bits
 * each, a set high bit meaning more follow, then a ninth byte carrying all eight.
 */
#include "Core/Database/SqliteFormat.h"

namespace velmora {

bool SqliteFormat::isValidPageSize(qint64 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

std::optional<quint64> SqliteFormat::varint(const uchar *&p, const uchar *end)
{
    quint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p >= end)
            return std::nullopt;
        const uchar c = *p++;
        if (i == 8)
            return (value << 8) | c;
        value = (value << 7) | (c & 0x7f);
        if (!(c & 0x80))
            return value;
    }
    return value;
}

} // namespace velmora
