/*
 * Maps each SDNCInfoKey to its raw text through one four-entry table, searched linearly in both
 * directions. makeUserInfo and qHash both go through rawValue, so a built map and a key's hash
 * agree with the raw texts a receiver looks up.
 */
#include "Core/Notifications/SDNCInfoKey.h"

#include <QHashFunctions>

#include <array>

namespace velmora {

namespace {

struct InfoKeyText
{
    SDNCInfoKey key;
    QLatin1StringView text;
};

constexpr std::array<InfoKeyText, 4> kKeys { {
    { SDNCInfoKey::hideCompletedTasks, QLatin1StringView("hideCompletedTasks") },
    { SDNCInfoKey::photoPath, QLatin1StringView("photo_path") },
    { SDNCInfoKey::emailUser, QLatin1StringView("email_user") },
    { SDNCInfoKey::date, QLatin1StringView("date") },
} };

} // namespace

QString rawValue(SDNCInfoKey key)
{
    for (const InfoKeyText &entry : kKeys) {
        if (entry.key == key)
            return entry.text;
    }
    // Reached only for a value outside the enum, since the table has an entry for each of the four
    // enumerators.
    Q_UNREACHABLE();
    return {};
}

std::optional<SDNCInfoKey> sdncInfoKeyFromRawValue(QStringView raw)
{
    for (const InfoKeyText &entry : kKeys) {
        if (raw == entry.text)
            return entry.key;
    }
    return std::nullopt;
}

QVariantMap makeUserInfo(std::initializer_list<std::pair<SDNCInfoKey, QVariant>> entries)
{
    QVariantMap info;
    // QVariantMap::insert replaces, so a key given twice keeps its last value.
    for (const auto &[key, value] : entries)
        info.insert(rawValue(key), value);
    return info;
}

size_t qHash(SDNCInfoKey key, size_t seed) noexcept
{
    return ::qHash(rawValue(key), seed);
}

} // namespace velmora
