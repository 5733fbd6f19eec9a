#pragma once

#include "App/StartUp.h"

#include <QDeadlineTimer>

#include <functional>

namespace velmora {

// The program's whole run, from its arguments to its exit code: what `velmora`'s main does. A
// benchmark runs the same program through it with probes of its own.
//
// Thread: the process's main thread, once per process.
class ProgramMain
{
public:
    struct Probes
    {
        // Called once the application object exists, before anything of the program starts.
        std::function<void()> applicationCreated;
        // May change the start-up's locations and collaborators before they are used.
        std::function<void(StartUp::Options &)> startUpOptions;
    };

    static int run(int argc, char **argv, const Probes &probes = {});

    // What follows the event loop and the delegate (its windows gone): the screens' wiring
    // goes, then the core's services (StartUp::shutDown), every wait stopping at `deadline`, what
    // is left of the quit's bound.
    static void tearDown(QDeadlineTimer deadline);
};

} // namespace velmora
