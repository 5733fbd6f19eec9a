/*
 * Scans one JSON object's text with a small cursor and notes, for each wanted key, whether its
 * last value is a text, another value or absent, without building anything per member. The
 * constructor puts the keys into an open-addressed table and sets quick filters (wanted first
 * bytes, shortest and longest length) that find() checks before any hashing. read() walks the
 * object's own members in order: each key is matched through find(), and each value is stepped
 * over by string(), container() or scalar(). A broken structure, an escape in any key or in a
 * wanted text, or any byte after the closing brace makes read() answer false.
 */
#include "Core/Utils/JsonObjectPeek.h"

namespace velmora {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Every step checks p < end before reading *p, so the cursor never reads past the view it was
// given.
struct Cursor
{
    const char *p;
    const char *end;

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    bool at(char c) const { return p < end && *p == c; }

    // At an opening quote: steps over the string. `escaped` tells whether it holds a backslash.
    bool string(QByteArrayView &bytes, bool &escaped)
    {
        // Starts just after the opening quote. A backslash skips the byte after it, so an escaped
        // quote does not end the text. A raw control byte below 0x20, or reaching the end without
        // a closing quote, fails.
        const char *start = ++p;
        escaped = false;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                bytes = QByteArrayView(start, p - start);
                ++p;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                // A backslash as the last byte leaves nothing for it to escape.
                if (end - p < 2)
                    return false;
                p += 2;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            ++p;
        }
        return false;
    }

    // At '{' or '[': steps over the whole container, brackets matched.
    bool container()
    {
        // A stack of the open brackets, so that '}' must close '{' and ']' must close '['. Strings
        // are stepped over whole, so brackets inside them are not counted.
        std::vector<char> open { *p };
        ++p;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                QByteArrayView ignored;
                bool escaped = false;
                if (!string(ignored, escaped))
                    return false;
                continue;
            }
            if (c == '{' || c == '[') {
                open.push_back(c);
            } else if (c == '}' || c == ']') {
                // True on a mismatch: in "[{]" the ']' meets '{' on top of the stack, and the walk
                // fails.
                if ((c == '}') != (open.back() == '{'))
                    return false;
                open.pop_back();
                if (open.empty()) {
                    ++p;
                    return true;
                }
            }
            ++p;
        }
        return false;
    }

    // A number or a literal: the bytes up to the next separator.
    bool scalar()
    {
        const char *start = p;
        // Stops at a comma, a closing bracket or a space. A quote, an opening bracket or a colon
        // here means broken structure, and an empty scalar, as in "a":,, fails through p > start.
        while (p < end && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p)) {
            const char c = *p;
            if (c == '"' || c == '{' || c == '[' || c == ':')
                return false;
            ++p;
        }
        return p > start;
    }
};

} // namespace

size_t JsonObjectPeek::slotHash(QByteArrayView key)
{
    // The hash mixes the length with the first, middle and last bytes. For "ab" the middle and the
    // last byte are both index 1. An empty key hashes to 0.
    const size_t n = size_t(key.size());
    if (n == 0)
        return 0;
    return n * 31 + uchar(key[0]) * 7 + uchar(key[qsizetype(n / 2)]) * 131
        + uchar(key[qsizetype(n - 1)]) * 1031;
}

JsonObjectPeek::JsonObjectPeek(const QList<QByteArray> &keys)
    : m_keys(keys)
{
    // Capacity is the smallest power of two from 16 that is at least four times the key count: 5
    // keys give 32. The table is then at most a quarter full, so probe chains stay short and
    // find() always meets an empty slot.
    size_t capacity = 16;
    while (capacity < size_t(m_keys.size()) * 4)
        capacity *= 2;
    m_slots.assign(capacity, 0);
    m_mask = capacity - 1;
    for (int i = 0; i < m_keys.size(); ++i) {
        const QByteArray &key = m_keys.at(i);
        if (find(key) >= 0)
            continue; // a key asked twice is told in its first place
        size_t slot = slotHash(key) & m_mask;
        while (m_slots[slot])
            slot = (slot + 1) & m_mask;
        m_slots[slot] = i + 1;
        // An empty key is placed in the table but leaves the filters alone, since find() lets an
        // empty key pass straight to the table.
        if (key.isEmpty())
            continue;
        m_firstByte[uchar(key.at(0))] = true;
        // m_longest < 0 means no non-empty key has been seen yet, so the first one sets
        // m_shortest.
        m_shortest = m_longest < 0 ? key.size() : qMin(m_shortest, key.size());
        m_longest = qMax(m_longest, key.size());
    }
}

int JsonObjectPeek::find(QByteArrayView key) const
{
    // With no non-empty wanted keys, m_shortest is 0 and m_longest is -1, so the length test
    // refuses every non-empty key.
    if (!key.isEmpty()
        && (!m_firstByte[uchar(key.at(0))] || key.size() < m_shortest || key.size() > m_longest))
        return -1;
    for (size_t slot = slotHash(key) & m_mask; m_slots[slot]; slot = (slot + 1) & m_mask) {
        const int at = m_slots[slot] - 1;
        if (QByteArrayView(m_keys.at(at)) == key)
            return at;
    }
    return -1;
}

bool JsonObjectPeek::read(QByteArrayView text, std::vector<Member> &members) const
{
    // Every call starts from all keys Absent, so a key missing from this text does not keep a
    // value from an earlier call.
    members.assign(m_keys.size(), Member());
    Cursor c { text.data(), text.data() + text.size() };
    c.skipSpace();
    if (!c.at('{'))
        return false;
    ++c.p;
    c.skipSpace();
    // "{}" is a valid object with every key absent, provided only whitespace follows it.
    if (c.at('}')) {
        ++c.p;
        c.skipSpace();
        return c.p == c.end;
    }
    for (;;) {
        if (!c.at('"'))
            return false;
        QByteArrayView key;
        bool escaped = false;
        if (!c.string(key, escaped) || escaped)
            return false; // an escaped key could spell a wanted one
        c.skipSpace();
        if (!c.at(':'))
            return false;
        ++c.p;
        c.skipSpace();
        // A colon as the last byte leaves no value.
        if (c.p >= c.end)
            return false;

        // A wanted member is overwritten each time its key appears, so the last duplicate is the
        // one reported.
        const int found = find(key);
        Member *wanted = found < 0 ? nullptr : &members[size_t(found)];
        const char first = *c.p;
        if (first == '"') {
            QByteArrayView value;
            if (!c.string(value, escaped))
                return false;
            if (wanted) {
                // A wanted text with an escape cannot be given as raw bytes, so the whole read
                // gives up. An escaped text under an unwanted key is only stepped over.
                if (escaped)
                    return false;
                *wanted = Member { Member::Kind::Text, value };
            }
        } else if (first == '{' || first == '[') {
            if (!c.container())
                return false;
            if (wanted)
                *wanted = Member { Member::Kind::Other, {} };
        } else {
            if (!c.scalar())
                return false;
            if (wanted)
                *wanted = Member { Member::Kind::Other, {} };
        }

        c.skipSpace();
        // A trailing comma, as in {"a":1,}, loops back and then fails the check for an opening
        // quote.
        if (c.at(',')) {
            ++c.p;
            c.skipSpace();
            continue;
        }
        if (c.at('}')) {
            ++c.p;
            c.skipSpace();
            return c.p == c.end;
        }
        return false;
    }
}

} // namespace velmora
