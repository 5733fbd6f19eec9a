#pragma once

#include <QString>

#include <chrono>

namespace velmora {

// One running program per data folder. The runtime folder where the program's socket lives
// differs between sessions (or is missing), so the socket alone cannot keep a second program
// off the same database: an exclusive lock on a file in the data folder does. The holder writes
// the path of the socket it listens on into that file; a later start that finds the lock held
// hands its link or reopen to that socket and exits, whatever its own runtime folder.
//
// The lock is the kernel's (flock): it goes with the process, so a program that crashed or was
// killed leaves no lock behind, only the file, which the next start takes over.
//
// Thread: GUI thread (or before any thread exists).
class InstanceLock
{
public:
    enum class State
    {
        Held,         // this process holds the folder
        HeldElsewhere, // another program holds it
        Unavailable,  // the lock file cannot be made (the start goes on; the folder decides)
    };

    // What a start does about the folder's lock.
    enum class Decision
    {
        Run,        // this process holds the lock (or no lock can be made): go on
        HandedOver, // the running program took the message: exit
        Refused,    // another program holds the folder and does not answer: do not open it
    };

    explicit InstanceLock(QString lockFilePath);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock when no other program holds it; a held lock stays held.
    State tryAcquire();
    bool isHeld() const { return m_fd >= 0; }
    QString lockFilePath() const { return m_path; }

    // The holder names the socket a later start hands over to. False when it cannot be written.
    [[nodiscard]] bool publishSocketPath(const QString &socketPath);
    // The holder takes nothing more (it is quitting): the socket line goes, and a later start
    // waits for the lock to come free instead of handing over.
    void withdrawSocketPath();
    // The socket the holder named; empty before it named one or when the file cannot be read.
    static QString publishedSocketPath(const QString &lockFilePath);

    // A start: takes the lock, or hands `message` to the holder's socket. The holder may still
    // be starting (no socket named yet) or may just be ending (the lock comes free): both are
    // tried again until `patience` has passed, then the start is refused.
    Decision acquireOrHandOver(const QString &message, std::chrono::milliseconds patience);

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace velmora
