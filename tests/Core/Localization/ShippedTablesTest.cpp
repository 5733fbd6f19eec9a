/*
 * Checks the localization tables shipped with the program against the keys the code reads and
 * against each other. readShipped finds each language's Localizable.strings under shippedRoot and
 * parses it with StringsFileParser. An open or parse failure is recorded as a test failure and an
 * empty table is returned, so the later checks still run and report every key as missing. The
 * three tests compare each table's keys with SDLoc's entry keys, compare each language's
 * placeholders with English, and load the shipped root through LocalizationRuntime to confirm the
 * languages are listed and selectable.
 */
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/StringsFileParser.h"

#include "LanguageTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The first two tests loop over these codes, but OfferedInTheLanguageList has its own fixed map,
// so adding a language here also means adding it there.
const QStringList kShippedLanguages = { QStringLiteral("en"), QStringLiteral("ru") };

// The tables the build laid out: $VELMORA_RESOURCES_DIR, else the build tree's Resources folder
// beside the program (one level above the test executables).
QString shippedRoot()
{
    // When the variable is set, the build-tree probe is skipped and the runtime's default root is
    // used as is.
    if (!qEnvironmentVariableIsEmpty("VELMORA_RESOURCES_DIR"))
        return LocalizationRuntime::defaultResourcesRoot();
    const QString buildTree
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
    // If no Resources folder sits one level above the test executables, this also defers to the
    // runtime's default root.
    return QFileInfo(buildTree).isDir() ? buildTree : LocalizationRuntime::defaultResourcesRoot();
}

QString tablePath(const QString &code)
{
    return shippedRoot() + QLatin1Char('/') + code + QStringLiteral(".lproj/Localizable.strings");
}

StringsFileParser::Table readShipped(const QString &code)
{
    QFile file(tablePath(code));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << tablePath(code).toStdString();
        return {};
    }
    const auto parsed = StringsFileParser::parse(file.readAll());
    if (!parsed) {
        ADD_FAILURE() << tablePath(code).toStdString() << ": "
                      << parsed.error().detail.toStdString();
        return {};
    }
    return *parsed;
}

// Format specifiers and the bracketed tokens callers replace, in order of appearance.
QStringList placeholders(const QString &text)
{
    // The pattern is static, so it is compiled once for every call. It matches printf-style
    // specifiers with an optional positional index, flags, width, precision and length modifier,
    // with "@" allowed as a conversion and "%%" kept as its own match. It also matches the two
    // bracketed tokens. For example, "%1$@ of %d%%" yields "%1$@", "%d", "%%".
    static const QRegularExpression pattern(
        QStringLiteral(R"(%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|q|z|t|j|L)?)"
                       R"([@dDiuUxXoOfeEgGcCsSpaAF%]|\[Login\]|\[Password\])"));
    QStringList found;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured());
    return found;
}

// The set uses each entry's key, not its name, because the tables are indexed by key.
QSet<QString> textKeys()
{
    QSet<QString> keys;
    for (int i = 0; i < SDLoc::entryCount(); ++i)
        keys.insert(QString::fromLatin1(
            SDLoc::entries()[i].key.data(), qsizetype(SDLoc::entries()[i].key.size())));
    return keys;
}

TEST(ShippedTables, EachHoldsExactlyTheTextKeysWithRealTexts)
{
    const QSet<QString> expected = textKeys();
    // The plain English words these three keys are named after are their natural texts.
    const QSet<QString> englishWordKeys = { "Cancel", "Done", "Photos" };
    for (const QString &code : kShippedLanguages) {
        SCOPED_TRACE(code.toStdString());
        const StringsFileParser::Table table = readShipped(code);
        EXPECT_TRUE(table.duplicateKeys.isEmpty()) << table.duplicateKeys.join(' ').toStdString();
        EXPECT_TRUE(table.nonTextKeys.isEmpty());
        const QStringList keyList = table.texts.keys();
        const QSet<QString> keys(keyList.begin(), keyList.end());
        // Both set differences are checked, so an extra key and a missing key each show up by name
        // in the failure.
        EXPECT_EQ(keys - expected, QSet<QString>()) << "keys nobody reads";
        EXPECT_EQ(expected - keys, QSet<QString>()) << "keys without a text";

        for (auto it = table.texts.cbegin(); it != table.texts.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_FALSE(it.value().trimmed().isEmpty());
            // Only the English table may give these three keys their own key as the text.
            if (!(code == QStringLiteral("en") && englishWordKeys.contains(it.key()))) {
                EXPECT_NE(it.value(), it.key());
            }
            EXPECT_FALSE(it.value().contains(QStringLiteral("STR_")));
            EXPECT_FALSE(it.value().contains(QStringLiteral("TODO"), Qt::CaseInsensitive));
        }
        // STR_LANGUAGE must hold the table's own code, so a table laid out under the wrong folder
        // fails here.
        EXPECT_EQ(table.texts.value(QStringLiteral("STR_LANGUAGE")), code);
        EXPECT_FALSE(table.texts.value(QStringLiteral("STR_LANGUAGE_NATIVE")).isEmpty());
        // readTextTable fails on any non-text value, so this also confirms the table can be loaded
        // through the stricter path.
        EXPECT_TRUE(StringsFileParser::readTextTable(tablePath(code)).ok());
    }
}

