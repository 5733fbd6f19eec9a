/*
 * Notes, for each object of a document, a chosen set of members in a compact byte form and reads
 * them back later. The constructor merges duplicate key names and builds an open-addressing table
 * from name to key index. A caller looks members up with find() and, between begin() and finish(),
 * notes each one with text() or other(). finish() packs two bits of kind per key, then for each
 * text member its zigzag integer and/or its length and bytes as varints, into fixed-size blocks.
 * It returns a place that read() decodes into an Object whose texts view the block bytes.
 */
#include "Core/Utils/JsonMemberNotes.h"

#include "Core/Utils/Utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// 0 for a text that is no integer; otherwise the integer in zigzag form plus one, so that the
// usual small counters take one byte.
quint64 numberCode(QByteArrayView utf8)
{
    const std::optional<qint32> n = Utils::parseInt32(utf8);
    if (!n)
        return 0;
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3; adding one keeps 0 for "no integer". Example: -3
    // gives zigzag 5, so code 6.
    const quint32 zigzag = (quint32(*n) << 1) ^ quint32(*n >> 31);
    return quint64(zigzag) + 1;
}

// Base-128 with the least significant group first: seven bits per byte, high bit set on every byte
// but the last. Example: 300 becomes 0xAC 0x02.
char *putVarint(char *out, quint64 value)
{
    while (value >= 0x80) {
        *out++ = char(0x80 | (value & 0x7f));
        value >>= 7;
    }
    *out++ = char(value);
    return out;
}

// Reads back what putVarint() wrote and leaves `in` just past its last byte.
quint64 takeVarint(const char *&in)
{
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const uchar b = uchar(*in++);
        value |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return value;
        shift += 7;
    }
}

// A 64-bit value takes at most ten groups of seven bits.
constexpr qsizetype kMaxVarintBytes = 10;
// Places for read() are qint32: the notes end at 2 GB.
constexpr size_t kMaxBlocks
    = size_t(std::numeric_limits<qint32>::max()) / size_t(JsonMemberNotes::kBlockBytes);

} // namespace

std::optional<qint32> JsonMemberNotes::Object::number(int key) const
{
    const quint64 code = m_numbers[size_t(key)];
    if (code == 0)
        return std::nullopt;
    const quint32 zigzag = quint32(code - 1);
    // Undoes numberCode(): code 6 gives zigzag 5, and (5 >> 1) ^ ~0 = -3.
    return qint32((zigzag >> 1) ^ (0u - (zigzag & 1)));
}

// Hashes the length and three bytes (first, middle, last). Names that share these collide and are
// told apart by linear probing; an empty name hashes to 0.
size_t JsonMemberNotes::slotHash(QByteArrayView key)
{
    const size_t n = size_t(key.size());
    if (n == 0)
        return 0;
    return n * 31 + uchar(key[0]) * 7 + uchar(key[qsizetype(n / 2)]) * 131
        + uchar(key[qsizetype(n - 1)]) * 1031;
}

JsonMemberNotes::JsonMemberNotes(const std::vector<Key> &keys)
{
    // The capacity is a power of two of at least four slots per key, with a minimum of 16. The
    // mask then works, the table stays at most a quarter full, and every probe meets an empty
    // slot. Example: 10 keys give 64.
    size_t capacity = 16;
    while (capacity < keys.size() * 4)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    m_mask = capacity - 1;
    for (const Key &key : keys) {
        // A repeated name merges its number and text wishes into the first entry instead of taking
        // a second slot.
        if (const int known = find(key.name); known >= 0) {
            m_keys[size_t(known)].number |= key.number;
            m_keys[size_t(known)].text |= key.text;
            continue;
        }
        m_keys.push_back(key);
        size_t slot = slotHash(key.name) & m_mask;
        while (m_slots[slot])
            slot = (slot + 1) & m_mask;
        // Slots hold index plus one, so 0 marks an empty slot.
        m_slots[slot] = int(m_keys.size());
        if (!key.name.isEmpty())
            m_firstByte[uchar(key.name.at(0))] = true;
        // While no key is recorded yet (m_longest below zero), the first key sets both bounds.
        m_shortest = m_longest < 0 ? key.name.size() : qMin(m_shortest, key.name.size());
        m_longest = qMax(m_longest, key.name.size());
    }
    m_kinds.assign(m_keys.size(), Kind::Absent);
    m_numbers.assign(m_keys.size(), 0);
    m_texts.resize(m_keys.size());
}

int JsonMemberNotes::find(QByteArrayView name) const
{
    // The length bounds and the first-byte table reject most unknown names before any hashing.
    if (name.size() < m_shortest || name.size() > m_longest)
        return -1;
    if (!name.isEmpty() && !m_firstByte[uchar(name.at(0))])
        return -1;
    // Probes from the hashed slot until a match or an empty slot.
    for (size_t slot = slotHash(name) & m_mask; m_slots[slot]; slot = (slot + 1) & m_mask) {
        const int at = m_slots[slot] - 1;
        const QByteArray &key = m_keys[size_t(at)].name;
        // Compared here rather than through Qt's out-of-line comparison: this runs for most
        // members of every record of a large document.
        if (key.size() == name.size()
            && std::memcmp(key.constData(), name.data(), size_t(name.size())) == 0)
            return at;
    }
    return -1;
}

