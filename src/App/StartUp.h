#pragma once

namespace velmora {

// The launch steps that run before any window: data folder, log, settings defaults, database,
// language. Each step that cannot go on prints why on stderr and makes run() return non-zero.
class StartUp
{
public:
    // Returns 0 when the program may go on, otherwise the process exit code.
    static int run();
    // True when the program was started with --exit-after-startup (scripts and tests).
    static bool exitAfterStartUp();
};

} // namespace velmora
