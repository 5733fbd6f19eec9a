#pragma once

#include "Platform/Push/PushRegistrar.h"

namespace velmora {

// The desktop has no push service this program can register with: a registration is accepted
// and never answered, so no token ever reaches the program.
class NoPushRegistrar final : public PushRegistrar
{
public:
    void registerForRemoteNotifications(TokenHandler onToken, ErrorHandler onError) override;
};

} // namespace velmora
