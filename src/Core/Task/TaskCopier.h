#pragma once

#include "Core/Utils/Result.h"

#include <QStringList>

namespace velmora {

class Clock;
class DataFolder;
class Database;
class Task;
struct TaskPartlyCopy;

// New tasks made from existing ones: a copy of the user's own task, a copy of someone else's
// task as the user's own, and the copy a finished occurrence of a recurring task keeps. Every
// copy gets a new uid and its own copies of the attachments (new file rows, links to the copy,
// files copied on disk); subtasks, messages and members are not copied.
//
// An attachment is copied on disk before its rows are stored, and its rows are stored only when
// the copy succeeded; attachments whose file was never downloaded, whose path DataFolder
// refuses or whose file could not be copied are left out, so no copied row points at no
// content. Their file names go to `leftOutFiles`, for the user to be told; fetch missing files
// before copying (TaskAttachmentsFetch) so that only a failed download leaves one out.
//
// Thread: inside the caller's database block (the copy is stored by the caller, in that block).
class TaskCopier
{
public:
    TaskCopier(const DataFolder &folder, const Clock &clock);

    Result<Task> copyTask(
        const Task &source, Database &db, QStringList *leftOutFiles = nullptr) const;
    Result<Task> copyNotMyTask(
        const Task &source, Database &db, QStringList *leftOutFiles = nullptr) const;
    // Writes nothing: the caller stores the rows and copies the files.
    Result<TaskPartlyCopy> partlyCopyTask(const Task &source, Database &db) const;

private:
    Result<Task> wholeCopy(
        const Task &source, Database &db, bool mine, QStringList *leftOutFiles) const;
    // Copies the files, then stores the rows of each attachment of `source` for `copyUid`.
    Result<void> copyAttachments(const Task &source, const QString &copyUid, Database &db,
        QStringList *leftOutFiles) const;

    const DataFolder &m_folder;
    const Clock &m_clock;
};

} // namespace velmora
