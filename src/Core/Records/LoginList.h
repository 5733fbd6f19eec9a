#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Lists of logins (or uids) stored in one text field joined by "..": the members of a project or
// a board, the tags of a task. Membership compares whole entries exactly, never substrings, so
// "ann@x.com" is not a member of "joann@x.com".
//
// Thread: pure, callable from any thread.
class LoginList
{
public:
    static QString separator() { return QStringLiteral(".."); }

    // The entries in stored order; an empty text has one empty entry, as the stored form reads.
    static QStringList split(const QString &joined);
    static QString join(const QStringList &entries);
    // False for an absent list or an empty login.
    static bool contains(const std::optional<QString> &joined, const QString &login);
    // The same whole-entry test with ASCII letters compared in either case, as e-mail logins
    // are (and as SQLite's LIKE compares the member lists in the queries): "Ann@X.com" is a
    // member of "ann@x.com..bob@x.com", "ann@x.com" still not of "joann@x.com".
    static bool containsLogin(const std::optional<QString> &joined, const QString &login);
    static bool sameLogin(QStringView a, QStringView b);
};

} // namespace velmora
