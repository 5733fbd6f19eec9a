/*
 * Keeps, task by task and under one mutex, the status and term-begin transitions that batches
 * stored, and replays them in the order they were recorded to carry a seen state forward.
 */
#include "ViewControllers/Task/OwnBatchChanges.h"

namespace velmora {

namespace {

bool same(const TaskStatusChange::Seen &a, const TaskStatusChange::Seen &b)
{
    return a.status == b.status && a.termBegin == b.termBegin;
}

} // namespace

void OwnBatchChanges::record(
    const QString &uid, const TaskStatusChange::Seen &before, const TaskStatusChange::Seen &after)
{
    // A batch that changed neither field is not recorded.
    if (same(before, after))
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_changes[uid].emplace_back(before, after);
}

TaskStatusChange::Seen OwnBatchChanges::carried(
    const QString &uid, TaskStatusChange::Seen seen) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_changes.constFind(uid);
    if (it == m_changes.constEnd())
        return seen;
    // Changes A→B then B→C carry A to C; a state matching no recorded change is returned
    // unchanged.
    for (const auto &[before, after] : *it)
        if (same(before, seen))
            seen = after;
    return seen;
}

} // namespace velmora
