#include "Core/Localization/SDLocalization.h"

namespace velmora {

// Placeholder until the language tables land: English, keys shown as themselves.
QString SDLocalization::currentLocale()
{
    return QStringLiteral("en");
}

QString SDLocalization::localizedStringForKey(const QString &key)
{
    return key;
}

} // namespace velmora
