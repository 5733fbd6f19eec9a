#pragma once

#include <QString>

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

    // Opens and migrates the database at `path` and installs the process-wide queue. Returns 0,
    // or a non-zero exit code after printing why on stderr: the program never runs without its
    // database.
    static int openDatabase(const QString &path);
};

} // namespace velmora
