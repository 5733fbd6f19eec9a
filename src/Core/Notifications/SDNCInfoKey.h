#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

namespace velmora {

// The user-info keys of the in-process notifications. User info is a QVariantMap keyed by the
// raw texts, so a receiver finds a value under the same text the poster used.
enum class SDNCInfoKey { hideCompletedTasks, photoPath, emailUser, date };

// "hideCompletedTasks", "photo_path", "email_user", "date".
QString rawValue(SDNCInfoKey key);
// The key whose raw text is exactly `raw`; none for any other text.
std::optional<SDNCInfoKey> sdncInfoKeyFromRawValue(QStringView raw);

// "ShowToastNotification" is keyed by this plain text instead of an SDNCInfoKey.
inline constexpr QLatin1StringView kShowToastTitleKey { "title" };

// A user-info map from key and value pairs.
QVariantMap makeUserInfo(std::initializer_list<std::pair<SDNCInfoKey, QVariant>> entries);

// Hashing is that of the raw text, so a key and its text land in the same bucket.
size_t qHash(SDNCInfoKey key, size_t seed = 0) noexcept;

} // namespace velmora

template <> struct std::hash<velmora::SDNCInfoKey>
{
    size_t operator()(velmora::SDNCInfoKey key) const noexcept { return velmora::qHash(key); }
};
