/*
 * Resolves the interface language and answers key-to-text lookups from tables read by
 * StringsFileParser. The collaborators (root, locale getter and setter, system languages) sit
 * under m_mutex. The chosen table, the platform fallback and the language list are shared pointers
 * swapped whole under m_stateMutex by publish() and copied by snapshot(), so a lookup never sees a
 * half-built table. The fallback and the language list are built on first use and dropped when the
 * root or the system languages change. setCurrentLocale() checks a code with isLanguageCode()
 * before it becomes part of a path, and stores the choice through the setter.
 */
#include "Core/Localization/LocalizationRuntime.h"

#include "Core/Localization/StringsFileParser.h"
#include "Core/Log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <utility>

namespace velmora {

namespace {

QString tableFileName()
{
    return QStringLiteral("Localizable.strings");
}
QString folderSuffix()
{
    return QStringLiteral(".lproj");
}
QString languageKey()
{
    return QStringLiteral("STR_LANGUAGE");
}
QString nativeNameKey()
{
    return QStringLiteral("STR_LANGUAGE_NATIVE");
}
// Caps the whole code, subtags and separators included, so a long chain of valid subtags is still
// refused.
constexpr qsizetype kMaxCodeLength = 64;

// Only ASCII ranges are accepted, because QChar's own letter tests would also let accented and
// other non-ASCII letters into a path.
bool isAsciiLower(QChar c)
{
    return c >= u'a' && c <= u'z';
}
bool isAsciiAlnum(QChar c)
{
    return isAsciiLower(c) || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The primary language subtag of a system language ("pt-BR" -> "pt"), lower-cased; empty when
// the entry has no such subtag (the "C" locale, for one).
QString primaryLanguage(const QString &language)
{
    // Either separator ends the primary subtag, so "pt-BR" and "pt_BR" both give "pt"; "C" becomes
    // "c", a single letter, and is refused.
    QString primary = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    primary = primary.toLower();
    return LocalizationRuntime::isLanguageCode(primary) ? primary : QString();
}

// "zh-Hant-TW" -> "zh-Hant-TW", "zh_Hant_TW", "zh-Hant", "zh_Hant", "zh": the folder names a
// system language may be shipped under, most specific first.
QStringList folderCandidates(const QString &language)
{
    // Underscores become hyphens before the split, so "zh_Hant_TW" gives the parts zh, Hant and
    // TW; empty parts from doubled separators are dropped.
    QStringList parts = QString(language)
                            .replace(QLatin1Char('_'), QLatin1Char('-'))
                            .split(QLatin1Char('-'), Qt::SkipEmptyParts);
    QStringList candidates;
    if (parts.isEmpty())
        return candidates;
    // Only the primary subtag is lower-cased and the others keep their case, so "EN-US" gives
    // "en-US" and "en_US".
    parts[0] = parts[0].toLower();
    while (!parts.isEmpty()) {
        for (const QChar separator : { QLatin1Char('-'), QLatin1Char('_') }) {
            const QString code = parts.join(separator);
            // A single part joins the same way with either separator, and the contains check keeps
            // one copy; a join that fails isLanguageCode is skipped, and shorter joins are still
            // tried.
            if (LocalizationRuntime::isLanguageCode(code) && !candidates.contains(code))
                candidates.append(code);
        }
        parts.removeLast();
    }
    return candidates;
}

QString describeStored(const QVariant &value)
{
    // Long values are cut to 40 characters plus "...", so an odd stored value stays short in the
    // log.
    QString text = value.toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(value.typeName()), text);
}

} // namespace

LocalizationRuntime::LocalizationRuntime(QString resourcesRoot, LocaleGetter getLocale,
    LocaleSetter setLocale, QStringList systemLanguages)
    : m_root(std::move(resourcesRoot))
    , m_getLocale(std::move(getLocale))
    , m_setLocale(std::move(setLocale))
    , m_systemLanguages(std::move(systemLanguages))
{ }

LocalizationRuntime::~LocalizationRuntime() = default;

QString LocalizationRuntime::defaultResourcesRoot()
{
    // A set variable wins even when that folder does not exist.
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);

