#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmora {

// One record of a change document as the key maps read it: the record's own members in a flat
// table, each value kept as the kind the text gave it. The keys and texts of a record lie in one
// block of UTF-16 characters, decoded once when the record is read (on the thread reading ahead
// of the applier), so a record costs a few allocations, not one per member, and is freed as
// cheaply on the thread that applied it. A member is found by a hash of its key, not by a search
// over string compares. Nested objects and arrays are kept as Qt's JSON values.
//
// Every value reads exactly as it reads from the QJsonObject Qt's reader makes of the same text:
// texts with their escapes decoded, an integer literal that fits 64 bits as an integer and any
// other number as a double, and of duplicate keys the last one counts.
//
// Thread: a value; read() may run on any thread and the record then be handed to another.
class ServerRecord
{
public:
    enum class Kind : unsigned char { Null, Bool, Number, Text, Array, Object };

    ServerRecord() = default;
    // The record a QJsonObject holds (real-time documents, tests, callers that have one).
    explicit ServerRecord(const QJsonObject &object);

    // The record whose text is one JSON object. Nothing when the text is no sound JSON object:
    // broken structure, a fault in any value (not UTF-8, a lone surrogate escape, a number out
    // of range) or nesting deeper than `maxDepth` (the record's own braces count as one).
    static std::optional<ServerRecord> read(QByteArrayView text, int maxDepth = 512);

    // The number of distinct keys.
    int size() const { return m_distinct; }
    bool isEmpty() const { return m_distinct == 0; }
    bool contains(QStringView key) const { return find(key) >= 0; }
    // The kind under `key`; nothing when absent.
    std::optional<Kind> kind(QStringView key) const;
    // The text under `key`, without a copy; nothing when absent or of another kind. Valid while
    // the record lives and is not changed.
    std::optional<QStringView> textView(QStringView key) const;
    // The same text as a string of its own.
    std::optional<QString> text(QStringView key) const;
    // The value as QJsonObject::value gives it (Undefined when absent).
    QJsonValue value(QStringView key) const;
    // The record as a QJsonObject.
    QJsonObject toObject() const;

    // Reads the record's memory through once, in order: a record read on another thread is
    // otherwise brought over a cache line at a time by each look-up, each a wait.
    void prefetch() const;

private:
    struct Member
    {
        QJsonValue other; // every kind but Kind::Text
        int keyAt = 0; // the key in m_chars
        int keySize = 0;
        int textAt = 0; // Kind::Text: the text in m_chars
        int textSize = 0;
        unsigned hash = 0;
        Kind kind = Kind::Null;
        bool superseded = false; // a later member has the same key
    };

    class Builder;
    friend class Builder;

    static unsigned hashOf(QStringView key);
    QStringView keyOf(const Member &member) const;
    QStringView textOf(const Member &member) const;
    int find(QStringView key) const;
    // Appends `utf8` to m_chars as UTF-16; false when it is no UTF-8.
    bool appendUtf8(QByteArrayView utf8, int &at, int &size);
    void appendChars(QStringView chars, int &at, int &size);
    // Adds a member whose key is in m_chars; a later one of the same key replaces it.
    void add(Member &&member);
    void rehash(std::size_t members);

    QString m_chars;
    std::vector<Member> m_members;
    // Open addressing; a key's hash beside its place, so a look-up passes over the other keys
    // without reading their members.
    struct Slot
    {
        unsigned hash = 0;
        int place = 0; // in m_members plus one, 0 for an empty slot
    };
    std::vector<Slot> m_slots;
    int m_distinct = 0;
};

} // namespace velmora
