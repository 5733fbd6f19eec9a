/*
 * Checks how LocalizationRuntime picks and reads a Localizable.strings table from <code>.lproj
 * folders under a resources root. A stored locale is used only when it has a valid code shape and
 * a folder with a table; any other stored value is erased. With no table chosen, text comes from
 * the first system language that has a table, else English. Once a table is loaded, absent keys
 * come back unchanged rather than falling back. Further tests cover the language list, lookups
 * while tables are swapped, the shared accessors, the default resources root and the accepted code
 * shapes.
 */
#include "Core/Localization/LocalizationRuntime.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "LanguageTree.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velmora;
using velmora::test::Entries;
using velmora::test::StoredLocale;

namespace {

// A resources tree with English and Russian tables and a decoy table outside the root that no
// stored value may ever reach.
class LocalizationRuntimeTest : public ::testing::Test
{
protected:
    // Each test gets its own temporary tree, and en and ru are the only tables unless a test
    // writes more.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("app/share/Resources"));
        test::writeTable(m_root, QStringLiteral("en"),
            { { "STR_LANGUAGE", "en" }, { "STR_LANGUAGE_NATIVE", "English" }, { "STR_OK", "OK" },
                { "Cancel", "Dismiss" }, { "CANCEL", "wrong case" },
                { "STR_ONLY_EN", "only in English" } });
        test::writeTable(m_root, QStringLiteral("ru"),
            { { "STR_LANGUAGE", "ru" }, { "STR_LANGUAGE_NATIVE", "Русский" },
                { "STR_OK", "Хорошо" }, { "Cancel", "Отмена" } });
        // <root>/../../evil.lproj: what "../../evil" would name if it ever became a path.
        test::writeTable(
            m_root + QStringLiteral("/../.."), QStringLiteral("evil"), { { "STR_OK", "EVIL" } });
    }

    // Builds a new runtime on every call from the current m_root and store, so tables written or a
    // root changed beforehand are seen. The getter and setter capture m_stored by address, so
    // resetting m_stored in place keeps them valid.
    LocalizationRuntime &runtime(const QStringList &systemLanguages = { QStringLiteral("en-US") })
    {
        m_runtime = std::make_unique<LocalizationRuntime>(
            m_root, m_stored.getter(), m_stored.setter(), systemLanguages);
        return *m_runtime;
    }

    test::TempDir m_dir;
    QString m_root;
    StoredLocale m_stored;
    std::unique_ptr<LocalizationRuntime> m_runtime;
};

// Keeps every log entry made while it exists, so a test can look for one particular warning.
struct Captured
{
    std::vector<Log::Entry> entries;
    int id = 0;
    Captured()
    {
        id = Log::addObserver([this](const Log::Entry &e) { entries.push_back(e); });
    }
    ~Captured() { Log::removeObserver(id); }
};

TEST_F(LocalizationRuntimeTest, FirstStartFollowsTheSystemLanguage)
{
    struct Row
    {
        const char *name;
        QStringList system;
        QString expectedOk;
        QString expectedLocale;
    };
    // With nothing stored, text comes from the first system language that has a table, while
    // currentLocale reports the language of the first system entry even without a table. For
    // example, de-DE, ru, en reads the Russian table but reports "de". An empty list or the C
    // locale gives "en".
    const std::vector<Row> rows = {
        { "system language shipped", { "ru-RU", "en-US" }, "Хорошо", "ru" },
        { "first shipped one wins", { "de-DE", "ru", "en" }, "Хорошо", "de" },
        { "none shipped: English", { "de-DE", "fr" }, "OK", "de" },
        { "no system language", {}, "OK", "en" },
        { "C locale", { "C" }, "OK", "en" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_stored = {};
        LocalizationRuntime &r = runtime(row.system);
        r.config();
        // config must not write the language it settled on back into the store.
        EXPECT_FALSE(m_stored.value.isValid());
        // Following the system language loads no chosen table, so table() stays null.
        EXPECT_EQ(r.table(), nullptr);
        EXPECT_EQ(r.text(QStringLiteral("STR_OK")), row.expectedOk);
        EXPECT_EQ(r.currentLocale(), row.expectedLocale);
        EXPECT_EQ(r.text(QStringLiteral("STR_NOWHERE")), QStringLiteral("STR_NOWHERE"));
    }
}

TEST_F(LocalizationRuntimeTest, RegionalFolderIsPreferredOverTheLanguageFolder)
{
    test::writeTable(m_root, QStringLiteral("pt"), { { "STR_OK", "pt" } });
    // Only the plain "pt" folder exists, so a pt-BR system falls back to it.
    EXPECT_EQ(runtime({ QStringLiteral("pt-BR") }).text(QStringLiteral("STR_OK")), "pt");
    test::writeTable(m_root, QStringLiteral("pt-BR"), { { "STR_OK", "pt-BR" } });
    // Once a pt-BR folder exists it wins, and the underscore form pt_BR finds it as well.
    EXPECT_EQ(runtime({ QStringLiteral("pt_BR") }).text(QStringLiteral("STR_OK")), "pt-BR");
}

TEST_F(LocalizationRuntimeTest, NoTablesAnywhereShowsKeys)
{
    m_root = m_dir.filePath(QStringLiteral("empty"));
    LocalizationRuntime &r = runtime();
    r.config();
    // With no folder at all, every lookup returns its key, including the language name key.
    EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("STR_OK"));
    EXPECT_EQ(r.currentLanguage(), QStringLiteral("STR_LANGUAGE"));
    EXPECT_TRUE(r.languages().isEmpty());
}

