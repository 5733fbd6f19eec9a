/*
 * Converts between drag text and uid lists: split on line feeds, each piece trimmed (which drops a
 * Windows carriage return), repeats filtered through a set; joined back with line feeds.
 */
#include "Core/DataSources/DragText.h"

#include <QSet>

namespace velmora {

QStringList DragText::uids(const QString &text)
{
    QStringList uids;
    QSet<QString> seen;
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        const QString uid = piece.trimmed();
        if (uid.isEmpty() || seen.contains(uid))
            continue;
        seen.insert(uid);
        uids << uid;
    }
    return uids;
}

QString DragText::fromUids(const QStringList &uids)
{
    return uids.join(QLatin1Char('\n'));
}

} // namespace velmora
