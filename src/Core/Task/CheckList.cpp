/*
 * Reads and writes the stored check-list text: toArray cuts it into entries, toText joins the
 * named entries back, and unticked runs the one into the other with every box set open in between.
 */
#include "Core/Task/CheckList.h"

#include <QStringList>

namespace velmora {

QString CheckList::toggledBox() const
{
    // Only a box of exactly "1" is done, so "0", an absent box or any other text all toggle to
    // "1".
    return isDone() ? QStringLiteral("0") : QStringLiteral("1");
}

std::vector<CheckList> CheckList::toArray(const QString &text)
{
    std::vector<CheckList> entries;
    if (text.isEmpty())
        return entries;
    QString plain = text;
    plain.remove(QLatin1Char('\r'));
    const QStringList chunks = plain.split(QStringLiteral("\n\n"));
    for (const QString &chunk : chunks) {
        const QStringList lines = chunk.split(QLatin1Char('\n'));
        if (lines.size() < 2)
            continue;
        // The constructor takes the name first, so the second line goes first here;
        // "1\nMilk\n\n0\nBread" gives Milk with box "1" and Bread with box "0".
        entries.emplace_back(lines.at(1), lines.at(0));
    }
    return entries;
}

std::optional<QString> CheckList::toText(const std::vector<CheckList> &entries)
{
    QStringList parts;
    for (const CheckList &entry : entries) {
        if (!entry.name || entry.name->isEmpty())
            continue;
        // An absent box is written as "0", so that entry reads back as open.
        parts << entry.box.value_or(QStringLiteral("0")) + QLatin1Char('\n') + *entry.name;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

QString CheckList::unticked(const std::optional<QString> &text)
{
    std::vector<CheckList> entries = toArray(text.value_or(QString()));
    for (CheckList &entry : entries)
        entry.box = QStringLiteral("0");
    // A list with no named entry gives no text from toText, and then the empty text.
    return toText(entries).value_or(QString());
}

} // namespace velmora
