#include "Core/DataSources/LikePattern.h"

namespace velmora {

namespace {

const QString kSeparator = QStringLiteral("..");

// SQLite's LIKE folds ASCII letters only; so does this comparison.
bool equalIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

QString LikePattern::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

QString LikePattern::contains(const QString &text)
{
    return QLatin1Char('%') + escaped(text) + QLatin1Char('%');
}

QString LikePattern::listEntryCondition(const QString &column)
{
    return QStringLiteral("('..' || ") + column + QStringLiteral(" || '..' like ? escape '\\')");
}

QString LikePattern::entryPattern(const QString &entry)
{
    return QStringLiteral("%..") + escaped(entry) + QStringLiteral("..%");
}

bool LikePattern::listHasEntry(const std::optional<QString> &list, const QString &entry)
{
    if (!list)
        return false;
    // The same test as the SQL: the entry between separators inside ".." + list + "..", so an
    // entry that itself holds ".." still matches as it does there.
    const QString wrapped = kSeparator + *list + kSeparator;
    const QString needle = kSeparator + entry + kSeparator;
    if (needle.size() > wrapped.size())
        return false;
    for (qsizetype i = 0; i + needle.size() <= wrapped.size(); ++i) {
        if (equalIgnoringAsciiCase(QStringView(wrapped).mid(i, needle.size()), needle))
            return true;
    }
    return false;
}

} // namespace velmora
