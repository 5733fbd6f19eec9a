/*
 * Reports no device token on every call; nothing here ever obtains one.
 */
#include "Platform/Push/NoPushTokenProvider.h"

namespace velmora {

std::optional<QString> NoPushTokenProvider::deviceToken() const
{
    return std::nullopt;
}

} // namespace velmora
