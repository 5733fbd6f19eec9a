#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace velmora {

// Hands out one shared QString per distinct UTF-8 text, so values that repeat across many rows
// (logins, marker and project uids) are decoded and allocated once and then only referenced.
// Meant for columns of few distinct values: it holds at most `capacity` texts (a small table
// that stays in the processor's cache); past that, new texts are decoded as they come.
// Not thread-safe: one per reader.
class TextPool
{
public:
    explicit TextPool(size_t capacity = 1024);

    QString text(QByteArrayView utf8);
    size_t size() const { return m_size; }

private:
    struct Slot
    {
        size_t hash = 0;
        QByteArray key; // null: empty slot
        QString text;
    };

    std::vector<Slot> m_slots; // open addressing, at most half full
    size_t m_capacity;
    size_t m_size = 0;
};

} // namespace velmora
