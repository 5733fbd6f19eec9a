#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

// Every hook the program's wiring (SyncWiring, CoreWiring, StartUp) must install into Core, in
// one list, each read back from the live shared instance. Core skips an empty hook quietly, so
// a hook nobody installs shows nowhere but here: the wiring test fails on it.
//
// A hook whose owner is a screen not built yet names that screen as pending; the screen's wiring
// clears the mark when it installs the hook.
//
// Thread: GUI thread, after StartUp::run.
class AppHooks
{
public:
    struct Hook
    {
        // Owner and member, as Core names them ("SDSoapContext.updateNavigator").
        QString name;
        // Empty: installed at start-up. Otherwise who will install it (a screen not built yet,
        // or why Linux has none).
        QString pendingOn;
        std::function<bool()> installed;
    };

    static std::vector<Hook> all();
    // The hooks that should be installed now and are empty.
    static QStringList missing();
    // "name (pendingOn)" for each pending hook still empty.
    static QStringList pending();
};

} // namespace velmora
