#pragma once

#include <QString>

namespace velmora {

// The screens that own hooks into Core. AppHooks names, for each hook a screen still has to
// install, that screen.
enum class AppScreen {
    SignInWindow,
    MainWindow,
    Navigator,
    TaskList,
    TaskPanel,
    Chat,
    Board,
    CardPanel,
    DayPlanner,
    Dashboard,
    StarterData, // the first-run starter data, written when the task list is set up
};

// Which screens are built: one line per screen in AppScreens.cpp, the one place that says so.
//
// A screen's wiring marks it built: in the change that wires the screen, set its line to true
// and install every hook AppHooks lists as pending on it at start-up, that is in what
// StartUp::run installs from the options main() passes (ScreenHooks::addTo for the sync
// engine's hooks into windows). Core calls these hooks while the screen may be closed, so a hook
// installed only when the screen opens does not count. From then on the hooks test
// (AppHooksTest) fails when one of them is left empty.
//
// Thread: any; the answers are constant.
class AppScreens
{
public:
    AppScreens() = delete;

    static bool isBuilt(AppScreen screen);
    // "the card panel"
    static QString name(AppScreen screen);
};

} // namespace velmora
