#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace velmora::test {

// A freshly migrated database of its own at `path`, holding one marker, "M1" named "Old": the
// record the kept edits' tests rename. Null where it could not be made.
inline std::unique_ptr<DbQueue> openMarkerDatabase(
    const QString &path, DbQueue::Config config = DbQueue::Config {})
{
    auto opened = DbQueue::open(path, config);
    if (!opened.ok())
        return nullptr;
    std::unique_ptr<DbQueue> queue = std::move(opened.value());
    if (!DatabaseSetup::prepare(*queue).ok())
        return nullptr;
    const auto insert = [](Database &db) {
        return db.execute(QStringLiteral(
            "insert into markers (uid, name, creatorEmail) values ('M1', 'Old', 'me@x.test')"));
    };
    if (!queue->sync(insert).ok())
        return nullptr;
    return queue;
}

// The marker's name as stored.
inline QString storedMarkerName(DbQueue &queue)
{
    return queue.sync([](Database &db) {
        return db.fetchValue(QStringLiteral("select name from markers where uid = 'M1'"))
            .valueOr(QVariant())
            .toString();
    });
}

} // namespace velmora::test
