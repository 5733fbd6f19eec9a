#pragma once

#include <QString>

class QMainWindow;
class QMenuBar;

namespace velmora {

class SDMenuHelper;

// The program's menu bar, put on each root window: "Velmora" (preferences, account, quit),
// "File", "Edit", "View", "Account" (sync, sign out) and, sixth, "Window", whose
// "Open Velmora window" item the application delegate wires to reopen. Every title is in the
// interface language.
//
// Thread: GUI thread.
class MainMenu
{
public:
    // Fills the window's menu bar once; a bar that already has menus is left alone.
    static void install(QMainWindow &window, SDMenuHelper &target);

    // The title of the reopen item, as the delegate looks for it (in the interface language).
    static QString reopenTitle();
};

} // namespace velmora
