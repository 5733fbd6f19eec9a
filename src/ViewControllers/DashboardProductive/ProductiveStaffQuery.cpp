/*
 * Reads the staff list for the dashboard. The fixed query runs inside the database queue and its
 * rows become ProductiveStaffRow values. Once the queue is free, each row with a uid gets its
 * photo from the data folder, scaled down to fit a 128-point square.
 */
#include "ViewControllers/DashboardProductive/ProductiveStaffQuery.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"

#include <QImageReader>

namespace velmora {

namespace {

// Photos are small squares; a larger file is scaled down as it is read.
constexpr int kPhotoSide = 128;

// Gives a null image when the row has no uid or the folder knows no photo file for it. A file that
// fails to read also yields a null image.
QImage readPhoto(const DataFolder &folder, const std::optional<QString> &uid)
{
    if (!uid)
        return {};
    const std::optional<QString> path = folder.userPhotoPath(*uid);
    if (!path)
        return {};
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    // size() comes from the file's header without decoding the image; when it is unknown, the
    // image is read at full size. Example: 512×256 scales to 128×64, while 100×80 is left as it
    // is.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kPhotoSide || size.height() > kPhotoSide))
        reader.setScaledSize(size.scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

const QString &ProductiveStaffQuery::sql()
{
    static const QString text = QStringLiteral(
        "select case when u.orderInt is not null then u.orderInt else 1000000 end as orderInt,"
        "emps.email as email, emps.id as id, u.uid as uid, case when u.title is not null then "
        "u.title else emps.name end as name, UserPhotos.pathToFile as userImageFile from  "
        "Employees emps left join Users u on emps.email = u.login left join UserPhotos on u.uid "
        "= UserPhotos.userUid  group by emps.id order by orderInt, name, email ");
    return text;
}

Result<QList<ProductiveStaffRow>> ProductiveStaffQuery::read(DbQueue &queue,
    const DataFolder *folder)
{
    Result<Rows> rows = queue.sync([](Database &db) { return db.fetchAll(sql()); });
    if (!rows)
        return rows.error();
    // The photos are read after the queue is let go: a sync may be waiting for it.
    QList<ProductiveStaffRow> staff;
    staff.reserve(qsizetype(rows->size()));
    for (const Row &row : *rows) {
        ProductiveStaffRow person;
        if (!row.isNull(QStringLiteral("uid")))
            person.uid = row.text(QStringLiteral("uid"));
        person.email = row.text(QStringLiteral("email"));
        person.name = row.text(QStringLiteral("name"));
        staff.append(person);
    }
    if (folder) {
        for (qsizetype i = 0; i < staff.size(); ++i)
            staff[i].avatar = readPhoto(*folder, staff[i].uid);
    }
    return staff;
}

} // namespace velmora