    QString exeDir;
    // Without an application object, applicationDirPath() cannot be used, so the folder of the
    // canonical path of /proc/self/exe is taken instead.
    if (QCoreApplication::instance())
        exeDir = QCoreApplication::applicationDirPath();
    else
        exeDir = QFileInfo(QStringLiteral("/proc/self/exe"))
                     .canonicalFilePath()
                     .section(QLatin1Char('/'), 0, -2);
    const QString buildLayout = QDir::cleanPath(exeDir + QStringLiteral("/Resources"));
    const QString installLayout
        = QDir::cleanPath(exeDir + QStringLiteral("/../share/velmora/Resources"));
    // The installed layout is chosen only when the build layout is missing and the installed one
    // exists; otherwise the build path is returned, whether it exists or not.
    if (!QFileInfo(buildLayout).isDir() && QFileInfo(installLayout).isDir())
        return installLayout;
    return buildLayout;
}

QStringList LocalizationRuntime::systemUiLanguages()
{
    return QLocale::system().uiLanguages();
}

bool LocalizationRuntime::isLanguageCode(const QString &code)
{
    // ^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})*$ written out: no separators, dots or slashes can reach a
    // path through it.
    if (code.size() < 2 || code.size() > kMaxCodeLength)
        return false;
    qsizetype i = 0;
    // The primary subtag must be 2 or 3 lowercase letters, so "e" and "engl" stop here.
    while (i < code.size() && isAsciiLower(code[i]))
        ++i;
    if (i < 2 || i > 3)
        return false;
    // Each further subtag needs one separator and then 2 to 8 ASCII letters or digits: "pt-BR"
    // passes, while "en-" and "en--US" fail on an empty subtag.
    while (i < code.size()) {
        if (code[i] != u'-' && code[i] != u'_')
            return false;
        ++i;
        const qsizetype start = i;
        while (i < code.size() && isAsciiAlnum(code[i]))
            ++i;
        if (i - start < 2 || i - start > 8)
            return false;
    }
    return true;
}

void LocalizationRuntime::setResourcesRoot(const QString &root)
{
    // publish() takes m_stateMutex while m_mutex is held, which is the one lock order used
    // throughout.
    std::lock_guard lock(m_mutex);
    m_root = root;
    publish(m_fallback, std::shared_ptr<const Fallback>());
    publish(m_languages, std::shared_ptr<const QMap<QString, QString>>());
}

QString LocalizationRuntime::resourcesRoot() const
{
    std::lock_guard lock(m_mutex);
    return m_root;
}

void LocalizationRuntime::setLocaleAccess(LocaleGetter getLocale, LocaleSetter setLocale)
{
    std::lock_guard lock(m_mutex);
    m_getLocale = std::move(getLocale);
    m_setLocale = std::move(setLocale);
}

void LocalizationRuntime::setSystemLanguages(const QStringList &languages)
{
    std::lock_guard lock(m_mutex);
    m_systemLanguages = languages;
    // Only the fallback depends on the system languages; the language list comes from the root
    // alone and is kept.
    publish(m_fallback, std::shared_ptr<const Fallback>());
}

QString LocalizationRuntime::tablePath(const QString &code) const
{
    std::lock_guard lock(m_mutex);
    // This is only called with codes that passed isLanguageCode(), so the code adds exactly one
    // folder name.
    return m_root + QLatin1Char('/') + code + folderSuffix() + QLatin1Char('/') + tableFileName();
}

void LocalizationRuntime::storeLocale(const std::optional<QString> &locale) const
{
    // The setter is copied under the lock and called after the lock is released, so a setter that
    // calls back into this object does not block on m_mutex.
    LocaleSetter setter;
    {
        std::lock_guard lock(m_mutex);
        setter = m_setLocale;
    }
    if (setter)
        setter(locale);
}

