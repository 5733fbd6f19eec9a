#pragma once

#include "Core/Utils/Result.h"

#include <QString>

namespace velmora::test {

class FakeSyncStore;

// The file the local server keeps its store in between runs: the store's saved state as
// compact JSON, replaced atomically (QSaveFile), so a crash or a full disk leaves the previous
// state whole. Readable by its owner only: it holds the accounts' passwords.
//
// Thread: the caller's; no state beyond the path.
class LocalServerStateFile
{
public:
    explicit LocalServerStateFile(QString path);

    // "<AppDataLocation>/state.json" of the running application (the local server names itself
    // "velmora-local-server"); none when the system names no such location.
    static QString defaultPath();

    const QString &path() const { return m_path; }

    // Loads the file into `store`: false when there is no file yet (the store is untouched), an
    // error when it cannot be read or is no saved state (the store is untouched as well).
    Result<bool> load(FakeSyncStore &store) const;
    // Writes the store's state, creating the folder when missing.
    Result<void> save(const FakeSyncStore &store) const;

private:
    QString m_path;
};

} // namespace velmora::test
