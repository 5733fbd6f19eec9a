#pragma once

#include <QString>

namespace velmora::test {

// A stand-in for SQLite's own file layer, made the default for the whole process, that plays a
// fault at one moment of a repair of a damaged database, as seen from the files SQLite touches
// and nothing else (so it plays the same moment whatever code runs the repair). A "damaged file"
// is one named "db.sqlite.damaged-*"; "the new database" is any other database file opened in
// the same folder once a damaged file exists there.
//
// Thread: install() once, before the process opens its first database; the fault may fire on
// any thread.
class FaultyVfs
{
public:
    enum class Fault {
        None,
        // The process dies as it opens the new database (the damaged file is set aside).
        KillAtNewDatabase,
        // Every write to the new database fails as on a full disk (its schema cannot be made).
        FullDiskForNewDatabase,
        // The process dies at the first write that carries `marker` into the new database.
        KillAtWriteOf,
        // The process dies as the new database, having received `marker`, is closed.
        KillAtCloseAfterWriteOf,
    };

    // The exit status of a process the fault ended.
    static constexpr int kKilledStatus = 86;

    static void install(Fault fault, const QByteArray &marker = QByteArray());
    // "killAtNewDatabase" … as fault names for a child process's environment; None for others.
    static Fault faultNamed(const QString &name);
};

} // namespace velmora::test
