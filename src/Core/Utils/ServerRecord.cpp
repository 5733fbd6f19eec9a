/*
 * Builds a ServerRecord from a JSON text through JsonEventReader's events, or from a QJsonObject,
 * and answers look-ups by key. Builder tracks the nesting depth and stores only the record's own
 * members: their keys and texts are decoded into m_chars, and each Member keeps offsets into that
 * buffer. A nested object or array is remembered by its start offset and, when it closes, parsed
 * again from its slice by Qt's reader. add() enters each member into an open-addressed table of
 * hash and place, marking any earlier member with the same key superseded, and every accessor
 * looks keys up through find().
 */
#include "Core/Utils/ServerRecord.h"

#include "Core/Utils/JsonEventReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace velmora {

// Fills a record from the reader's events: the record's own members as they come, each nested
// value as Qt's reader makes it of its text.
class ServerRecord::Builder final : public JsonEventReader::Handler
{
public:
    Builder(QByteArrayView text, ServerRecord &record)
        : m_text(text)
        , m_record(record)
    { }

    bool isObject() const { return m_sawObject; }

    // True only inside the record's own braces, not within a nested value.
    bool wantsText() const override { return m_depth == 1; }

    bool startObject(qint64 offset) override { return open(offset, true); }
    bool startArray(qint64 offset) override { return open(offset, false); }
    bool endObject(qint64 end) override { return close(end, Kind::Object); }
    bool endArray(qint64 end) override { return close(end, Kind::Array); }

    // Only a key of the record's own starts a new m_member. Keys inside nested values are left to
    // the Qt parse in close().
    bool key(const QByteArray &utf8, JsonEventReader::Fault fault) override
    {
        if (fault != JsonEventReader::Fault::None)
            return false;
        if (m_depth == 1) {
            m_member = Member();
            m_record.appendUtf8(utf8, m_member.keyAt, m_member.keySize);
        }
        return true;
    }

    bool string(const QByteArray &utf8, JsonEventReader::Fault fault) override
    {
        // A string at depth 0 would make the record a bare text, which is refused.
        if (fault != JsonEventReader::Fault::None || m_depth == 0)
            return false;
        if (m_depth == 1) {
            m_member.kind = Kind::Text;
            m_record.appendUtf8(utf8, m_member.textAt, m_member.textSize);
            m_record.add(std::move(m_member));
        }
        return true;
    }

    bool number(const JsonEventReader::Number &number) override
    {
        if (number.fault != JsonEventReader::Fault::None)
            return false;
        // An integer literal becomes a 64-bit integer value and any other number becomes a double.
        return scalar(Kind::Number,
            number.isInteger ? QJsonValue(number.integer) : QJsonValue(number.real));
    }

    bool boolean(bool value) override { return scalar(Kind::Bool, QJsonValue(value)); }
    bool null() override { return scalar(Kind::Null, QJsonValue(QJsonValue::Null)); }

private:
    // A scalar at depth 0 is a top-level value that is no object, so it fails. A scalar at depth 1
    // completes the member whose key came last.
    bool scalar(Kind kind, QJsonValue value)
    {
        if (m_depth == 0)
            return false;
        if (m_depth == 1) {
            m_member.kind = kind;
            m_member.other = std::move(value);
            m_record.add(std::move(m_member));
        }
        return true;
    }

    bool open(qint64 offset, bool object)
    {
        // Depth 0 is the record's own opening. A second top-level container, or an array there, is
        // refused.
        if (m_depth == 0) {
            // The record itself: an object, or nothing.
            if (m_sawObject || !object)
                return false;
            m_sawObject = true;
        } else if (m_depth == 1) {
            // Only a container opened directly in the record records its start, so containers
            // nested inside it do not move m_nestedStart.
            m_nestedStart = offset;
        }
        ++m_depth;
        return true;
    }

    bool close(qint64 end, Kind kind)
    {
        // After the decrement, 0 means the record itself has closed and 2 or more means an inner
        // container has closed. Only 1 marks the end of a member's value.
        --m_depth;
        if (m_depth != 1)
            return true;
        // A nested member: Qt's reader makes its value of its own text, as it would have inside
        // the whole record.
        const QByteArray slice = QByteArray::fromRawData(
            m_text.data() + m_nestedStart, qsizetype(end - m_nestedStart));
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(slice, &error);
        if (error.error != QJsonParseError::NoError)
            return false;
        m_member.kind = kind;
        m_member.other = kind == Kind::Object ? QJsonValue(parsed.object()) : QJsonValue(parsed.array());
        m_record.add(std::move(m_member));
        return true;
    }

