#pragma once

#include "Core/Utils/Result.h"
#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QList>

namespace velmora {

class DataFolder;
class DbQueue;

// The organisation's staff as the navigator's staff section lists it: one row per employee
// record, ordered by the user record's order (employees without one last), then name and
// e-mail; the name is the user record's title, else the employee's name. Photos are read from
// the data folder here, so the GUI thread never touches the disk for them.
//
// Thread: a worker thread; it enters the database queue.
class ProductiveStaffQuery
{
public:
    ProductiveStaffQuery() = delete;

    // The section's fixed query; it takes no values.
    static const QString &sql();

    // `folder` null: no photos.
    static Result<QList<ProductiveStaffRow>> read(DbQueue &queue, const DataFolder *folder);
};

} // namespace velmora
