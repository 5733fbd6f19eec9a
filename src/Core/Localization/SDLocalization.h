#pragma once

#include <QString>

namespace velmora {

// The interface language and the key-to-text lookup every visible text goes through.
class SDLocalization
{
public:
    // The interface language code ("en", "ru", ...).
    static QString currentLocale();
    // The text of a key held in a variable; the key itself when no table has it.
    static QString localizedStringForKey(const QString &key);
};

} // namespace velmora
