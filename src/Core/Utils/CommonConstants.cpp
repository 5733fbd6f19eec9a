/*
 * Each flag is a function-local static atomic, created false on first call and shared by every
 * later caller.
 */
#include "Core/Utils/CommonConstants.h"

namespace velmora {

std::atomic<bool> &signInNow()
{
    static std::atomic<bool> flag { false };
    return flag;
}

std::atomic<bool> &showStartupWizard()
{
    static std::atomic<bool> flag { false };
    return flag;
}

std::atomic<bool> &playStartSound()
{
    static std::atomic<bool> flag { false };
    return flag;
}

} // namespace velmora
