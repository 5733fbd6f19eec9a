#include "Controls/TextsOnTheirWay.h"

#include <algorithm>

namespace velmora {

quint64 TextsOnTheirWay::sent(const QString &uid, const QString &field, const QString &text)
{
    std::erase_if(
        m_entries, [&](const Entry &e) { return e.text.uid == uid && e.text.field == field; });
    m_entries.push_back({ ++m_last, { uid, field, text }, std::nullopt });
    return m_last;
}

void TextsOnTheirWay::answered(quint64 id, std::optional<qint32> counter)
{
    std::erase_if(m_entries, [&](Entry &e) {
        if (e.id != id)
            return false;
        e.stored = counter;
        return !counter;
    });
}

void TextsOnTheirWay::read(
    const QString &uid, const std::function<qint32(const QString &field)> &counter)
{
    // Every change of a field raises its counter (a write here by one, a sync's to the server's
    // greater one): a read showing the counter the write left, or a greater one, was made after
    // the write, whatever text it shows.
    std::erase_if(m_entries, [&](const Entry &e) {
        return e.stored && e.text.uid == uid && counter(e.text.field) >= *e.stored;
    });
}

void TextsOnTheirWay::forgetStored()
{
    std::erase_if(m_entries, [](const Entry &e) { return e.stored.has_value(); });
}

std::optional<QString> TextsOnTheirWay::text(const QString &uid, const QString &field) const
{
    for (const Entry &e : m_entries)
        if (e.text.uid == uid && e.text.field == field)
            return e.text.text;
    return std::nullopt;
}

std::vector<TextsOnTheirWay::Text> TextsOnTheirWay::of(const QString &uid) const
{
    std::vector<Text> texts;
    for (const Entry &e : m_entries)
        if (e.text.uid == uid)
            texts.push_back(e.text);
    return texts;
}

} // namespace velmora
