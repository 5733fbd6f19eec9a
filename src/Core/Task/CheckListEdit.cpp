/*
 * Builds single check-list changes and applies them by where an entry came from, not by its
 * position. originsOf gives each entry its name and rank, find walks the current list to the entry
 * of that name and rank, and applyTo changes only that entry. appliedTo wraps applyTo around the
 * stored text, reading it, applying the change and writing it back.
 */
#include "Core/Task/CheckListEdit.h"

namespace velmora {

CheckListEdit CheckListEdit::rename(const Origin &origin, const QString &name)
{
    CheckListEdit edit;
    edit.kind = Kind::Rename;
    edit.origin = origin;
    edit.name = name;
    return edit;
}

CheckListEdit CheckListEdit::add(const QString &name)
{
    CheckListEdit edit;
    edit.kind = Kind::Add;
    edit.name = name;
    return edit;
}

CheckListEdit CheckListEdit::remove(const Origin &origin)
{
    CheckListEdit edit;
    edit.kind = Kind::Remove;
    edit.origin = origin;
    return edit;
}

CheckListEdit CheckListEdit::setBox(const Origin &origin, const QString &box)
{
    CheckListEdit edit;
    edit.kind = Kind::SetBox;
    edit.origin = origin;
    edit.box = box;
    return edit;
}

std::vector<CheckListEdit::Origin> CheckListEdit::originsOf(const std::vector<CheckList> &entries)
{
    std::vector<Origin> origins;
    origins.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString name = entries[i].name.value_or(QString());
        int rank = 0;
        // The rank counts the earlier entries of the same name: for A, B, A the origins are (A,0),
        // (B,0), (A,1).
        for (size_t j = 0; j < i; ++j)
            if (entries[j].name.value_or(QString()) == name)
                ++rank;
        origins.push_back({ name, rank });
    }
    return origins;
}

std::optional<int> CheckListEdit::find(const std::vector<CheckList> &entries, const Origin &origin)
{
    int rank = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // An absent name compares as the empty name, as in originsOf, so find and originsOf agree
        // on ranks.
        if (entries[i].name.value_or(QString()) != origin.name)
            continue;
        if (rank == origin.rank)
            return int(i);
        ++rank;
    }
    return std::nullopt;
}

std::optional<int> CheckListEdit::applyTo(std::vector<CheckList> &entries) const
{
    // An empty name is never stored: naming an entry so removes it.
    if ((kind == Kind::Rename || kind == Kind::Add) && name.isEmpty()) {
        // An add with an empty name adds nothing, and a rename without an origin has no entry to
        // remove; a rename with one becomes a removal of that entry.
        if (kind == Kind::Add || !origin)
            return std::nullopt;
        return remove(*origin).applyTo(entries);
    }
    const std::optional<int> at = origin ? find(entries, *origin) : std::nullopt;
    switch (kind) {
    case Kind::Add:
        entries.emplace_back(name, QStringLiteral("0"));
        return int(entries.size()) - 1;
    case Kind::Rename:
        if (!at) {
            // Removed elsewhere while it was being renamed here: what was typed is not lost.
            entries.emplace_back(name, QStringLiteral("0"));
            return int(entries.size()) - 1;
        }
        // A rename to the name it already has changes nothing and answers none.
        if (entries[size_t(*at)].name == name)
            return std::nullopt;
        entries[size_t(*at)].name = name;
        return at;
    case Kind::Remove:
        if (!at)
            return std::nullopt;
        entries.erase(entries.begin() + *at);
        return at;
    case Kind::SetBox:
        if (!at || entries[size_t(*at)].box == box)
            return std::nullopt;
        entries[size_t(*at)].box = box;
        return at;
    }
    return std::nullopt;
}

std::optional<QString> CheckListEdit::appliedTo(const std::optional<QString> &stored) const
{
    std::vector<CheckList> entries = CheckList::toArray(stored.value_or(QString()));
    // When nothing changed, the stored text is answered as it was, not rewritten, so its carriage
    // returns and any lines toText would drop stay.
    if (!applyTo(entries))
        return stored;
    return CheckList::toText(entries);
}

} // namespace velmora
