#pragma once

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/Marker.h"
#include "Core/Records/RecordEdit.h"

#include <QString>
#include <QVariant>

#include <atomic>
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

// The marker's name typed as `name` and kept after a refusal: its write renames "M1" through
// `queue`, storing nothing once `wanted` says no, and counts its tries in `tries`.
inline KeptEdits::Edit keptMarkerRename(DbQueue &queue, const QString &name, std::atomic<int> &tries)
{
    KeptEdits::Edit edit;
    edit.kind = QStringLiteral("marker");
    edit.uid = QStringLiteral("M1");
    edit.field = QStringLiteral("name");
    edit.text = name;
    edit.what = name;
    edit.write = [&queue, &tries, name](const KeptEdits::Wanted &wanted) {
        ++tries;
        return RecordEdit<Marker>(
            QStringLiteral("M1"),
            [wanted](const Marker &) -> std::optional<QString> {
                if (wanted && !wanted())
                    return QString();
                return std::nullopt;
            },
            [name](Marker &m) { m.setName(name); })
            .run(queue);
    };
    return edit;
}

} // namespace velmora::test
