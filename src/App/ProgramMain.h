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

    // What the sign-in pages and the account window reach (AuthorizeServices): the program's
    // wipes, the decided wipe of a deleted account, the windows they show.
    static void installSignInServices();

    // What follows the event loop and the delegate (its windows gone): the screens' wiring
    // goes, then the core's services (StartUp::shutDown), every wait stopping at `deadline`, what
    // is left of the quit's bound.
    // False when a write or a job still ran at `deadline`: nothing it uses was released, and the
    // process must end at once (run() does, with its exit code).
    [[nodiscard]] static bool tearDown(QDeadlineTimer deadline);
};

} // namespace velmora
