#include "Controls/TextsOnTheirWay.h"

#include <algorithm>

namespace velmora {

quint64 TextsOnTheirWay::sent(
    const QString &uid, const QString &field, const QString &text, const QString &loaded)
{
    std::erase_if(
        m_entries, [&](const Entry &e) { return e.text.uid == uid && e.text.field == field; });
    m_entries.push_back({ ++m_last, { uid, field, text, loaded }, false });
    return m_last;
}

void TextsOnTheirWay::answered(quint64 id, bool stored)
{
    std::erase_if(m_entries, [&](Entry &e) {
        if (e.id != id)
            return false;
        e.stored = stored;
        return !stored;
    });
}

void TextsOnTheirWay::read(
    const QString &uid, const std::function<QString(const QString &field)> &value)
{
    std::erase_if(m_entries, [&](const Entry &e) {
        return e.stored && e.text.uid == uid && value(e.text.field) != e.text.loaded;
    });
}

void TextsOnTheirWay::forgetStored()
{
    std::erase_if(m_entries, [](const Entry &e) { return e.stored; });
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
