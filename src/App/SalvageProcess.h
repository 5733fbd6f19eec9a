#pragma once

#include "Core/Database/DatabaseRepair.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace velmora {

// The salvage of a damaged database (DatabaseRepair) in a process of its own, so that nothing
// the damaged file makes it do can take the program down or keep it from starting. The child is
// the program's own executable started with "--salvage-database <damaged> <new>": it builds the
// new database, writes its report on its standard output and ends; it runs under an
// address-space limit it sets itself, and ends with the process that started it. The parent
// kills it at a deadline. A crash, the deadline, the memory limit and an answer that is not a
// report all come back as a report with `salvageFailed`; a child that cannot be started, and one
// whose deadline passed while it still read the disk, come back as
// DatabaseRepair::salvageNotRun() (the machine's, tried again by a later launch). The child's
// log lines go to this process's log.
//
// Thread: any. The salvager blocks its caller until the child ends (at most its deadline and a
// few seconds for the kill).
class SalvageProcess
{
public:
    // The child's first argument after any the command puts before it.
    static constexpr const char *kChildOption = "--salvage-database";

    struct Command
    {
        // The executable, and what it is started with before the salvage's own arguments.
        QString program;
        QStringList arguments;
        // How long the child may take; none: deadlineFor() the damaged file.
        std::optional<std::chrono::milliseconds> deadline;
    };

    // This program's own executable; none without an application object.
    static std::optional<Command> ofThisProgram();
    // A salvage of a sound file reads it at tens of megabytes a second; the deadline leaves it
    // several times that, and a floor for the child's own start on a loaded machine.
    static std::chrono::milliseconds deadlineFor(qint64 damagedBytes);

    // The salvager for DatabaseRepair::repair() and resume(). A child that cannot be started
    // at all is a salvage that could not run: the salvage never runs in the launch's process.
    static DatabaseRepair::Salvager salvager(const Command &command);

    // The child's side: whether a command line (the program first) asks for a salvage (the
    // option first), and the salvage itself, which returns the process's exit code. `salvage` stands in for
    // DatabaseRepair::salvageInto() (tests play a crash or a hang with it).
    static bool isChildCommandLine(const QStringList &arguments);
    static int childMain(
        const QStringList &arguments, const DatabaseRepair::Salvager &salvage = {});
};

} // namespace velmora
