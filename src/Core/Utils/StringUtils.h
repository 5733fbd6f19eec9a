#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Text checks shared by forms and records.
//
// Thread: pure, callable from any thread.
class StringUtils
{
public:
    // The whole text is name@domain.tld by [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{1,}
    // (nothing before or after, not even a line break).
    static bool isValidEmailAddress(const QString &text);
    // Non-overlapping occurrences of `needle`, each search going on after the previous match;
    // accents and other marks are ignored on both sides, everything else compares exactly.
    // 0 for an empty needle.
    static int countInstances(const QString &text, const QString &needle);
    // Appends the UTF-8 bytes of the text.
    static void append(QByteArray &data, const QString &text);
};

} // namespace velmora
