#pragma once

#include "Core/Utils/Result.h"

#include <QString>

class QTemporaryFile;

namespace velmora {

// Puts a file received into a temporary file of its destination folder under its real name in
// one rename, so a reader of that name sees the old bytes or the new ones, never half of them.
// Downloaded files are readable by everyone and writable by the owner only; they never get
// execute rights, whatever the server sent or an older file at that name had.
//
// Thread: any; the caller owns the files.
class DownloadedFile
{
public:
    // rw-r--r--
    static constexpr int kPermissions = 0644;

    // Template for a temporary file in `folder`: a hidden name no real file takes.
    static QString temporaryTemplate(const QString &folder);
    // Flushes `temporary`, gives it kPermissions and renames it to `destination`, replacing a
    // file there. On success the temporary file object no longer removes anything.
    [[nodiscard]] static Result<void> moveIntoPlace(
        QTemporaryFile &temporary, const QString &destination);
};

} // namespace velmora