TEST_F(LocalizationRuntimeTest, StoredLanguageWithATableIsLoaded)
{
    m_stored.value = QStringLiteral("ru");
    LocalizationRuntime &r = runtime();
    r.config();
    ASSERT_NE(r.table(), nullptr);
    EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("Хорошо"));
    EXPECT_EQ(r.currentLocale(), QStringLiteral("ru"));
    EXPECT_EQ(r.currentLanguage(), QStringLiteral("ru"));
    // A valid stored value is kept exactly as it was.
    EXPECT_EQ(m_stored.value, QVariant(QStringLiteral("ru")));
}

TEST_F(LocalizationRuntimeTest, BadStoredLanguageFallsBackSafely)
{
    struct Row
    {
        const char *name;
        QVariant stored;
    };
    // "xx" has a valid shape but no folder, "EN" fails the lower-case rule, and the number and
    // list are not strings. Each must end like nothing stored on an en-US system, and the decoy
    // table would show "EVIL" if a value ever became a path.
    const std::vector<Row> rows = {
        { "path out of the root", QStringLiteral("../../evil") },
        { "path inside the name", QStringLiteral("en/../../../evil") },
        { "code without a folder", QStringLiteral("xx") },
        { "empty", QString() },
        { "upper case", QStringLiteral("EN") },
        { "absolute path", QStringLiteral("/etc/passwd") },
        { "a number", QVariant(42) },
        { "a list", QVariant(QStringList { "ru" }) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_stored.value = row.stored;
        LocalizationRuntime &r = runtime();
        r.config();
        EXPECT_FALSE(m_stored.value.isValid()) << "the bad value is removed";
        EXPECT_EQ(r.table(), nullptr);
        EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("OK"));
        EXPECT_EQ(r.currentLocale(), QStringLiteral("en"));
    }
}

TEST_F(LocalizationRuntimeTest, ChosenTableNeverFallsBackForAMissingKey)
{
    LocalizationRuntime &r = runtime({ QStringLiteral("en") });
    // The locale is chosen directly as ru while the system says en, and absent keys must not be
    // taken from the English table.
    r.setCurrentLocale(QStringLiteral("ru"));
    // The English fallback has this key; the loaded Russian table does not.
    EXPECT_EQ(r.text(QStringLiteral("STR_ONLY_EN")), QStringLiteral("STR_ONLY_EN"));
    EXPECT_EQ(r.text(QStringLiteral("cancel")), QStringLiteral("cancel")) << "case-sensitive";
}

TEST_F(LocalizationRuntimeTest, EmptyTableGivesEveryKeyBack)
{
    // A table file holding only a comment still loads, as an empty table.
    test::writeTableFile(m_root, QStringLiteral("eo.lproj"), "/* nothing yet */\n");
    LocalizationRuntime &r = runtime();
    r.setCurrentLocale(QStringLiteral("eo"));
    ASSERT_NE(r.table(), nullptr);
    EXPECT_TRUE(r.table()->isEmpty());
    EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("STR_OK"));
    EXPECT_EQ(r.text(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
}

TEST_F(LocalizationRuntimeTest, TableWithANonTextValueIsNotLoadedButTheChoiceStays)
{
    test::writeTableFile(m_root, QStringLiteral("de.lproj"),
        "\"STR_OK\" = \"Gut\";\n\"STR_LIST\" = (\"a\", \"b\");\n");
    Captured log;
    LocalizationRuntime &r = runtime({ QStringLiteral("ru") });
    // The choice is still stored and reported as "de"; only the lookups fall back, here to the ru
    // system language.
    r.setCurrentLocale(QStringLiteral("de"));
    EXPECT_EQ(r.table(), nullptr);
    EXPECT_EQ(m_stored.value, QVariant(QStringLiteral("de")));
    EXPECT_EQ(r.currentLocale(), QStringLiteral("de"));
    EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("Хорошо")) << "system fallback";

    // The warning must name the folder, the file and the line of the bad entry.
    bool reported = false;
    for (const Log::Entry &e : log.entries)
        reported |= e.level == Log::Level::Warning
            && e.message.contains(QStringLiteral("de.lproj/Localizable.strings: line 2"));
    EXPECT_TRUE(reported);
}

