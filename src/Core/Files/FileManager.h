#pragma once

#include "Core/Utils/Result.h"

#include <QList>
#include <QString>

namespace velmora {

// One attachment copy: the file and its thumbnail, each from a source to a destination.
struct FileCopyOrder
{
    QString fileSource;
    QString fileDestination;
    QString thumbnailSource;
    QString thumbnailDestination;
};

// File helpers over the data folder (DataFolder::shared() gives the root).
//
// Thread: every function may be called from any thread.
class FileManager
{
public:
    // The data folder's path. Creates nothing.
    static QString docUrl();
    // The log folder's path; created with its parents when missing. A failure is logged and
    // the path returned all the same: writers into the folder then fail on their own.
    static QString logDirPath();
    // For each order in turn: copies the file when its source exists, then the thumbnail when
    // its source exists; a missing source is skipped. The first failed copy (an existing
    // destination included) ends the run and is returned; copies made before it stay. The
    // caller prepares the destination folders.
    static Result<void> copyFiles(const QList<FileCopyOrder> &pathsForCopy);
};

} // namespace velmora
