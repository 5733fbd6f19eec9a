#pragma once

#include <QtGlobal>

#include <optional>

namespace velmora {

// The transfer state of a user's photo; the raw value is what the column "flag" of
// "UserPhotos" holds.
enum class USER_PHOTO_FLAG : qint32 {
    NONE = 0,
    NEED_SEND = 1,
    NEED_DOWNLOAD = 2,
    NEED_PROCESS = 3
};

// The case of a stored raw value; none for any other number.
inline std::optional<USER_PHOTO_FLAG> userPhotoFlagFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return USER_PHOTO_FLAG(raw);
}

} // namespace velmora
