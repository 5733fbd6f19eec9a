#pragma once

#include "support/SqliteVarint.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <functional>
#include <optional>

namespace velmora::test {

// A closed database file changed page by page where damage or a hostile hand would change it:
// header fields, the links of interior pages, a leaf's cells. Each change reads the pages it
// needs from the file itself (no SQLite), so it works on a file SQLite would refuse.
class CraftedFile
{
public:
    explicit CraftedFile(const QString &path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadWrite))
            return;
        const QByteArray header = m_file.read(100);
        if (header.size() == 100)
            m_pageSize = int(qFromBigEndian<quint16>(header.constData() + 16));
        if (m_pageSize == 1)
            m_pageSize = 65536;
    }

    bool isOpen() const { return m_file.isOpen() && m_pageSize >= 512; }
    int pageSize() const { return m_pageSize; }
    qint64 pageCount() const { return m_pageSize > 0 ? m_file.size() / m_pageSize : 0; }

    QByteArray page(qint64 number)
    {
        if (number < 1 || !m_file.seek((number - 1) * m_pageSize))
            return {};
        QByteArray bytes = m_file.read(m_pageSize);
        return bytes.size() == m_pageSize ? bytes : QByteArray();
    }

    bool writePage(qint64 number, const QByteArray &bytes)
    {
        return number >= 1 && bytes.size() == m_pageSize && m_file.seek((number - 1) * m_pageSize)
            && m_file.write(bytes) == m_pageSize;
    }

    // Bytes `at`… of the file's header set to `bytes`.
    bool setHeader(int at, const QByteArray &bytes)
    {
        return at >= 0 && at + bytes.size() <= 100 && m_file.seek(at)
            && m_file.write(bytes) == bytes.size();
    }

    // The b-tree page header's offset on page `number`.
    static int headerOf(qint64 number) { return number == 1 ? 100 : 0; }

    // The children of the interior page `number` (its cells' links, then its right-most link);
    // empty for any other page.
    QList<quint32> children(qint64 number)
    {
        const QByteArray p = page(number);
        const int h = headerOf(number);
        QList<quint32> links;
        if (p.isEmpty() || (quint8(p[h]) != 0x05 && quint8(p[h]) != 0x02))
            return links;
        for (const int offset : cellOffsets(p, h))
            if (offset + 4 <= p.size())
                links << qFromBigEndian<quint32>(p.constData() + offset);
        links << qFromBigEndian<quint32>(p.constData() + h + 8);
        return links;
    }

    bool isInterior(qint64 number)
    {
        const QByteArray p = page(number);
        return !p.isEmpty() && quint8(p[headerOf(number)]) == 0x05;
    }

    // Every link of the interior page `number` (its cells' and its right-most) made to name
    // `child`: SQLite then walks `child` once per link.
    bool linkAllTo(qint64 number, quint32 child)
    {
        QByteArray p = page(number);
        const int h = headerOf(number);
        if (p.isEmpty() || quint8(p[h]) != 0x05)
            return false;
        for (const int offset : cellOffsets(p, h))
            qToBigEndian(child, p.data() + offset);
        qToBigEndian(child, p.data() + h + 8);
        return writePage(number, p);
    }

    // The rowids of the cells of the table leaf `number`; none when it is no table leaf.
    std::optional<QList<qint64>> leafRowids(qint64 number)
    {
        const QByteArray p = page(number);
        const int h = headerOf(number);
        if (p.isEmpty() || quint8(p[h]) != 0x0d)
            return std::nullopt;
        QList<qint64> rowids;
        for (int at : cellOffsets(p, h)) {
            if (!varint(p, at))
                return std::nullopt;
            const std::optional<qint64> rowid = varint(p, at);
            if (!rowid)
                return std::nullopt;
            rowids << *rowid;
        }
        return rowids;
    }

    // The leaves under the table tree rooted at `root`, in key order (the walk stops at a
    // page met twice).
    QList<qint64> leavesUnder(qint64 root)
    {
        QList<qint64> leaves;
        QList<qint64> seen;
        const std::function<void(qint64)> walk = [&](qint64 n) {
            if (seen.contains(n) || seen.size() > 1000000)
                return;
            seen << n;
            const QByteArray p = page(n);
            if (p.isEmpty())
                return;
            const quint8 type = quint8(p[headerOf(n)]);
            if (type == 0x0d) {
                leaves << n;
            } else if (type == 0x05) {
                for (const quint32 child : children(n))
                    walk(child);
            }
        };
        walk(root);
        return leaves;
    }

    // The table leaf `number` rewritten as one cell that claims `payload` bytes, its record
    // header saying so, the rest on the overflow page `overflow`, and `pointers` cell pointers
    // that all name that one cell. False when they do not fit the page.
    bool overlappingCells(
        qint64 number, int pointers, quint64 payload, quint32 overflow, qint64 rowid)
    {
        QByteArray p(m_pageSize, '\0');
        const int h = headerOf(number);
        if (h != 0)
            return false;
        const int usable = m_pageSize;
        const int minLocal = (usable - 12) * 32 / 255 - 23;
        // The record: its header names one text column of all but the header's own bytes.
        QByteArray typeOfText;
        for (int size = 1; size <= 9; ++size) {
            typeOfText = varintBytes(2 * (payload - 1 - quint64(size)) + 13);
            if (typeOfText.size() == size)
                break;
        }
        QByteArray local = varintBytes(quint64(1 + typeOfText.size())) + typeOfText;
        const int localSize = minLocal;
        // Long enough that only the smallest local part stays on the page.
        const quint64 surplus
            = quint64(minLocal) + (payload - quint64(minLocal)) % quint64(usable - 4);
        if (surplus <= quint64(usable - 35) || local.size() > localSize)
            return false;
        local.append(QByteArray(localSize - local.size(), 'x'));
        const QByteArray cell
            = varintBytes(payload) + varintBytes(quint64(rowid)) + local + QByteArray(4, '\0');
        const int cellAt = m_pageSize - int(cell.size());
        if (h + 8 + 2 * pointers > cellAt)
            return false;
        p.replace(cellAt, cell.size(), cell);
        qToBigEndian(overflow, p.data() + cellAt + cell.size() - 4);
        p[h] = char(0x0d);
        qToBigEndian(quint16(pointers), p.data() + h + 3);
        qToBigEndian(quint16(cellAt), p.data() + h + 5);
        for (int i = 0; i < pointers; ++i)
            qToBigEndian(quint16(cellAt), p.data() + h + 8 + 2 * i);
        return writePage(number, p);
    }

    // Where a cell lies: its leaf, and its pointer's place among the leaf's pointers.
    struct CellAt
    {
        qint64 leaf = 0;
        int pointer = -1;
    };

    // The first cell, in key order, of the table tree rooted at `root` whose bytes on its leaf
    // hold `bytes`; none when no cell does.
    std::optional<CellAt> cellHolding(qint64 root, const QByteArray &bytes)
    {
        for (const qint64 leaf : leavesUnder(root)) {
            const QByteArray p = page(leaf);
            const QList<int> offsets = cellOffsets(p, headerOf(leaf));
            for (qsizetype i = 0; i < offsets.size(); ++i) {
                const std::optional<int> end = leafCellEnd(p, offsets[i]);
                if (end && p.mid(offsets[i], *end - offsets[i]).contains(bytes))
                    return CellAt { leaf, int(i) };
            }
        }
        return std::nullopt;
    }

    // The cell pointer at place `pointer` of the table leaf `leaf` with the one bit flipped that
    // makes it name a byte inside the cell at place `target` (past that cell's first byte), as a
    // flipped bit leaves it; false when no one bit does.
    bool flipPointerInto(qint64 leaf, int pointer, int target)
    {
        QByteArray p = page(leaf);
        const int h = headerOf(leaf);
        if (p.isEmpty() || quint8(p[h]) != 0x0d)
            return false;
        const QList<int> offsets = cellOffsets(p, h);
        if (pointer < 0 || pointer >= offsets.size() || target < 0 || target >= offsets.size())
            return false;
        const std::optional<int> end = leafCellEnd(p, offsets[target]);
        if (!end)
            return false;
        for (int bit = 0; bit < 16; ++bit) {
            const int named = offsets[pointer] ^ (1 << bit);
            if (named > offsets[target] && named < *end) {
                qToBigEndian(quint16(named), p.data() + h + 8 + 2 * pointer);
                return writePage(leaf, p);
            }
        }
        return false;
    }

    // Bytes `at`… of page `number` set to `bytes`.
    bool setPageBytes(qint64 number, int at, const QByteArray &bytes)
    {
        QByteArray p = page(number);
        if (p.isEmpty() || at < 0 || at + bytes.size() > p.size())
            return false;
        p.replace(at, bytes.size(), bytes);
        return writePage(number, p);
    }

    // The first `from` on a leaf under the table tree rooted at `root` replaced by `to`, of the
    // same length: a row's value changed where the table keeps it, its index left as it was.
    bool replaceOnLeaf(qint64 root, const QByteArray &from, const QByteArray &to)
    {
        if (from.isEmpty() || from.size() != to.size())
            return false;
        for (const qint64 leaf : leavesUnder(root)) {
            QByteArray p = page(leaf);
            const qsizetype at = p.indexOf(from);
            if (at >= 0) {
                p.replace(at, to.size(), to);
                return writePage(leaf, p);
            }
        }
        return false;
    }

    // The first page the free list's first trunk lists made `number`: a live page, for one,
    // which SQLite would hand out the next time it needs a page.
    bool listAsFree(quint32 number)
    {
        const QByteArray first = page(1);
        if (first.isEmpty())
            return false;
        const quint32 trunk = qFromBigEndian<quint32>(first.constData() + 32);
        QByteArray t = page(trunk);
        if (t.isEmpty() || qFromBigEndian<quint32>(t.constData() + 4) == 0)
            return false;
        qToBigEndian(number, t.data() + 8);
        return writePage(trunk, t);
    }

    // The free list's leaf pages (their bytes are not read by anyone), from its trunks.
    QList<qint64> freeLeaves()
    {
        QList<qint64> leaves;
        const QByteArray first = page(1);
        if (first.isEmpty())
            return leaves;
        quint32 trunk = qFromBigEndian<quint32>(first.constData() + 32);
        for (int hops = 0; trunk != 0 && hops < 1000; ++hops) {
            const QByteArray t = page(trunk);
            if (t.isEmpty())
                break;
            const quint32 count = qFromBigEndian<quint32>(t.constData() + 4);
            for (quint32 i = 0; i < count && 8 + 4 * int(i) + 4 <= t.size(); ++i)
                leaves << qFromBigEndian<quint32>(t.constData() + 8 + 4 * i);
            trunk = qFromBigEndian<quint32>(t.constData());
        }
        return leaves;
    }

    // Pages `pages` made into one overflow chain, each naming the next in its first four
    // bytes (the last names none); their other bytes stay.
    bool chain(const QList<qint64> &pages)
    {
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QByteArray p = page(pages[i]);
            if (p.isEmpty())
                return false;
            qToBigEndian(quint32(i + 1 < pages.size() ? pages[i + 1] : 0), p.data());
            if (!writePage(pages[i], p))
                return false;
        }
        return true;
    }

    static QByteArray u32(quint32 value)
    {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    }