void LocalizationRuntime::config()
{
    LocaleGetter getter;
    {
        std::lock_guard lock(m_mutex);
        getter = m_getLocale;
    }
    // A missing getter reads as nothing stored. A text of any shape goes to setCurrentLocale(),
    // which checks it; any other stored kind is logged and then removed through the nullopt path.
    const QVariant stored = getter ? getter() : QVariant();
    if (stored.typeId() == QMetaType::QString) {
        setCurrentLocale(stored.toString());
        return;
    }
    if (stored.isValid())
        VLOG_I(QStringLiteral("Interface language: ignoring a stored \"Locale\" of type %1")
                   .arg(QString::fromLatin1(stored.typeName())));
    setCurrentLocale(std::nullopt);
}

void LocalizationRuntime::setCurrentLocale(const std::optional<QString> &locale)
{
    // With no choice, the stored setting is removed and the chosen table dropped, so text() turns
    // to the platform fallback.
    if (!locale) {
        storeLocale(std::nullopt);
        publish(m_table, TablePtr());
        return;
    }

    const QString code = *locale;
    if (!isLanguageCode(code)) {
        // Never let a stored or chosen value become part of a path: it counts as no choice.
        VLOG_W(QStringLiteral("Interface language: %1 is not a language code; following the "
                              "system language")
                   .arg(describeStored(QVariant(code))));
        storeLocale(std::nullopt);
        publish(m_table, TablePtr());
        return;
    }

    // Stored before the file is looked at, so a table that fails to read keeps the choice.
    storeLocale(code);
    const QString path = tablePath(code);
    // A missing file undoes the store just made, so the next launch also follows the system.
    if (!QFileInfo(path).isFile()) {
        VLOG_I(QStringLiteral("Interface language: no table for \"%1\"; following the system "
                              "language")
                   .arg(code));
        storeLocale(std::nullopt);
        publish(m_table, TablePtr());
        return;
    }

    auto loaded = StringsFileParser::readTextTable(path);
    if (!loaded) {
        VLOG_W(QStringLiteral("Interface language \"%1\": the table is not usable (%2); texts "
                              "come from the system language")
                   .arg(code, loaded.error().detail));
        // Unlike a missing file, a bad table leaves the code stored; only the table is dropped.
        publish(m_table, TablePtr());
        return;
    }
    // The new table replaces the old one whole, and a lookup holding the old pointer keeps it
    // alive until it finishes.
    publish(m_table, TablePtr(std::make_shared<const Table>(std::move(loaded).value())));
}

bool LocalizationRuntime::setCurrentLanguage(const QString &englishName)
{
    // Keys match exactly and case-sensitively, so "English" returns false and changes nothing.
    static const QHash<QString, QString> languageToLocale = {
        { QStringLiteral("russian"), QStringLiteral("ru") },
        { QStringLiteral("english"), QStringLiteral("en") },
    };
    const auto it = languageToLocale.constFind(englishName);
    if (it == languageToLocale.constEnd())
        return false;
    setCurrentLocale(*it);
    return true;
}

QString LocalizationRuntime::currentLocale() const
{
    LocaleGetter getter;
    QStringList systemLanguages;
    {
        std::lock_guard lock(m_mutex);
        getter = m_getLocale;
        systemLanguages = m_systemLanguages;
    }
    const QVariant stored = getter ? getter() : QVariant();
    // The setting is read on each call and nothing is stored; a stored "EN" fails the shape check
    // and falls through to the system languages.
    if (stored.typeId() == QMetaType::QString && isLanguageCode(stored.toString()))
        return stored.toString();
    // System languages are tried in order, and the first with a usable primary subtag wins: ["C",
    // "pt-BR"] gives "pt".
    for (const QString &language : systemLanguages) {
        const QString primary = primaryLanguage(language);
        if (!primary.isEmpty())
            return primary;
    }
    return QStringLiteral("en");
}

QString LocalizationRuntime::currentLanguage() const
{
    return text(languageKey());
}

QString LocalizationRuntime::text(const QString &key) const
{
    // A chosen table answers alone: a key it lacks comes back as the key itself, and the fallback
    // is not consulted.
    if (const TablePtr table = snapshot(m_table)) {
        const auto it = table->constFind(key);
        return it != table->constEnd() ? *it : key;
    }
    // The first lookup without a chosen table may read files here to build the fallback.
    if (const auto fallbackTable = fallback()->table) {
        const auto it = fallbackTable->constFind(key);
        if (it != fallbackTable->constEnd())
            return *it;
    }
    return key;
}