void JsonMemberNotes::begin()
{
    // Resets per object; the texts keep their capacity for the next object.
    std::fill(m_kinds.begin(), m_kinds.end(), Kind::Absent);
    std::fill(m_numbers.begin(), m_numbers.end(), 0);
    for (QByteArray &text : m_texts)
        text.resize(0);
    m_textBytes = 0;
    m_tooLarge = false;
}

void JsonMemberNotes::text(int key, QByteArrayView utf8)
{
    const Key &wanted = m_keys[size_t(key)];
    m_kinds[size_t(key)] = Kind::Text;
    // When the key asks for numbers, its integer form is taken from the text itself.
    m_numbers[size_t(key)] = wanted.number ? numberCode(utf8) : 0;
    QByteArray &kept = m_texts[size_t(key)];
    kept.resize(0);
    if (!wanted.text)
        return;
    // Counts the kept bytes over all texts of the object; once past kMaxObjectBytes, finish()
    // returns -1.
    m_textBytes += utf8.size();
    if (m_textBytes > kMaxObjectBytes) {
        m_tooLarge = true;
        return;
    }
    kept.append(utf8.data(), utf8.size());
}

void JsonMemberNotes::other(int key)
{
    m_kinds[size_t(key)] = Kind::Other;
    m_numbers[size_t(key)] = 0;
    m_texts[size_t(key)].resize(0);
}

qint32 JsonMemberNotes::finish()
{
    if (m_tooLarge)
        return -1;
    const size_t keys = m_keys.size();
    // The most the object can take: its kinds, then per text its integer and its bytes.
    qsizetype bound = qsizetype((keys + 3) / 4);
    for (size_t k = 0; k < keys; ++k)
        if (m_kinds[k] == Kind::Text)
            bound += (m_keys[k].number ? kMaxVarintBytes : 0)
                + (m_keys[k].text ? kMaxVarintBytes + m_texts[k].size() : 0);
    if (m_blockUsed + bound > kBlockBytes) {
        // Keeps every place within the qint32 that read() takes.
        if (m_blocks.size() >= kMaxBlocks)
            return -1;
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(kBlockBytes)));
        m_blockUsed = 0;
    }
    char *const start = m_blocks.back().get() + m_blockUsed;
    char *out = start;
    for (size_t k = 0; k < keys; k += 4) {
        uchar packed = 0;
        for (size_t j = 0; j < 4 && k + j < keys; ++j)
            packed |= uchar(uchar(m_kinds[k + j]) << (2 * j));
        *out++ = char(packed);
    }
    for (size_t k = 0; k < keys; ++k) {
        if (m_kinds[k] != Kind::Text)
            continue;
        if (m_keys[k].number)
            out = putVarint(out, m_numbers[k]);
        if (m_keys[k].text) {
            const QByteArray &text = m_texts[k];
            out = putVarint(out, quint64(text.size()));
            out = std::copy(text.constData(), text.constData() + text.size(), out);
        }
    }
    // The place is the block index × kBlockBytes plus the offset inside the block; read() splits
    // it back with / and %.
    const qint32 at = qint32(qint64(m_blocks.size() - 1) * kBlockBytes + m_blockUsed);
    m_blockUsed += out - start;
    return at;
}

void JsonMemberNotes::read(qint32 at, Object &object) const
{
    const size_t keys = m_keys.size();
    object.m_kinds.resize(keys);
    object.m_numbers.resize(keys);
    object.m_texts.resize(keys);
    // Decodes in the order finish() wrote: the kinds, then for each text key its number varint,
    // then its length and bytes. The views point into the blocks.
    const char *in = m_blocks[size_t(at / kBlockBytes)].get() + at % kBlockBytes;
    for (size_t k = 0; k < keys; k += 4) {
        const uchar packed = uchar(*in++);
        for (size_t j = 0; j < 4 && k + j < keys; ++j)
            object.m_kinds[k + j] = Kind((packed >> (2 * j)) & 3);
    }
    for (size_t k = 0; k < keys; ++k) {
        // Members that are not text are left with no integer and an empty view.
        object.m_numbers[k] = 0;
        object.m_texts[k] = QByteArrayView();
        if (object.m_kinds[k] != Kind::Text)
            continue;
        if (m_keys[k].number)
            object.m_numbers[k] = takeVarint(in);
        if (m_keys[k].text) {
            const qsizetype length = qsizetype(takeVarint(in));
            object.m_texts[k] = QByteArrayView(in, length);
            in += length;
        }
    }
}

} // namespace velmora