private:
    static QList<int> cellOffsets(const QByteArray &p, int h)
    {
        const bool interior = quint8(p[h]) == 0x05 || quint8(p[h]) == 0x02;
        const int first = h + (interior ? 12 : 8);
        const int cells = int(qFromBigEndian<quint16>(p.constData() + h + 3));
        QList<int> offsets;
        for (int i = 0; i < cells && first + 2 * i + 2 <= p.size(); ++i)
            offsets << int(qFromBigEndian<quint16>(p.constData() + first + 2 * i));
        return offsets;
    }

    // Where the table leaf cell at `offset` of `p` ends on its page (its overflow link
    // included), by its own sizes; none when they do not fit the page.
    static std::optional<int> leafCellEnd(const QByteArray &p, int offset)
    {
        int at = offset;
        const std::optional<qint64> total = varint(p, at);
        if (!total || !varint(p, at))
            return std::nullopt;
        const qint64 usable = p.size();
        const qint64 maxLocal = usable - 35;
        const qint64 minLocal = (usable - 12) * 32 / 255 - 23;
        const qint64 k = minLocal + (*total - minLocal) % (usable - 4);
        const qint64 local = *total <= maxLocal ? *total : k <= maxLocal ? k : minLocal;
        const qint64 end = at + local + (local < *total ? 4 : 0);
        return end <= usable ? std::optional<int>(int(end)) : std::nullopt;
    }

    QFile m_file;
    int m_pageSize = 0;
};

} // namespace velmora::test
