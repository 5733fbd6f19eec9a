/*
 * Every static member forwards to one LocalizationRuntime, which shared() creates on first use and
 * keeps for the rest of the program.
 */
#include "Core/Localization/SDLocalization.h"

#include "Core/Localization/LocalizationRuntime.h"

namespace velmora {

LocalizationRuntime &SDLocalization::shared()
{
    // As a function-local static it is initialised once, thread-safely, by whichever thread calls
    // first.
    static LocalizationRuntime runtime;
    return runtime;
}

void SDLocalization::config()
{
    shared().config();
}

void SDLocalization::setCurrentLocale(const std::optional<QString> &locale)
{
    shared().setCurrentLocale(locale);
}

bool SDLocalization::setCurrentLanguage(const QString &englishName)
{
    return shared().setCurrentLanguage(englishName);
}

QString SDLocalization::currentLocale()
{
    return shared().currentLocale();
}

QString SDLocalization::currentLanguage()
{
    return shared().currentLanguage();
}

QString SDLocalization::localizedStringForKey(const QString &key)
{
    return shared().text(key);
}

QString SDLocalization::text(const char *key)
{
    // fromLatin1 maps each byte to one UTF-16 code unit, so ASCII keys convert exactly; other
    // bytes are not read as UTF-8.
    return shared().text(QString::fromLatin1(key));
}

std::optional<QString> SDLocalization::localizedStringForOptKey(const std::optional<QString> &key)
{
    return shared().text(key);
}

QMap<QString, QString> SDLocalization::localesDic()
{
    return shared().languages();
}

} // namespace velmora
