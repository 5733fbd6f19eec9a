#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace velmora {

class LocalizationRuntime;

// The class-level face of the localisation runtime: every visible text goes through
// localizedStringForKey() (directly, through SDLoc's accessors or SDLoc2's properties).
//
// All members forward to the shared LocalizationRuntime (see there for the lookup rule and the
// thread contract). App wires the shared runtime's "Locale" access to the settings store before
// calling config() at launch; tests configure shared() or build their own LocalizationRuntime.
class SDLocalization
{
public:
    SDLocalization() = delete;

    static LocalizationRuntime &shared();

    // Launch, main thread: selects the interface language from the setting "Locale".
    static void config();
    // Main thread: chooses a language (nullopt: follow the system's) and loads its table.
    static void setCurrentLocale(const std::optional<QString> &locale);
    // "english" or "russian" exactly: chooses it and returns true; anything else returns false.
    static bool setCurrentLanguage(const QString &englishName);

    // The interface language code ("en", "ru", ...).
    static QString currentLocale();
    // The text of "STR_LANGUAGE": the language code that the texts carry (sent to the server).
    static QString currentLanguage();
    // The text of a key held in a variable; the key itself when no table has it. Any thread.
    static QString localizedStringForKey(const QString &key);
    static std::optional<QString> localizedStringForOptKey(const std::optional<QString> &key);
    // The text of a key written in the code ("STR_…", ASCII). Any thread.
    static QString text(const char *key);
    // Language code -> the language's own name, for the language choice; sorted by code.
    static QMap<QString, QString> localesDic();
};

} // namespace velmora
