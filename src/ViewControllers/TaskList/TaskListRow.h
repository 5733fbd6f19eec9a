#pragma once

#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/SDTaskListCellDataItem.h"
#include "Core/Utils/Result.h"
#include "ViewControllers/TaskList/TaskListTag.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class Clock;
class Database;
class SDTaskListDataSource;
class TasksCache;

// The small tables a task row's look names: markers (row colours), tags and projects (chips).
// Read by the list's worker in the block that reads the list, so the rows never look a name up
// on the GUI thread, and shared read-only by every row of that build.
struct TaskListDecorations
{
    QHash<QString, Marker> markers;
    QHash<QString, Tag> tags;
    QHash<QString, Project> projects;

    // Inside the caller's block. A table that cannot be read is logged and left empty: rows then
    // show no marker colour, tag or project chip rather than no rows.
    static TaskListDecorations read(Database &db);

    const Marker *marker(const std::optional<QString> &uid) const;
    const Project *project(const std::optional<QString> &uid) const;
    // The tags of a ".."-joined uid list that exist, in list order.
    std::vector<const Tag *> tagsOf(const std::optional<QString> &tagUidsStr) const;
};

// What a row's chips are made from besides its values: the users of the cache, the clock for
// term texts, the list shown (its own project's chip is left out) and the decorations. Shared
// by every row of one build and kept alive by them.
struct TaskListChipSources
{
    const TasksCache *cache = nullptr;
    const Clock *clock = nullptr;
    std::shared_ptr<const SDTaskListDataSource> list;
    std::shared_ptr<const TaskListDecorations> decorations;
};

// One outline row as it was when the list's worker read it: the task's values (never read live
// while painting) and the look decided from them; its chips are made on first use, so a list
// of 100,000 tasks makes only the chips of the rows shown. The node is kept for the operations
// the row starts (they run on the worker).
struct TaskListRow
{
    SDTaskListCellDataPtr node;
    // The values at that moment; `children` is left empty (the snapshot holds the structure).
    SDTaskListCellDataItem item;
    // Struck through, and the marker's text colour at half opacity.
    bool finishedLook = false;
    std::optional<QColor> markerBackground;
    std::optional<QColor> markerText; // at full opacity
    bool uppercaseTitle = false;
    // "done/all" of the check list; none without entries.
    std::optional<QString> checkListProgress;
    std::shared_ptr<const TaskListChipSources> sources;

    // The chips, in display order; made on the first call (the GUI thread's).
    const std::vector<TaskListTag> &chips() const;

    const QString &uid() const { return item.uid; }
    // The title as the row shows it (in capitals under an upper-case marker).
    QString displayTitle() const;
    // The colour the row's tile is filled with.
    QColor tileColor() const;
    QColor titleColor() const;

private:
    mutable std::optional<std::vector<TaskListTag>> m_chips;
};

} // namespace velmora
