#pragma once

namespace velmora {

// Connects the main window, the preferences and the help window to the program's shared
// services (sync engine, task cache, sounds, data wipe, file dialogs, relaunch, mail).
//
// Thread: GUI thread, at launch and at shut-down.
class MainWindowWiring
{
public:
    MainWindowWiring() = delete;

    static void install();
    static void uninstall();
};

} // namespace velmora
