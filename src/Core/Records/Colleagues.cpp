/*
 * Builds the organisation's staff list from one SQL query and turns each row into a Colleague. The
 * queue overload runs the Database overload in a single queue block and turns a failure into a
 * logged empty list. photo() resolves a stored file name through the data folder and loads the
 * picture.
 */
#include "Core/Records/Colleagues.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"

namespace velmora {

QString Colleagues::staffSql()
{
    // A missing users row leaves orderInt NULL, so kUnordered stands in and puts that person after
    // any order value below it; for example, orders 3 and none sort as 3, then 1000000. The
    // subquery keeps one path per user with max(), and "group by emps.id" keeps one row per
    // employee.
    return QStringLiteral(
        "select case when u.orderInt is not null then u.orderInt else %1 end as orderInt, "
        "emps.email as email, emps.id as id, u.uid as uid, "
        "case when u.title is not null then u.title else emps.name end as name, "
        "UserPhotos.pathToFile as userImageFile from Employees emps "
        "left join Users u on emps.email = u.login "
        "left join (select userUid, max(pathToFile) as pathToFile from UserPhotos "
        "group by userUid) UserPhotos on u.uid = UserPhotos.userUid "
        "group by emps.id order by orderInt, name, email")
        .arg(kUnordered);
}

Result<std::vector<Colleagues::Colleague>> Colleagues::staff(Database &db)
{
    Result<Rows> rows = db.fetchAll(staffSql());
    if (!rows.ok())
        return rows.error();
    std::vector<Colleague> out;
    out.reserve(rows.value().size());
    for (const Row &row : rows.value()) {
        Colleague c;
        // A NULL id leaves the field absent rather than reading it as a number.
        if (!row.isNull(QStringLiteral("id")))
            c.id = row.int64(QStringLiteral("id"));
        c.uid = row.optionalText(QStringLiteral("uid"));
        c.email = row.text(QStringLiteral("email"));
        c.name = row.text(QStringLiteral("name"));
        c.userImageFile = row.optionalText(QStringLiteral("userImageFile"));
        // The query already replaces a NULL order, and the default repeats that rule for the
        // struct.
        c.orderInt = row.int64(QStringLiteral("orderInt"), kUnordered);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Colleagues::Colleague> Colleagues::staff(DbQueue &queue)
{
    Result<std::vector<Colleague>> read
        = queue.sync([](Database &db) { return staff(db); });
    if (!read.ok()) {
        VLOG_E(QStringLiteral("the colleagues could not be read: ") + read.error().detail);
        return {};
    }
    return std::move(read.value());
}

QImage Colleagues::photo(const std::optional<QString> &userImageFile, const DataFolder &folder,
    int side)
{
    if (!userImageFile || userImageFile->isEmpty())
        return {};
    const std::optional<QString> path = folder.filePath(*userImageFile);
    if (!path)
        return {};
    QImage image(*path);
    if (image.isNull())
        return {};
    // The result covers the whole side × side square, and one dimension may come out larger: a
    // 200×100 picture at side 50 becomes 100×50.
    return image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

} // namespace velmora
