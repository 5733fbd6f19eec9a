#pragma once

#include "Platform/Relauncher/Relauncher.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

// The relaunch as a detached child: our own executable with every start-up option it was given
// (the server addresses above all) and "--after-pid <this pid>", as an argument list (no shell,
// so no path or text is ever read as a command). The new instance waits for that process to
// end, then one second more, before it starts for real.
//
// Secrets that live only in this process's memory (no keyring answers) would be lost with it:
// they go to the new instance through a pipe of its own ("--secrets-fd <fd>"), never through
// its arguments, its environment or a file.
//
// Thread: GUI thread.
class ProcessRelauncher final : public Relauncher
{
public:
    static constexpr const char *kAfterPidArgument = "--after-pid";
    static constexpr const char *kSecretsFdArgument = "--secrets-fd";

    struct Seams
    {
        // The command line this instance was started with. Default: the application's.
        std::function<QStringList()> commandLine;
        // The secrets the new instance must be handed (none: the keyring keeps them).
        std::function<QMap<QString, QString>()> secretsToHandOver;
        // Starts `program` with `arguments`, handing `secrets` (when not empty) to it on the
        // pipe named by its arguments; false when it could not start. Default: a real spawn.
        std::function<bool(const QString &program, const QStringList &arguments,
            const QByteArray &secrets)>
            start;
        // Ends this process. Default: the application is asked to quit (a quit event).
        std::function<void()> end;
        // For tests, with the default start: the program started instead of this executable,
        // and the write of the secrets to the new instance's pipe (`fd`, the writing end;
        // false when not all of them were written). Defaults: this executable, a write. (Given
        // defaults here, so the seams above may still be listed alone.)
        std::function<QString()> program = {};
        std::function<bool(int fd, const QByteArray &secrets)> handOver = {};
    };

    ProcessRelauncher() = default;
    explicit ProcessRelauncher(Seams seams);

    bool startAfterThisEnds() override;
    void endNow() override;

    // The arguments the new instance gets from this one's (its whole command line): every
    // option ("-" or "--" first), without this launch's own relaunch arguments, links and other
    // plain words.
    static QStringList relaunchArguments(const QStringList &arguments);

    // The secrets as they travel on the pipe, and read back; unreadable bytes give none.
    static QByteArray encodeSecrets(const QMap<QString, QString> &secrets);
    static QMap<QString, QString> decodeSecrets(const QByteArray &bytes);

    // Called first thing in main(): when the arguments carry "--after-pid <pid>", waits until
    // that process has gone (at most `maxWaitMs`; -1: for as long as it runs, its quit question
    // open included) and one second more, and removes the two arguments. A process of that
    // number that runs another executable is not the previous instance: it counts as gone.
    // Other arguments are left as they are.
    static void waitForPreviousInstance(QStringList &arguments, int maxWaitMs = -1);
    // The process runs this program's executable (or cannot be looked at).
    static bool runsThisProgram(qint64 pid);
    // The process has ended: it is not there, or it is a zombie its parent has not collected
    // yet (what it held is released already).
    static bool hasEnded(qint64 pid);
    // Called first thing in main() too: when the arguments carry "--secrets-fd <fd>", reads the
    // secrets the previous instance handed over from that descriptor, closes it and removes the
    // two arguments.
    static QMap<QString, QString> takeHandedOverSecrets(QStringList &arguments);

private:
    Seams m_seams;
};

} // namespace velmora
