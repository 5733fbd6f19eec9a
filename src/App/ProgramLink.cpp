/*
 * Parses a link of the program's own scheme into a kind and an upper-cased key. It returns nothing
 * for any other scheme and for a key not shaped like a uid.
 */
#include "App/ProgramLink.h"

#include "Core/Files/DataFolder.h"

#include <QByteArray>

namespace velmora {

namespace {

const QString kFile = QStringLiteral("vl://file?");
const QString kTask = QStringLiteral("vl://planning?");
const QString kCard = QStringLiteral("vl://card?");

// Removes the prefix joined to an opening brace, then every closing brace, then upper-cases the
// text. Without the brace, the prefix is not removed and stays in the key.
QString bracedKey(QString text, const QString &prefix)
{
    text.remove(prefix + QLatin1Char('{'));
    text.remove(QLatin1Char('}'));
    return text.toUpper();
}

} // namespace

std::optional<ProgramLink> ProgramLink::parse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));

    ProgramLink link;
    if (decoded.startsWith(kFile)) {
        QString key = decoded;
        // remove() takes out every occurrence of the prefix, not only the leading one; the braces
        // are removed after upper-casing.
        key.remove(kFile);
        key = key.toUpper();
        key.remove(QLatin1Char('{'));
        key.remove(QLatin1Char('}'));
        link.kind = Kind::File;
        link.key = key;
    } else if (decoded.startsWith(kTask)) {
        link.kind = Kind::Task;
        link.key = bracedKey(decoded, kTask);
    } else if (decoded.startsWith(kCard)) {
        link.kind = Kind::Card;
        link.key = bracedKey(decoded, kCard);
    } else {
        return std::nullopt;
    }
    // Links come from any web page or document: only a uid-shaped key is ever looked up.
    if (!DataFolder::isUidShaped(link.key))
        return std::nullopt;
    return link;
}

} // namespace velmora
