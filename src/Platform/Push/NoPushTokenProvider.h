#pragma once

#include "Platform/Push/PushTokenProvider.h"

namespace velmora {

// The desktop has no push service this program can register with, so there is never a token
// and the push-token call is never made.
class NoPushTokenProvider final : public PushTokenProvider
{
public:
    [[nodiscard]] std::optional<QString> deviceToken() const override;
};

} // namespace velmora
