/*
 * Splits, joins and searches login lists joined by separator(). containsLogin() walks the text in
 * place and compares each entry with ASCII-only case folding, without building a list.
 */
#include "Core/Records/LoginList.h"

namespace velmora {

QStringList LoginList::split(const QString &joined)
{
    return joined.split(separator());
}

QString LoginList::join(const QStringList &entries)
{
    return entries.join(separator());
}

bool LoginList::contains(const std::optional<QString> &joined, const QString &login)
{
    // An absent list or an empty login never matches, so the one empty entry of an empty text is
    // never reported as a member.
    if (!joined || login.isEmpty())
        return false;
    return split(*joined).contains(login);
}

bool LoginList::sameLogin(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // Only A to Z are folded, so every other character must match exactly.
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

bool LoginList::containsLogin(const std::optional<QString> &joined, const QString &login)
{
    if (!joined || login.isEmpty())
        return false;
    const QString separator = LoginList::separator();
    qsizetype start = 0;
    // The test is <= so that the entry after a trailing separator is checked too. For "a.." the
    // loop yields "a" and then an empty entry, and start then moves to 5, past the size of 3,
    // which ends the loop.
    while (start <= joined->size()) {
        qsizetype end = joined->indexOf(separator, start);
        if (end < 0)
            end = joined->size();
        if (sameLogin(QStringView(*joined).mid(start, end - start), login))
            return true;
        start = end + separator.size();
    }
    return false;
}

} // namespace velmora
