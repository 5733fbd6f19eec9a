/*
 * Reads the values the client sends to describe itself. The fallback login and password come from
 * the settings when a non-empty text is stored there, and from the header's constants otherwise.
 * The version, the interface language and the first system language come from Qt and the
 * localization table.
 */
#include "Core/Sync/SDSoapClientInfo.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"

#include <QCoreApplication>
#include <QLocale>

namespace velmora {

namespace {

// An unset key and a stored empty text both give the fallback, so an empty setting can't blank the
// value sent.
QString textOr(const SDUserDefaults &defaults, SETTINGS_KEY key, QLatin1StringView fallback)
{
    const std::optional<QString> stored = defaults.stringValue(key);
    return stored && !stored->isEmpty() ? *stored : QString(fallback);
}

} // namespace

QString SDSoapClientInfo::fallbackLogin(const SDUserDefaults &defaults)
{
    return textOr(defaults, SETTINGS_KEY::syncFallbackLogin, kDefaultFallbackLogin);
}

QString SDSoapClientInfo::fallbackPassword(const SDUserDefaults &defaults)
{
    return textOr(defaults, SETTINGS_KEY::syncFallbackPassword, kDefaultFallbackPassword);
}

std::optional<QString> SDSoapClientInfo::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

QString SDSoapClientInfo::language()
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_LANGUAGE"));
}

std::optional<QString> SDSoapClientInfo::systemLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty() || languages.first().isEmpty())
        return std::nullopt;
    return languages.first();
}

} // namespace velmora