    QByteArrayView m_text;
    ServerRecord &m_record;
    int m_depth = 0;
    bool m_sawObject = false;
    qint64 m_nestedStart = 0;
    // Holds offsets, not pointers, into m_chars, so it stays valid when m_chars grows.
    Member m_member; // the member whose key was read last
};

ServerRecord::ServerRecord(const QJsonObject &object)
{
    // Keys of a QJsonObject are already distinct, so add() never supersedes here and sizing the
    // table once is enough.
    m_members.reserve(std::size_t(object.size()));
    rehash(std::size_t(object.size()));
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        Member member;
        appendChars(it.key(), member.keyAt, member.keySize);
        const QJsonValue value = it.value();
        switch (value.type()) {
        case QJsonValue::String: member.kind = Kind::Text; break;
        case QJsonValue::Bool: member.kind = Kind::Bool; break;
        case QJsonValue::Double: member.kind = Kind::Number; break;
        case QJsonValue::Array: member.kind = Kind::Array; break;
        case QJsonValue::Object: member.kind = Kind::Object; break;
        case QJsonValue::Null:
        // Undefined has no text form and is kept as Null.
        case QJsonValue::Undefined: member.kind = Kind::Null; break;
        }
        if (member.kind == Kind::Text)
            appendChars(value.toString(), member.textAt, member.textSize);
        else
            member.other = value;
        add(std::move(member));
    }
}

std::optional<ServerRecord> ServerRecord::read(QByteArrayView text, int maxDepth)
{
    ServerRecord record;
    // A key or text never takes more UTF-16 characters than it has UTF-8 bytes: one block for
    // all of them. A task brings some eighty members: room for them at once.
    record.m_chars.reserve(text.size());
    // 96 members give a table of 256 slots in rehash(), so about 128 distinct keys fit before
    // add() rehashes.
    record.m_members.reserve(96);
    record.rehash(96);
    JsonEventReader::Limits limits;
    limits.maxDepth = maxDepth;
    JsonEventReader reader(text, limits);
    Builder builder(text, record);
    // isObject() is false when the reader reported no value at all, which a missing record does
    // not pass.
    if (!reader.read(builder).ok() || !builder.isObject())
        return std::nullopt;
    return record;
}

unsigned ServerRecord::hashOf(QStringView key)
{
    // FNV-1a over the UTF-16 units: keys are short, and this is cheaper than a general hash.
    unsigned h = 2166136261u;
    for (const QChar c : key) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

QStringView ServerRecord::keyOf(const Member &member) const
{
    return QStringView(m_chars.constData() + member.keyAt, member.keySize);
}

QStringView ServerRecord::textOf(const Member &member) const
{
    return QStringView(m_chars.constData() + member.textAt, member.textSize);
}

// Records the start offset before appending. Views are rebuilt from these offsets on each use, so
// a later reallocation of m_chars does not invalidate them.
bool ServerRecord::appendUtf8(QByteArrayView utf8, int &at, int &size)
{
    at = int(m_chars.size());
    const qsizetype length = utf8.size();
    qsizetype ascii = 0;
    while (ascii < length && uchar(utf8[ascii]) < 0x80)
        ++ascii;
    // When every byte is below 0x80, each byte is one UTF-16 unit. Any other byte sends the whole
    // text through QString::fromUtf8.
    if (ascii == length) {
        // The usual text: ASCII, widened in place.
        m_chars.resize(at + length);
        QChar *out = m_chars.data() + at;
        for (qsizetype i = 0; i < length; ++i)
            out[i] = QChar(ushort(uchar(utf8[i])));
        size = int(length);
        return true;
    }
    const QString decoded = QString::fromUtf8(utf8);
    m_chars.append(decoded);
    size = int(decoded.size());
    return true;
}

void ServerRecord::appendChars(QStringView chars, int &at, int &size)
{
    at = int(m_chars.size());
    m_chars.append(chars);
    size = int(chars.size());
}

void ServerRecord::rehash(std::size_t members)
{
    // The slot count is the smallest power of two from 16 that is at least twice the member count:
    // 96 gives 256. The table is then at most half full, and a probe always ends at an empty slot.
    std::size_t count = 16;
    while (count < members * 2)
        count *= 2;
    m_slots.assign(count, Slot());
    const std::size_t mask = count - 1;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        // A superseded member has no slot of its own, because the slot of its key points at the
        // later member.
        if (m_members[i].superseded)
            continue;
        std::size_t at = m_members[i].hash & mask;
        while (m_slots[at].place != 0)
            at = (at + 1) & mask;
        m_slots[at] = { m_members[i].hash, int(i) + 1 };
    }
}

