#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <vector>

namespace velmora {

// Reads a few chosen members of one JSON object's text without building the object: for a
// reader that can often decide from a handful of values that the rest need not be read at all
// (a synced record whose counters show nothing new).
//
// Only the object's own members are looked at; nested values are stepped over. A wanted member
// is told as text (its UTF-8 bytes, as they stand between the quotes), as some other value, or
// as absent; of duplicate keys the last one counts, as with Qt's and our own JSON readers.
// Whenever the answer could differ from what a full reader would make of the text (an escape in
// any key or in a wanted text, broken structure, anything after the object), read() says it
// cannot tell, and the caller reads the object in full. It never reads outside the view.
//
// Thread: read() is const and keeps nothing; any thread.
class JsonObjectPeek
{
public:
    struct Member
    {
        enum class Kind : unsigned char { Absent, Text, Other };
        Kind kind = Kind::Absent;
        QByteArrayView utf8; // Kind::Text: the text's bytes, inside the view given to read()
    };

    // `keys`: the wanted keys, plain ASCII without escapes.
    explicit JsonObjectPeek(const QList<QByteArray> &keys);

    int size() const { return int(m_keys.size()); }

    // Fills `members` with one entry per wanted key, in the order given. False: the text cannot
    // be read this way (`members` is then of no use).
    bool read(QByteArrayView text, std::vector<Member> &members) const;

private:
    int find(QByteArrayView key) const;

    static size_t slotHash(QByteArrayView key);

    QList<QByteArray> m_keys;
    // Open addressing over a few bytes of each key (a key is looked up for every member of every
    // record): the place in m_keys plus one, 0 for an empty slot.
    std::vector<int> m_slots;
    size_t m_mask = 0;
    // A quick no for most keys of a record before any hashing: wanted first bytes and lengths.
    std::array<bool, 256> m_firstByte {};
    qsizetype m_shortest = 0;
    qsizetype m_longest = -1;
};

} // namespace velmora
