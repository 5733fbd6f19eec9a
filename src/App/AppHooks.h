#pragma once

#include "App/AppScreens.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmora {

// Every hook the program's wiring (SyncWiring, CoreWiring, StartUp, ScreenHooks) must install
// into Core, in one list, each read back from the live shared instance. Core skips an empty hook
// quietly, so a hook nobody installs shows nowhere but here: the wiring test fails on it.
//
// A hook that a screen installs names that screen. While the screen is not built
// (AppScreens::isBuilt), an empty hook is pending; once the screen is marked built, it must be
// installed like any other.
//
// Thread: GUI thread, after StartUp::run.
class AppHooks
{
public:
    struct Hook
    {
        // Owner and member, as Core names them ("SDSoapContext.updateNavigator").
        QString name;
        // The screen that installs it; none: the start-up wiring.
        std::optional<AppScreen> screen;
        std::function<bool()> installed;
    };
    using IsBuilt = std::function<bool(AppScreen)>;

    static std::vector<Hook> all();
    // The hooks that should be installed now and are empty: those of the wiring and those of
    // built screens.
    static QStringList missing();
    // "name (screen)" for each empty hook of a screen not built yet.
    static QStringList pending();

    // The same rules over any list and any notion of built (the rules' own test).
    static QStringList missing(const std::vector<Hook> &hooks, const IsBuilt &isBuilt);
    static QStringList pending(const std::vector<Hook> &hooks, const IsBuilt &isBuilt);
};

} // namespace velmora