void ServerRecord::add(Member &&member)
{
    const QStringView key = keyOf(member);
    member.hash = hashOf(key);
    // Grows the table before it would pass half full. With 256 slots, the rehash comes when
    // m_distinct is 128, since 129 * 2 is more than 256. On a default record with no slots, the
    // first add() builds 16.
    if (std::size_t(m_distinct + 1) * 2 > m_slots.size())
        rehash(std::size_t(m_distinct + 1));
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = member.hash & mask;
    const int place = int(m_members.size()) + 1;
    while (m_slots[at].place != 0) {
        // Compares the stored hashes first, so the keys of other members are read only when the
        // hashes are equal.
        if (m_slots[at].hash == member.hash) {
            Member &there = m_members[std::size_t(m_slots[at].place - 1)];
            if (keyOf(there) == key) {
                // Of duplicate keys the last one counts, as in Qt's reader.
                there.superseded = true;
                // The slot is pointed at the new member. m_distinct is not raised, since the key
                // was already counted.
                m_slots[at].place = place;
                m_members.push_back(std::move(member));
                return;
            }
        }
        at = (at + 1) & mask;
    }
    m_slots[at] = { member.hash, place };
    m_members.push_back(std::move(member));
    ++m_distinct;
}

int ServerRecord::find(QStringView key) const
{
    // A default-constructed record has no table, and the mask below would not be valid without
    // one.
    if (m_slots.empty())
        return -1;
    const unsigned h = hashOf(key);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = h & mask; m_slots[at].place != 0; at = (at + 1) & mask) {
        if (m_slots[at].hash != h)
            continue;
        const int place = m_slots[at].place - 1;
        if (keyOf(m_members[std::size_t(place)]) == key)
            return place;
    }
    return -1;
}

namespace {

void prefetchRecordBytes(const void *begin, std::size_t bytes)
{
    const char *at = static_cast<const char *>(begin);
    // A prefetch hint every 64 bytes over the range. Each hint only asks for the memory and has no
    // effect on the results.
    for (std::size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(at + offset);
}

} // namespace

void ServerRecord::prefetch() const
{
    prefetchRecordBytes(m_slots.data(), m_slots.size() * sizeof(Slot));
    prefetchRecordBytes(m_members.data(), m_members.size() * sizeof(Member));
    prefetchRecordBytes(m_chars.constData(), std::size_t(m_chars.size()) * sizeof(QChar));
}

std::optional<ServerRecord::Kind> ServerRecord::kind(QStringView key) const
{
    const int at = find(key);
    if (at < 0)
        return std::nullopt;
    return m_members[std::size_t(at)].kind;
}

std::optional<QStringView> ServerRecord::textView(QStringView key) const
{
    const int at = find(key);
    if (at < 0 || m_members[std::size_t(at)].kind != Kind::Text)
        return std::nullopt;
    return textOf(m_members[std::size_t(at)]);
}

std::optional<QString> ServerRecord::text(QStringView key) const
{
    if (const std::optional<QStringView> view = textView(key))
        return view->toString();
    return std::nullopt;
}

// A text is copied out of m_chars into its own QString. Every other kind is returned as stored.
QJsonValue ServerRecord::value(QStringView key) const
{
    const int at = find(key);
    if (at < 0)
        return QJsonValue(QJsonValue::Undefined);
    const Member &member = m_members[std::size_t(at)];
    return member.kind == Kind::Text ? QJsonValue(textOf(member).toString()) : member.other;
}

QJsonObject ServerRecord::toObject() const
{
    // Walks the members in the order they were added and skips superseded ones, so each key
    // appears once, with its last value.
    QJsonObject object;
    for (const Member &member : m_members)
        if (!member.superseded)
            object.insert(keyOf(member).toString(),
                member.kind == Kind::Text ? QJsonValue(textOf(member).toString()) : member.other);
    return object;
}

} // namespace velmora
