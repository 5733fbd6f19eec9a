#pragma once

#include "Core/Utils/Result.h"

class QSaveFile;

namespace velmora {

// Commits a QSaveFile only when every byte written to it reached its temporary file.
//
// QSaveFile keeps a small file's bytes in its buffer until commit(), and commit() does not look
// at that last write: on a full disk it renames a short (often empty) file over the old one and
// answers true. Written out first here, a refused byte cancels the save instead, and the old file
// stays whole and readable.
class SaveFileCommit
{
public:
    // Writes out what `file` still buffers, then commits it. On failure the temporary file is
    // discarded, the old file is left as it was, and the error gives `file`'s reason (a full
    // disk, say). `file` must be open for writing.
    [[nodiscard]] static Result<void> commit(QSaveFile &file);
};

} // namespace velmora
