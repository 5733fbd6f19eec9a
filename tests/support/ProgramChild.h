#pragma once

#include <QProcessEnvironment>

namespace velmora::test {

// The program itself in a process of its own, started from a test: the test program started
// again, running a main the test gives (the program's own ProgramMain::run with probes) instead
// of its tests, before any application object exists (the program makes its own). A test file
// registers the main under a name at its start (a static Registration); the child's environment
// names it.
class ProgramChild
{
public:
    using Main = int (*)(int argc, char **argv);

    struct Registration
    {
        Registration(const char *name, Main main);
    };

    // The main the environment names, or null: the test program runs its tests (test_main).
    static Main named();

    // `base` naming the child `name`, for a process started as this test program.
    static QProcessEnvironment environmentFor(const char *name, QProcessEnvironment base);
};

} // namespace velmora::test
