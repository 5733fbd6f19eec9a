#pragma once

#include "Core/Utils/Result.h"

#include <QStringList>

namespace velmora {

class Database;
class Task;

// The task a pick list preselects from when its opener does not hold it (a multi-selection,
// whose first task's read may still be on its way): the list reads it with its rows, in the
// same block, so it opens live only with both.
struct FirstSelectedTask
{
    // The selection, in its order.
    QStringList uids;

    // The first of the selected tasks still stored: one deleted meanwhile (by a sync, elsewhere)
    // gives way to the next, so the list opens, and opens again, while any of them is left. An
    // error when the read fails or none is left. Inside a block.
    Result<Task> read(Database &db) const;
};

} // namespace velmora
