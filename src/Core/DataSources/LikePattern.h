#pragma once

#include <QString>

#include <optional>

namespace velmora {

// LIKE patterns whose user-given part is taken literally: every LIKE the task lists write ends in
// "escape '\'", and the text bound for it has "\", "%" and "_" escaped, so a search for "50%"
// finds "50%" and not "50 items".
//
// Lists kept in one column as entries joined by ".." (tag uids, shared-access logins) are matched
// by whole entry: the column wrapped in ".." must contain ".." + entry + "..", so "bob@x" does
// not match "jimbob@x".
//
// Thread: pure functions.
class LikePattern
{
public:
    // `text` with "\", "%" and "_" preceded by "\".
    static QString escaped(const QString &text);
    // The pattern of "contains `text`".
    static QString contains(const QString &text);
    // The SQL that tests whether the ".."-joined list in `column` holds an entry; one "?" for
    // entryPattern(entry). A NULL column matches nothing.
    static QString listEntryCondition(const QString &column);
    static QString entryPattern(const QString &entry);
    // The same test on a stored list, for membership tests on cached nodes. Entries compare as
    // SQLite's LIKE does: ASCII letters in either case.
    static bool listHasEntry(const std::optional<QString> &list, const QString &entry);
};

} // namespace velmora
