#pragma once

#include "App/SyncWiring.h"

namespace velmora {

// The sync engine's hooks into the windows that exist: the main window, the sign-in window and
// the application shell (the main window shown after a sign-in run, the sign-in window asked
// for after a refused login, no follow-up run while a sign-in window is open, a clicked
// notification waiting for its data). main() passes them to StartUp, and the hooks test does
// the same, so the test sees them as the program installs them.
//
// Thread: GUI thread; every hook runs there.
class ScreenHooks
{
public:
    ScreenHooks() = delete;

    static void addTo(SyncWiring::Options &options);
};

} // namespace velmora
