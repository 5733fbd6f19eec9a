#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// The interface language and the one key-to-text lookup rule.
//
// Language tables are "Localizable.strings" files in "<code>.lproj" folders under a resources
// root. The chosen language comes from the setting "Locale", read and written through an injected
// getter and setter (none stored when they are not given).
//
// The lookup rule: while a chosen language's table is loaded, its text for the key, or the key
// itself when the table lacks it (an empty table gives every key back). While no table is chosen,
// the platform fallback: the table of the first system UI language that has one, else the
// English table; a key missing there (or no such table at all) gives the key itself.
//
// Threads: lookups (text(), currentLocale(), languages()) may run on any thread at any time; the
// table is replaced whole and never changed in place, so a lookup sees the old table or the new
// one, never a mix. config(), setCurrentLocale() and the collaborators' setters belong to the
// main thread.
class LocalizationRuntime
{
public:
    using Table = QHash<QString, QString>;
    using TablePtr = std::shared_ptr<const Table>;
    // The stored "Locale" value: an invalid QVariant when nothing is stored.
    using LocaleGetter = std::function<QVariant()>;
    // Stores a code under "Locale", or removes "Locale" when given nullopt.
    using LocaleSetter = std::function<void(const std::optional<QString> &)>;

    explicit LocalizationRuntime(QString resourcesRoot = defaultResourcesRoot(),
        LocaleGetter getLocale = {}, LocaleSetter setLocale = {},
        QStringList systemLanguages = systemUiLanguages());
    ~LocalizationRuntime();

    LocalizationRuntime(const LocalizationRuntime &) = delete;
    LocalizationRuntime &operator=(const LocalizationRuntime &) = delete;

    // Where the shipped tables are: $VELMORA_RESOURCES_DIR when set, else <exe dir>/Resources
    // (build tree), else <exe dir>/../share/velmora/Resources (installed).
    static QString defaultResourcesRoot();
    static QStringList systemUiLanguages();
    // "en", "pt-BR", "zh_Hant"...: the only codes that ever become part of a path.
    static bool isLanguageCode(const QString &code);

    // Collaborators. Changing the root or the system languages forgets the platform table and the
    // language list, which are then read again on next use; the chosen table stays as it is.
    void setResourcesRoot(const QString &root);
    QString resourcesRoot() const;
    void setLocaleAccess(LocaleGetter getLocale, LocaleSetter setLocale);
    void setSystemLanguages(const QStringList &languages);

    // Launch: chooses the language from the stored "Locale" (a text naming a shipped language),
    // else follows the system; a stored value of any other kind or shape is removed.
    void config();
    // Chooses a language (stored under "Locale" first) and loads its table; a code without a
    // table file, or not shaped like a language code, acts as nullopt: "Locale" is removed and the
    // system's language is used. A file that exists but is not a table of texts leaves the code
    // stored and no table loaded (texts then come from the platform fallback); the reason is
    // logged with the file and line.
    void setCurrentLocale(const std::optional<QString> &locale);
    // "english" / "russian" (exactly): chooses that language and returns true; else false.
    bool setCurrentLanguage(const QString &englishName);

    // The stored "Locale" when it is a text shaped like a language code, else the system's
    // language code ("en" when the system gives none). It does not check for a table.
    QString currentLocale() const;
    // The text of "STR_LANGUAGE": the language code the texts carry.
    QString currentLanguage() const;
    QString text(const QString &key) const;
    std::optional<QString> text(const std::optional<QString> &key) const;

    // The loaded table of the chosen language, or null while none is loaded.
    TablePtr table() const;
    // Code -> the language's own name ("STR_LANGUAGE_NATIVE"), for every folder under the root
    // whose table holds that text; sorted by code. Built on first use, then kept.
    QMap<QString, QString> languages() const;

private:
    struct Fallback
    {
        QString code; // empty when no table serves as the fallback
        TablePtr table;
    };

    QString tablePath(const QString &code) const;
    std::shared_ptr<const Fallback> fallback() const;
    void storeLocale(const std::optional<QString> &locale) const;

    template <typename T>
    std::shared_ptr<const T> snapshot(const std::shared_ptr<const T> &slot) const
    {
        std::lock_guard lock(m_stateMutex);
        return slot;
    }
    template <typename T>
    void publish(std::shared_ptr<const T> &slot, std::shared_ptr<const T> value) const
    {
        std::lock_guard lock(m_stateMutex);
        slot.swap(value); // the old value is released outside the lock, when `value` dies
    }

    // Guards the collaborators and the one-time builds of the fallback and the language list.
    mutable std::mutex m_mutex;
    QString m_root;
    LocaleGetter m_getLocale;
    LocaleSetter m_setLocale;
    QStringList m_systemLanguages;

    // Guards only the three published values below, each replaced whole and never changed in
    // place: a lookup holds it just long enough to copy one pointer. Taken after m_mutex, never
    // before it.
    mutable std::mutex m_stateMutex;
    TablePtr m_table;
    mutable std::shared_ptr<const Fallback> m_fallback;
    mutable std::shared_ptr<const QMap<QString, QString>> m_languages;
};

} // namespace velmora
