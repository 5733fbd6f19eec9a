/*
 * Serialises rows into a tagged byte stream and hashes it with BLAKE2b-256. The stream holds the
 * row count, the first row's column names, then for each row its value count and, for each value,
 * a one-letter type tag followed by fixed-size or length-prefixed bytes. Numbers and UTF-16 text
 * are written in the machine's own byte order.
 */
#include "Core/Database/RowsDigest.h"

#include <QCryptographicHash>

namespace velmora {

QByteArray digestOf(const Rows &rows)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray bytes;
    const auto addNumber = [&bytes](qint64 n) { bytes.append(reinterpret_cast<const char *>(&n), sizeof n); };
    // Every length is written before its data, so the values "ab","c" and "a","bc" give different
    // streams.
    addNumber(qint64(rows.size()));
    if (!rows.empty())
        for (const QString &column : rows.front().columns()) {
            addNumber(column.size());
            bytes.append(reinterpret_cast<const char *>(column.constData()), column.size() * 2);
        }
    for (const Row &row : rows) {
        addNumber(row.size());
        for (const QVariant &value : row.values()) {
            if (!value.isValid()) {
                bytes.append('n');
                continue;
            }
            switch (value.typeId()) {
            case QMetaType::LongLong:
                bytes.append('i');
                addNumber(value.toLongLong());
                break;
            case QMetaType::Double: {
                bytes.append('r');
                const double d = value.toDouble();
                bytes.append(reinterpret_cast<const char *>(&d), sizeof d);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray blob = value.toByteArray();
                bytes.append('b');
                addNumber(blob.size());
                bytes.append(blob);
                break;
            }
            default: {
                // TEXT, and any other type a caller's row might hold, as its text.
                const QString text = value.toString();
                bytes.append('t');
                // The type id goes in too, so a QString "5" and another type that prints as "5"
                // differ.
                addNumber(qint64(value.typeId()));
                addNumber(text.size());
                bytes.append(reinterpret_cast<const char *>(text.constData()), text.size() * 2);
                break;
            }
            }
        }
        // Bytes are handed to the hash every 64 KiB, so the buffer stays bounded however many rows
        // there are.
        if (bytes.size() > 64 * 1024) {
            hash.addData(bytes);
            bytes.clear();
        }
    }
    hash.addData(bytes);
    return hash.result();
}

} // namespace velmora
