#include "Core/TaskCache/ScreenStateSnapshot.h"

#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

QSet<QString> ScreenStateSnapshot::rowUidsOf(
    const std::vector<std::shared_ptr<SDTaskListCellData>> &roots, bool hideCompletedTasks)
{
    QSet<QString> uids;
    // Iterative: the depth of a list never depends on server data. A uid seen twice (a task
    // listed both as a root and under another root) is walked once.
    std::vector<std::shared_ptr<SDTaskListCellData>> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        const std::shared_ptr<SDTaskListCellData> node = std::move(pending.back());
        pending.pop_back();
        if (!node || uids.contains(node->getUid()))
            continue;
        uids.insert(node->getUid());
        const std::vector<std::shared_ptr<SDTaskListCellData>> children
            = node->childrens(hideCompletedTasks);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return uids;
}

} // namespace velmora
