/*
 * Builds SDLoc2 from the VELMORA_TEXT_KEYS list twice, keeping only the rows that
 * VELMORA_TEXT_KEY_IF_BOUND_<bound> lets through. The first expansion makes getters that read
 * their key through SDLocalization on every call; the second makes a constexpr array of names and
 * keys. On first use that array becomes one shared table: the names in list order plus a hash from
 * name to key. value, setValue, propertyNames and keyForProperty all read that table.
 */
#include "Core/Localization/SDLoc2.h"

#include "Core/Localization/SDLocalization.h"

#include <QHash>

#include <iterator>

namespace velmora {

#define VELMORA_SDLOC2_DEFINE_BOUND(name, key)                                                     \
    QString SDLoc2::name() const                                                                   \
    {                                                                                              \
        return SDLocalization::localizedStringForKey(QStringLiteral(key));                         \
    }
// bound is pasted as a token onto the macro name, so the list must give it as a plain literal; an
// expression there would not form a macro name.
#define VELMORA_SDLOC2_DEFINE(name, key, bound)                                                    \
    VELMORA_TEXT_KEY_IF_BOUND_##bound(VELMORA_SDLOC2_DEFINE_BOUND(name, key))
VELMORA_TEXT_KEYS(VELMORA_SDLOC2_DEFINE)
#undef VELMORA_SDLOC2_DEFINE
#undef VELMORA_SDLOC2_DEFINE_BOUND

namespace {

struct PropertyRow
{
    const char *name;
    const char *key;
};

// A plain table walked by one loop: one statement per row made this the slowest file to compile
// (over a quarter of an hour under the address sanitizer).
#define VELMORA_SDLOC2_ROW_BOUND(name, key) PropertyRow { #name, key },
#define VELMORA_SDLOC2_ROW(name, key, bound)                                                       \
    VELMORA_TEXT_KEY_IF_BOUND_##bound(VELMORA_SDLOC2_ROW_BOUND(name, key))
constexpr PropertyRow kPropertyRows[] = { VELMORA_TEXT_KEYS(VELMORA_SDLOC2_ROW) };
#undef VELMORA_SDLOC2_ROW
#undef VELMORA_SDLOC2_ROW_BOUND

// names and keyByName are filled from the same rows in one pass, so every name in names also has a
// key.
struct PropertyTable
{
    QStringList names;
    QHash<QString, QString> keyByName;

    PropertyTable()
    {
        names.reserve(qsizetype(std::size(kPropertyRows)));
        keyByName.reserve(qsizetype(std::size(kPropertyRows)));
        for (const PropertyRow &row : kPropertyRows) {
            const QString name = QString::fromLatin1(row.name);
            names.append(name);
            keyByName.insert(name, QString::fromLatin1(row.key));
        }
    }
};

const PropertyTable &properties()
{
    // A function-local static is initialised once, thread-safely, by whichever call reaches it
    // first.
    static const PropertyTable table;
    return table;
}

} // namespace

QString SDLoc2::value(const QString &propertyName) const
{
    const QString key = keyForProperty(propertyName);
    // An unknown name never reaches the runtime and gives a null QString.
    return key.isEmpty() ? QString() : SDLocalization::localizedStringForKey(key);
}

bool SDLoc2::setValue(const QString &propertyName, const QString &value) const
{
    Q_UNUSED(value); // texts come from the language table only; a written value is dropped
    // The result only reports whether the name exists in keyByName, the same test that value()
    // uses.
    return properties().keyByName.contains(propertyName);
}

const QStringList &SDLoc2::propertyNames()
{
    return properties().names;
}

QString SDLoc2::keyForProperty(const QString &propertyName)
{
    // QHash::value gives a default, empty QString for a missing name, which is the "empty for
    // unknown" result.
    return properties().keyByName.value(propertyName);
}

} // namespace velmora
