#include "Platform/Push/NoPushRegistrar.h"

namespace velmora {

void NoPushRegistrar::registerForRemoteNotifications(TokenHandler, ErrorHandler)
{
    // Nothing to register with; neither handler is ever called.
}

} // namespace velmora
