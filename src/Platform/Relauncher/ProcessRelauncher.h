#pragma once

#include "Platform/Relauncher/Relauncher.h"

#include <QStringList>

namespace velmora {

// The relaunch as a detached child: our own executable with "--after-pid <this pid>" as an
// argument list (no shell, so no path or text is ever read as a command). The new instance
// waits for that process to end, then one second more, before it starts for real.
//
// Thread: GUI thread.
class ProcessRelauncher final : public Relauncher
{
public:
    static constexpr const char *kAfterPidArgument = "--after-pid";

    bool startAfterThisEnds() override;
    void endNow() override;

    // Called first thing in main(): when the arguments carry "--after-pid <pid>", waits until
    // that process has gone (at most `maxWaitMs`) and one second more, and removes the two
    // arguments. Other arguments are left as they are.
    static void waitForPreviousInstance(QStringList &arguments, int maxWaitMs = 30000);
};

} // namespace velmora
