#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace velmora::test {

// What `actual` lacks of `expected` and holds besides it, a few of each shortened: empty when the
// two are equal. For lists of thousands of lines, where printing both would bury the failure.
inline std::string listDifference(const QStringList &expected, const QStringList &actual)
{
    if (expected == actual)
        return {};
    QStringList missing;
    QStringList extra;
    for (const QString &line : expected)
        if (!actual.contains(line))
            missing << line.left(60);
    for (const QString &line : actual)
        if (!expected.contains(line))
            extra << line.left(60);
    return QStringLiteral("%1 of %2 missing (%3), %4 besides them (%5)%6")
        .arg(missing.size())
        .arg(expected.size())
        .arg(missing.mid(0, 3).join(QStringLiteral("; ")))
        .arg(extra.size())
        .arg(extra.mid(0, 3).join(QStringLiteral("; ")))
        .arg(
            missing.isEmpty() && extra.isEmpty() ? QStringLiteral(", in another order") : QString())
        .toStdString();
}

} // namespace velmora::test
