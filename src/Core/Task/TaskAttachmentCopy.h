#pragma once

#include "Core/Files/FileManager.h"
#include "Core/Records/SDRecord.h"

#include <QString>

namespace velmora {

// One attachment of a task copied for another task: the new "files" row (the source's columns
// with a new uid, no row id and usn 0), its new "TaskFiles" link, and where the file and its
// thumbnail are copied on disk (paths checked by DataFolder).
struct TaskAttachmentCopy
{
    QString sourceFileUid;
    QString newFileUid;
    QString fileName;
    SDRecord::ColumnValues fileRow;
    SDRecord::ColumnValues linkRow;
    FileCopyOrder paths;
    // The new file's own folder (<data folder>/<newFileUid>), made when the files are copied.
    QString newFolder;
};

} // namespace velmora
