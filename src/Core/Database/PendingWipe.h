#pragma once

#include <QString>

namespace velmora {

// The decision to wipe the account's local data (a sign-out, a deleted account), kept on disk
// from the moment it is taken until the wipe is done: a program that ends first (a quit, a
// signal, the desktop session's end, a crash) finishes the wipe at its next launch, before any
// window, so the account is never opened again with its data.
//
// The mark is a file of the data folder ("wipe.pending") that the wipe itself keeps; it goes
// once every row of the account is gone (clear()). Files a wipe could not remove do not keep
// it: they are logged and left to the next wipe, and a mark kept for them would wipe the next
// account at its launch and hold up its sign-in.
//
// Thread: any; the calls are plain file operations.
class PendingWipe
{
public:
    // `path`: DataFolder::pendingWipePath().
    explicit PendingWipe(QString path);

    // Writes the mark and makes sure it reached the disk. False (logged) when it could not be
    // written: the caller goes on with the wipe all the same.
    [[nodiscard]] bool mark() const;
    bool isMarked() const;
    // The rows are gone: the mark goes. False when it is still there (it cannot be removed: the
    // folder's rights, a read-only disk); the caller decides what follows and logs it. Until it
    // goes the wipe is not done: a mark left would wipe whatever account signs in next.
    [[nodiscard]] bool clear() const;
    // Where the mark is, for the person to be told.
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace velmora
