#pragma once

#include "Core/Task/CheckList.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// One change of one entry of a task's check list, made to the list as stored when it is written
// (inside the write's transaction), so that what others did to the list meanwhile stays: an entry
// ticked by the performer, one added on another computer.
//
// An entry is named by where it came from: its name as stored and which of the entries of that
// name it was (Origin). The stored text has no ids; a name and its rank among equal names find
// the same entry in a list changed elsewhere, and never another entry by its position.
//
// Thread: a plain value; the functions are pure.
struct CheckListEdit
{
    struct Origin
    {
        QString name;
        // Which of the entries named `name` it is, from the top (0: the first).
        int rank = 0;

        bool operator==(const Origin &other) const = default;
    };

    enum class Kind {
        Rename, // the entry takes `name`; one gone meanwhile comes back with it, at the end
        Add, // a new open entry named `name` at the end
        Remove, // the entry goes (nothing when it is gone already)
        SetBox, // the entry's box becomes `box` (nothing when it is gone)
    };

    Kind kind = Kind::Add;
    std::optional<Origin> origin;
    QString name;
    QString box;

    static CheckListEdit rename(const Origin &origin, const QString &name);
    static CheckListEdit add(const QString &name);
    static CheckListEdit remove(const Origin &origin);
    static CheckListEdit setBox(const Origin &origin, const QString &box);

    // Applies the change to `entries`: the index of the entry it changed or added, none when it
    // changed nothing (its entry gone, or already as asked).
    std::optional<int> applyTo(std::vector<CheckList> &entries) const;
    // The same to a stored text (none: no check list); the text to store.
    std::optional<QString> appliedTo(const std::optional<QString> &stored) const;

    // Where each entry of `entries` comes from, in order.
    static std::vector<Origin> originsOf(const std::vector<CheckList> &entries);
    // The entry `origin` names in `entries`; none when there is no such entry.
    static std::optional<int> find(const std::vector<CheckList> &entries, const Origin &origin);
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::CheckListEdit::Origin)
