#pragma once

#include "Core/Task/TaskStatusChange.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

// What a multi-selection's own batches stored of the fields a status choice is checked on (a
// task's status and term begin), task by task, in the order they were stored. A status chosen
// on the tasks as the selection showed them is carried through these: the selection's own
// term change, stored a moment before, does not make its next choice look changed meanwhile,
// while a change anyone else made in between still breaks the chain and is caught.
//
// The status batches record nothing: a status chosen twice before the first was stored is
// refused on purpose (a repeating task would end two occurrences).
//
// Thread: any (the panel's worker records and reads).
class OwnBatchChanges
{
public:
    // A batch stored `uid`, which was `before` and became `after`.
    void record(const QString &uid, const TaskStatusChange::Seen &before,
        const TaskStatusChange::Seen &after);
    // `seen`, carried through the recorded changes of `uid` that began where it stands.
    TaskStatusChange::Seen carried(const QString &uid, TaskStatusChange::Seen seen) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, std::vector<std::pair<TaskStatusChange::Seen, TaskStatusChange::Seen>>>
        m_changes;
};

} // namespace velmora