std::optional<QString> LocalizationRuntime::text(const std::optional<QString> &key) const
{
    if (!key)
        return std::nullopt;
    return text(*key);
}

LocalizationRuntime::TablePtr LocalizationRuntime::table() const
{
    return snapshot(m_table);
}

std::shared_ptr<const LocalizationRuntime::Fallback> LocalizationRuntime::fallback() const
{
    // On the fast path, a published fallback is returned without taking m_mutex.
    if (auto known = snapshot(m_fallback))
        return known;

    std::lock_guard lock(m_mutex);
    if (auto known = snapshot(m_fallback)) // built by another thread meanwhile
        return known;

    // Candidates follow the order of the system languages, each most specific first: ["pt-BR",
    // "de"] gives pt-BR, pt_BR, pt and de, then "en" last.
    QStringList candidates;
    for (const QString &language : m_systemLanguages)
        for (const QString &code : folderCandidates(language))
            if (!candidates.contains(code))
                candidates.append(code);
    if (!candidates.contains(QStringLiteral("en")))
        candidates.append(QStringLiteral("en"));

    auto result = std::make_shared<Fallback>();
    for (const QString &code : std::as_const(candidates)) {
        const QString path = m_root + QLatin1Char('/') + code + folderSuffix() + QLatin1Char('/')
            + tableFileName();
        // A missing file is skipped quietly; an unreadable one is logged and the next candidate is
        // tried.
        if (!QFileInfo(path).isFile())
            continue;
        auto loaded = StringsFileParser::readTextTable(path);
        if (!loaded) {
            VLOG_W(QStringLiteral("Interface language: skipping the table of \"%1\" (%2)")
                       .arg(code, loaded.error().detail));
            continue;
        }
        // The first readable table wins, and later candidates are not opened.
        result->code = code;
        result->table = std::make_shared<const Table>(std::move(loaded).value());
        break;
    }
    // The empty result is published too, so lookups do not scan the disk again until the root or
    // the system languages change.
    if (!result->table)
        VLOG_W(QStringLiteral("Interface language: no language table under %1; texts show their "
                              "keys")
                   .arg(m_root));
    std::shared_ptr<const Fallback> built = std::move(result);
    publish(m_fallback, built);
    return built;
}

QMap<QString, QString> LocalizationRuntime::languages() const
{
    // Uses the same double check as fallback(): a snapshot first, then again under m_mutex.
    if (auto known = snapshot(m_languages))
        return *known;

    std::lock_guard lock(m_mutex);
    if (auto known = snapshot(m_languages))
        return *known;

    auto map = std::make_shared<QMap<QString, QString>>();
    const QDir root(m_root);
    // Lists only directories whose names end in ".lproj", sorted by name.
    const QStringList folders = root.entryList(
        { QStringLiteral("*") + folderSuffix() }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &folder : folders) {
        const QString code = folder.chopped(folderSuffix().size());
        // "Base.lproj" gives "Base", whose capital letter fails the shape check, so that folder is
        // skipped.
        if (!isLanguageCode(code))
            continue;
        QFile file(root.filePath(folder + QLatin1Char('/') + tableFileName()));
        if (!file.open(QIODevice::ReadOnly))
            continue; // a folder without a table (a base-interface folder) offers no language
        // Only the one entry matters here, so other entries of any kind don't hide a language.
        const auto parsed = StringsFileParser::parse(file.readAll());
        if (!parsed) {
            VLOG_D(QStringLiteral("Language list: skipping \"%1\" (%2)")
                       .arg(code, parsed.error().detail));
            continue;
        }
        // A table without the native-name entry offers no language, even when it parses.
        const auto name = parsed->texts.constFind(nativeNameKey());
        if (name != parsed->texts.constEnd())
            map->insert(code, *name);
    }
    std::shared_ptr<const QMap<QString, QString>> built = std::move(map);
    publish(m_languages, built);
    // Callers get a copy of the map, and the published one stays unchanged.
    return *built;
}

} // namespace velmora
