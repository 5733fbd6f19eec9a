#include "App/ProgramMain.h"

// Starts the program; ProgramMain::run's result is the exit status.
int main(int argc, char **argv)
{
    return velmora::ProgramMain::run(argc, argv);
}