TEST(ShippedTables, LanguagesAgreeOnWhatCallersFillIn)
{
    const StringsFileParser::Table english = readShipped(QStringLiteral("en"));
    for (const QString &code : kShippedLanguages) {
        SCOPED_TRACE(code.toStdString());
        const StringsFileParser::Table table = readShipped(code);
        for (auto it = english.texts.cbegin(); it != english.texts.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // A key missing from this table reads as an empty string, so any placeholder in the
            // English text makes the lists differ. Sorting compares only which placeholders
            // appear, because a translation may use them in a different order.
            QStringList mine = placeholders(table.texts.value(it.key()));
            QStringList theirs = placeholders(it.value());
            mine.sort();
            theirs.sort();
            EXPECT_EQ(mine, theirs);
        }

        const auto text
            = [&table](const char *key) { return table.texts.value(QString::fromLatin1(key)); };
        // Formats filled with exactly one argument.
        for (const char *key : { "STR_ALARMS_ENABLED_FORMATTED", "STR_INVITE_RESPONSE_OK_MSG" })
            EXPECT_EQ(placeholders(text(key)), QStringList { QStringLiteral("%@") }) << key;
        EXPECT_FALSE(placeholders(text("STR_INVITE_MSG")).isEmpty());
        // The order is part of the check: [Login] must come before [Password].
        EXPECT_EQ(placeholders(text("STR_WELCOME_WITH_APPLEID")),
            (QStringList { QStringLiteral("[Login]"), QStringLiteral("[Password]") }));
        // The sign-up note turns these two texts into links, so it must contain them.
        EXPECT_TRUE(text("STR_Reg_rules").contains(text("STR_Reg_rules_lic")));
        EXPECT_TRUE(text("STR_Reg_rules").contains(text("STR_Reg_rules_privicy")));
        // A number or "> 1" is appended directly to these.
        EXPECT_TRUE(text("STR_WILL_DELETE_TASKS").endsWith(QLatin1Char(' ')));
        EXPECT_TRUE(text("STR_NAME").endsWith(QLatin1Char(' ')));
        // Nothing else may carry a % that a formatter would take for a specifier.
        for (auto it = table.texts.cbegin(); it != table.texts.cend(); ++it)
            if (it.value().contains(QLatin1Char('%'))) {
                EXPECT_FALSE(placeholders(it.value()).isEmpty()) << it.key().toStdString();
            }
    }
}

TEST(ShippedTables, OfferedInTheLanguageList)
{
    // de-DE is given as the only system language, and it is not among the shipped codes.
    LocalizationRuntime runtime(shippedRoot(), {}, {}, { QStringLiteral("de-DE") });
    const QMap<QString, QString> expected = { { "en", "English" }, { "ru", "Русский" } };
    EXPECT_EQ(runtime.languages(), expected);
    // A system language that is not shipped reads the English table.
    EXPECT_EQ(runtime.text(QStringLiteral("STR_LANGUAGE")), QStringLiteral("en"));
    runtime.setCurrentLocale(QStringLiteral("ru"));
    // ASSERT stops the test if switching to ru left no table loaded.
    ASSERT_NE(runtime.table(), nullptr);
    EXPECT_EQ(runtime.currentLanguage(), QStringLiteral("ru"));
}

} // namespace
