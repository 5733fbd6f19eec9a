#pragma once

#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QVariant>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Readable gtest output for Qt texts (QString lives in the global namespace).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace velmora::test {

using Entries = std::vector<std::pair<QString, QString>>;

// "key" = "text"; lines (no escapes needed by the callers).
inline QByteArray stringsText(const Entries &entries)
{
    QString text = QStringLiteral("/* test table */\n");
    for (const auto &[key, value] : entries)
        text += QStringLiteral("\"%1\" = \"%2\";\n").arg(key, value);
    return text.toUtf8();
}

// Writes <root>/<folder>/Localizable.strings.
inline void writeTableFile(const QString &root, const QString &folder, const QByteArray &content)
{
    QDir().mkpath(root + QLatin1Char('/') + folder);
    QFile file(root + QLatin1Char('/') + folder + QStringLiteral("/Localizable.strings"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

inline void writeTable(const QString &root, const QString &code, const Entries &entries)
{
    writeTableFile(root, code + QStringLiteral(".lproj"), stringsText(entries));
}

// Stands in for the settings store's "Locale" entry.
struct StoredLocale
{
    QVariant value; // invalid: nothing stored
    int writes = 0;

    LocalizationRuntime::LocaleGetter getter()
    {
        return [this] { return value; };
    }
    LocalizationRuntime::LocaleSetter setter()
    {
        return [this](const std::optional<QString> &code) {
            ++writes;
            value = code ? QVariant(*code) : QVariant();
        };
    }
};

// Points the shared runtime (the one SDLoc, SDLoc2 and SDLocalization use) at a test tree for
// the scope's life, then puts the defaults back.
class SharedRuntimeScope
{
public:
    SharedRuntimeScope(
        const QString &root, const QStringList &systemLanguages, StoredLocale &stored)
    {
        LocalizationRuntime &runtime = SDLocalization::shared();
        runtime.setResourcesRoot(root);
        runtime.setSystemLanguages(systemLanguages);
        runtime.setLocaleAccess(stored.getter(), stored.setter());
        runtime.setCurrentLocale(std::nullopt);
    }
    ~SharedRuntimeScope()
    {
        LocalizationRuntime &runtime = SDLocalization::shared();
        runtime.setLocaleAccess({}, {});
        runtime.setCurrentLocale(std::nullopt);
        runtime.setResourcesRoot(LocalizationRuntime::defaultResourcesRoot());
        runtime.setSystemLanguages(LocalizationRuntime::systemUiLanguages());
    }
    SharedRuntimeScope(const SharedRuntimeScope &) = delete;
    SharedRuntimeScope &operator=(const SharedRuntimeScope &) = delete;
};

} // namespace velmora::test
