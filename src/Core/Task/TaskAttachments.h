#pragma once

#include "Core/Task/TaskAttachmentCopy.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmora {

class DataFolder;
class Database;

// Copies of a task's attachments for another task, on the attachment tables ("files",
// "TaskFiles") by SQL with bound values.
//
// Every path is built by DataFolder from the row's uid and file name; a refused one (a uid that
// is no uid, a name that is not one path component or leaves the folder) is logged and the
// attachment skipped, never followed. An attachment whose file was never downloaded is skipped
// as well: a copy would be a row with no content anywhere (the server never had its new uid).
// Fetch such files first (TaskAttachmentsFetch); the names of the skipped ones are reported so
// the user learns what the copy lacks.
//
// Thread: inside the caller's database block.
class TaskAttachments
{
public:
    // The copies of `sourceTaskUid`'s attachments for `newTaskUid`, in the order the database
    // returns them; nothing is written. `now` stamps the links' createDate. The file names of
    // the attachments that cannot be copied (never downloaded, or a refused path) are appended
    // to `leftOut` when given.
    static Result<std::vector<TaskAttachmentCopy>> prepareCopies(Database &db,
        const QString &sourceTaskUid, const QString &newTaskUid, const DataFolder &folder,
        const QDateTime &now, QStringList *leftOut = nullptr);
    // Inserts the file row, then its link.
    static Result<void> insertRows(Database &db, const TaskAttachmentCopy &copy);
    // Makes the new folders and copies each file and thumbnail. On a failure every copy made
    // by this call is removed again and the error returned, so no half-copied attachment stays.
    static Result<void> copyFiles(const std::vector<TaskAttachmentCopy> &copies);
    // Removes the new folders of the copies with everything in them (a rolled-back copy).
    static void removeCopiedFiles(const std::vector<TaskAttachmentCopy> &copies);
};

} // namespace velmora
