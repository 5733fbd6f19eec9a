#pragma once

#include "Core/Utils/Result.h"

#include <QString>

namespace velmora {

class Database;
class Task;

// The task a pick list preselects from when its opener does not hold it (the first task of a
// multi-selection, whose read may still be on its way): the list reads it with its rows, in the
// same block, so it opens live only with both.
struct FirstSelectedTask
{
    QString uid;

    // The task as stored; an error when it cannot be read or is gone. Inside a block.
    Result<Task> read(Database &db) const;
};

} // namespace velmora
