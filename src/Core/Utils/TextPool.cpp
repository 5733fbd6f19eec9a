/*
 * Interns decoded UTF-8 texts in an open-addressed table with linear probing, keyed by the bytes
 * and their qHash with seed 0. text() is the only entry point: one probe both finds a stored text
 * and inserts a new one.
 */
#include "Core/Utils/TextPool.h"

#include <QHashFunctions>

#include <bit>

namespace velmora {

TextPool::TextPool(size_t capacity)
    : m_slots(std::bit_ceil(2 * std::max<size_t>(capacity, 1)))
    , m_capacity(std::max<size_t>(capacity, 1))
{ }

QString TextPool::text(QByteArrayView utf8)
{
    const size_t hash = qHash(utf8, 0);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.key.isNull()) {
            QString decoded = QString::fromUtf8(utf8);
            // At capacity the text is still decoded and returned, just not stored.
            if (m_size < m_capacity) {
                slot.hash = hash;
                // Never null, even for an empty text, so the slot reads as taken.
                slot.key = utf8.isEmpty() ? QByteArray("", 0) : utf8.toByteArray();
                slot.text = decoded;
                ++m_size;
            }
            return decoded;
        }
        if (slot.hash == hash && QByteArrayView(slot.key) == utf8)
            return slot.text;
    }
}

} // namespace velmora
