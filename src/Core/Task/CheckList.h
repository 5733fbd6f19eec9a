#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// One entry of a task's check list, and the stored form of the whole list.
//
// The list lives in the task's synchronised field "checkList" as one text: the entries in order,
// joined by two line feeds; each entry is its box line ("1" done, "0" open; any other value
// reads as open), one line feed and its name. Entries with an empty name are never written; a
// list without a named entry is no check list at all (the field holds none, never "").
//
// Thread: a plain value; the functions are pure.
struct CheckList
{
    std::optional<QString> name;
    std::optional<QString> box;

    CheckList() = default;
    CheckList(std::optional<QString> name, std::optional<QString> box)
        : name(std::move(name))
        , box(std::move(box))
    { }

    bool isDone() const { return box && *box == QLatin1String("1"); }
    // The box a click gives: "1" becomes "0", any other value "1".
    QString toggledBox() const;

    bool operator==(const CheckList &other) const = default;

    // Reads a stored text: carriage returns are dropped, the text is cut at every blank line,
    // and each chunk of at least two lines gives one entry (box = first line, name = second;
    // further lines are dropped). An empty text gives no entries.
    static std::vector<CheckList> toArray(const QString &text);
    // The stored text of `entries`: the named ones in order; none when no entry has a name.
    static std::optional<QString> toText(const std::vector<CheckList> &entries);
    // The same list with every entry open; an absent or empty list gives the empty text.
    static QString unticked(const std::optional<QString> &text);
};

} // namespace velmora
