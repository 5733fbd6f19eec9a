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

class Database;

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

// One outline row as it was when the list's worker read it: the task's values (never read live
// while painting), the look decided from them and the chips. The node is kept for the
// operations the row starts (they run on the worker).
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
    std::vector<TaskListTag> chips;

    const QString &uid() const { return item.uid; }
    // The title as the row shows it (in capitals under an upper-case marker).
    QString displayTitle() const;
    // The colour the row's tile is filled with.
    QColor tileColor() const;
    QColor titleColor() const;
};

} // namespace velmora
