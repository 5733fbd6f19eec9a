#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// The values of a few chosen members of many JSON objects, noted while a reader passes over each
// object once, kept compactly and read back later: for a reader that can often decide from a
// handful of values that an object need not be read again at all (a synced record whose counters
// show nothing new), without reading its text a second time.
//
// The reader tells each member of the object's own (nested values are no members) as it meets
// it: a text, with its escapes decoded, or some other value. Of each wanted key the notes keep
// what a full reader would make of the object: absent, a text, or another value; of a text, as
// its key asks, its bytes, its reading as a 32-bit integer (Utils::parseInt32), or both. Of
// duplicate keys the last one counts, as with Qt's and our own JSON readers. An object whose kept
// texts need more than kMaxObjectBytes is not noted: its reader reads the object itself.
//
// Memory: per object, two bits per key for its kind, a varint per integer (one byte for 0..63),
// each kept text with a length byte or two; in blocks of kBlockBytes, never moved, so a large
// document does not reallocate (and for a moment double) what it noted so far.
//
// Thread: noted on one thread; read back (const) on any one thread after that.
class JsonMemberNotes
{
public:
    enum class Kind : quint8 { Absent = 0, Text = 1, Other = 2 };

    struct Key
    {
        QByteArray name; // plain ASCII, as it reads decoded
        bool number = false; // keep a text's reading as a 32-bit integer
        bool text = false; // keep a text's bytes
    };

    static constexpr qsizetype kMaxObjectBytes = 4096;
    static constexpr qsizetype kBlockBytes = 256 * 1024;

    // A key named twice is one key, keeping what either asked.
    explicit JsonMemberNotes(const std::vector<Key> &keys);
    JsonMemberNotes(const JsonMemberNotes &) = delete;
    JsonMemberNotes &operator=(const JsonMemberNotes &) = delete;

    int keyCount() const { return int(m_keys.size()); }
    // The place of a wanted key, -1 for any other. Cheap for the many keys that are not wanted.
    int find(QByteArrayView name) const;

    // ---- noting, one object at a time ----

    // Starts the next object; one begun and never finished is forgotten by the next begin().
    void begin();
    // The member of wanted key `key` (find()) is a text / another value.
    void text(int key, QByteArrayView utf8);
    void other(int key);
    // The object's place for read(), or -1 when it cannot be kept (too large, or the notes are
    // full at 2 GB).
    qint32 finish();

    // The bytes the finished objects take, with the unused ends of the blocks.
    qint64 bytesHeld() const { return qint64(m_blocks.size()) * kBlockBytes; }

    // ---- reading back ----

    // One object's notes, read into reused storage.
    class Object
    {
    public:
        Kind kind(int key) const { return m_kinds[size_t(key)]; }
        // A text that reads as a 32-bit integer (keys kept as numbers).
        std::optional<qint32> number(int key) const;
        // A text's bytes (keys kept as texts), valid while the notes live.
        QByteArrayView text(int key) const { return m_texts[size_t(key)]; }

    private:
        friend class JsonMemberNotes;
        std::vector<Kind> m_kinds;
        std::vector<quint64> m_numbers; // 0: no integer, else the zigzag form plus one
        std::vector<QByteArrayView> m_texts;
    };

    // `at` is what finish() gave.
    void read(qint32 at, Object &object) const;

private:
    static size_t slotHash(QByteArrayView key);

    std::vector<Key> m_keys;
    // Open addressing over a few bytes of each key (a key is looked up for every member of every
    // object): the place in m_keys plus one, 0 for an empty slot.
    std::vector<int> m_slots;
    size_t m_mask = 0;
    // A quick no for most keys before any hashing: wanted first bytes and lengths.
    std::array<bool, 256> m_firstByte {};
    qsizetype m_shortest = 0;
    qsizetype m_longest = -1;

    // The object being noted.
    std::vector<Kind> m_kinds;
    std::vector<quint64> m_numbers;
    std::vector<QByteArray> m_texts; // emptied, not freed, between objects
    qsizetype m_textBytes = 0; // kept so far, duplicates included
    bool m_tooLarge = false;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    qsizetype m_blockUsed = kBlockBytes; // of the last block
};

} // namespace velmora