TEST_F(LocalizationRuntimeTest, ChoosingStoresFirstAndForgetsACodeWithoutTable)
{
    LocalizationRuntime &r = runtime();
    r.setCurrentLocale(QStringLiteral("ru"));
    EXPECT_EQ(m_stored.value, QVariant(QStringLiteral("ru")));
    EXPECT_EQ(m_stored.writes, 1);

    // fr has no folder, so the write count goes from 1 to 3.
    r.setCurrentLocale(QStringLiteral("fr"));
    EXPECT_EQ(m_stored.writes, 3) << "stored, then removed when no table is found";
    EXPECT_FALSE(m_stored.value.isValid());
    EXPECT_EQ(r.table(), nullptr);

    // Choosing nullopt after ru clears the store and drops the table, so the English system
    // language takes over again.
    r.setCurrentLocale(QStringLiteral("ru"));
    r.setCurrentLocale(std::nullopt);
    EXPECT_FALSE(m_stored.value.isValid());
    EXPECT_EQ(r.table(), nullptr);
    EXPECT_EQ(r.text(QStringLiteral("STR_OK")), QStringLiteral("OK"));
}

TEST_F(LocalizationRuntimeTest, LanguageByEnglishName)
{
    struct Row
    {
        const char *name;
        QString language;
        bool accepted;
        QVariant stored;
    };
    // Only lower-case English names of shipped languages are accepted. A rejected name leaves the
    // stored "ru" untouched, while an accepted one overwrites it.
    const std::vector<Row> rows = {
        { "english", "english", true, QStringLiteral("en") },
        { "russian", "russian", true, QStringLiteral("ru") },
        { "capitalised", "English", false, QStringLiteral("ru") },
        { "unlisted", "german", false, QStringLiteral("ru") },
        { "empty", "", false, QStringLiteral("ru") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_stored.value = QStringLiteral("ru");
        LocalizationRuntime &r = runtime();
        EXPECT_EQ(r.setCurrentLanguage(row.language), row.accepted);
        EXPECT_EQ(m_stored.value, row.stored);
    }
}

TEST_F(LocalizationRuntimeTest, OptionalKeyAndLanguageCode)
{
    LocalizationRuntime &r = runtime();
    r.setCurrentLocale(QStringLiteral("ru"));
    // An empty optional key gives an empty optional back, not an empty text.
    EXPECT_EQ(r.text(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(r.text(std::optional<QString>(QStringLiteral("STR_OK"))),
        std::optional<QString>(QStringLiteral("Хорошо")));
    EXPECT_EQ(r.text(std::optional<QString>(QStringLiteral("x"))), std::optional<QString>("x"));

    test::writeTable(m_root, QStringLiteral("fi"), { { "STR_OK", "Hyvä" } });
    r.setCurrentLocale(QStringLiteral("fi"));
    // The fi table has no STR_LANGUAGE entry, so the key itself comes back as the current
    // language.
    EXPECT_EQ(r.currentLanguage(), QStringLiteral("STR_LANGUAGE"));
}

TEST_F(LocalizationRuntimeTest, LanguageListOffersFoldersWithANativeName)
{
    // Folders without a table (Base, de) are left out, and so are a table without a native name
    // (fr), a native name that is a list (it) and a file cut off mid-text (pl). es is listed even
    // though another of its entries is a list.
    QDir().mkpath(m_root + QStringLiteral("/Base.lproj"));
    QDir().mkpath(m_root + QStringLiteral("/de.lproj")); // folder without a table
    test::writeTable(m_root, QStringLiteral("fr"), { { "STR_OK", "D'accord" } }); // no native name
    test::writeTableFile(m_root, QStringLiteral("es.lproj"),
        "\"STR_LANGUAGE_NATIVE\" = \"Español\";\n\"STR_X\" = (\"a\");\n");
    test::writeTableFile(m_root, QStringLiteral("it.lproj"), "\"STR_LANGUAGE_NATIVE\" = (\"x\");");
    test::writeTableFile(m_root, QStringLiteral("pl.lproj"), "\"STR_LANGUAGE_NATIVE\" = \"Pol");

    const QMap<QString, QString> expected
        = { { "en", "English" }, { "es", "Español" }, { "ru", "Русский" } };
    LocalizationRuntime &r = runtime();
    EXPECT_EQ(r.languages(), expected);
    r.setCurrentLocale(QStringLiteral("ru"));
    EXPECT_EQ(r.languages(), expected) << "not read through the chosen table";
}

TEST_F(LocalizationRuntimeTest, LookupsDuringTableReplacementSeeOneWholeTable)
{
    LocalizationRuntime &r = runtime();
    r.setCurrentLocale(QStringLiteral("en"));
    std::atomic<bool> stop = false;
    std::atomic<int> bad = 0;
    std::atomic<long> reads = 0;
    std::vector<std::thread> readers;
    // Three readers read the text and the language name in a loop while the main thread switches
    // between en and ru 200 times. Every value read must belong to one of the two tables.
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString ok = r.text(QStringLiteral("STR_OK"));
                const QString language = r.currentLanguage();
                if ((ok != QStringLiteral("OK") && ok != QStringLiteral("Хорошо"))
                    || (language != QStringLiteral("en") && language != QStringLiteral("ru")))
                    ++bad;
                ++reads;
            }
        });
    }
    for (int i = 0; i < 200; ++i)
        r.setCurrentLocale(i % 2 ? QStringLiteral("en") : QStringLiteral("ru"));
    // Waiting for 1000 reads in total makes sure the readers have run before they are stopped.
    while (reads.load() < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(LocalizationRuntimeTest, SharedAccessorsReadTheCurrentTableEveryTime)
{
    StoredLocale stored;
    // The scope sets the shared runtime's root, system languages and store, and puts the defaults
    // back when the test ends, so later tests see the usual shared runtime.
    test::SharedRuntimeScope scope(m_root, { QStringLiteral("en") }, stored);

    // No table chosen: the platform fallback is asked for the key "Cancel", not "CANCEL".
    EXPECT_EQ(SDLoc::CANCEL(), QStringLiteral("Dismiss"));
    EXPECT_EQ(SDLocalization::localizedStringForKey(QStringLiteral("STR_OK")), "OK");

    SDLocalization::setCurrentLocale(QStringLiteral("ru"));
    EXPECT_EQ(SDLocalization::currentLocale(), QStringLiteral("ru"));
    EXPECT_EQ(SDLoc::STR_OK(), QStringLiteral("Хорошо"));
    // A key the loaded table lacks comes back with its own letter case.
    EXPECT_EQ(SDLoc::STR_NEW_MESSAGE(), QStringLiteral("STR_New_Message"));

    SDLocalization::setCurrentLocale(QStringLiteral("en"));
    EXPECT_EQ(SDLoc::STR_OK(), QStringLiteral("OK"));
    EXPECT_EQ(SDLocalization::localizedStringForOptKey(std::nullopt), std::nullopt);
    // The locale list holds en and ru, the two folders with a table.
    EXPECT_EQ(SDLocalization::localesDic().keys(), (QStringList { "en", "ru" }));
}

TEST(LocalizationRuntimePaths, ResourcesRootFollowsTheEnvironmentElseTheExecutable)
{
    const QByteArray saved = qgetenv("VELMORA_RESOURCES_DIR");
    // A trailing slash in the environment value is removed from the root.
    qputenv("VELMORA_RESOURCES_DIR", "/opt/velmora-test/Resources/");
    EXPECT_EQ(
        LocalizationRuntime::defaultResourcesRoot(), QStringLiteral("/opt/velmora-test/Resources"));

    // Without the variable, the root lies next to the executable or under share/velmora one level
    // above it.
    qunsetenv("VELMORA_RESOURCES_DIR");
    const QString root = LocalizationRuntime::defaultResourcesRoot();
    const QString exeDir = QCoreApplication::applicationDirPath();
    EXPECT_TRUE(root == QDir::cleanPath(exeDir + QStringLiteral("/Resources"))
        || root == QDir::cleanPath(exeDir + QStringLiteral("/../share/velmora/Resources")))
        << root.toStdString();

    // The variable is set back only if it had a value before; otherwise it is left unset.
    if (!saved.isEmpty())
        qputenv("VELMORA_RESOURCES_DIR", saved);
}

TEST(LocalizationRuntimePaths, LanguageCodeShape)
{
    // Accepted codes start with two or three lower-case letters, optionally followed by parts
    // joined by '-' or '_' that hold letters or digits.
    for (const char *good : { "en", "ru", "pt-BR", "zh_Hant", "zh-Hant-TW", "ast", "de-1996" })
        EXPECT_TRUE(LocalizationRuntime::isLanguageCode(QString::fromLatin1(good))) << good;
    // Refused shapes include an empty string, a single letter, upper case, a whole word, trailing
    // or doubled separators, dots, slashes, spaces, non-ASCII letters, a one-letter part and a
    // nine-letter part.
    for (const char *bad : { "", "e", "EN", "english", "en-", "en--US", "en.US", "../en", "en/ru",
             "en-a", "en-abcdefghi", "en US", "ру" })
        EXPECT_FALSE(LocalizationRuntime::isLanguageCode(QString::fromUtf8(bad))) << bad;
}

} // namespace
