#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace velmora::test {

// SQLite's variable-length integers, as the file's cells and record headers write them: seven
// bits a byte, high bit set on all but the last, the ninth byte (when there is one) whole.

// The integer at `at` in `bytes`, `at` moved past it; none when `bytes` ends inside it.
inline std::optional<qint64> varint(const QByteArray &bytes, int &at)
{
    qint64 value = 0;
    for (int i = 0; i < 9 && at < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes.at(at++));
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (byte < 0x80)
            return value;
    }
    return std::nullopt;
}

// `v` written as SQLite writes it.
inline QByteArray varintBytes(quint64 v)
{
    if (v >> 56) {
        QByteArray out(9, '\0');
        out[8] = char(v & 0xff);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7)
            out[i] = char((v & 0x7f) | 0x80);
        return out;
    }
    QByteArray out;
    do {
        out.prepend(char(v & 0x7f));
        v >>= 7;
    } while (v);
    for (qsizetype i = 0; i + 1 < out.size(); ++i)
        out[i] = char(out[i] | 0x80);
    return out;
}

} // namespace velmora::test
