#pragma once

#include "Core/Task/Task.h"
#include "Core/Task/TaskAttachmentCopy.h"

#include <QStringList>

#include <vector>

namespace velmora {

// What Task::partlyCopyTask gives: the copy of a finished occurrence (new uid, the source's
// name, author, comment, marker, tags, project and rule) and its attachment copies, neither
// stored nor copied yet, with the file names of the attachments that cannot be copied.
struct TaskPartlyCopy
{
    Task newTask;
    std::vector<TaskAttachmentCopy> attachments;
    QStringList leftOutFiles;
};

} // namespace velmora
