#pragma once

#include "Core/DataSources/TaskListSql.h"
#include "ViewControllers/Navigator/SDCommonNavigatorDataNew.h"
#include "ViewControllers/Navigator/SDNavCellData.h"
#include "ViewControllers/Navigator/SDNavigatorSection.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class DataFolder;
class Database;
class DbQueue;
class TasksCache;

// Everything the navigator shows, read at once: the counters of the one-row sections and the
// counted rows of every row section (in query order; trees are built when shown).
//
// build() runs on a worker: all its SQL in one block of the database queue (every value bound),
// the counting against the task cache and the pictures after the block. The rows' counts come
// from one pass over the tasks table for all projects, tags, markers and people together, and one
// grouped count of cards, instead of a query per row; each row's count equals that of its own
// task query (rowTasksSql()).
//
// Thread: build() on any thread but the GUI thread (it waits for the database queue, which a
// sync holds for a whole change document); the result is a value.
struct NavigatorSnapshot
{
    struct Input
    {
        bool hideCompletedTasks = true;
        bool showOverdue = false;
        bool showTags = true;
        bool showMarkers = true;
        bool showEmployees = true;
        std::optional<QString> login;
        // The counted lists' uid queries, in counting order.
        std::vector<std::pair<NavSectionKind, TaskListSql>> lists;
    };

    Input input;
    SDCommonNavigatorDataNew counts;
    // The rows of each row section that was read (Tags, Markers and Staff only while shown).
    std::map<NavSectionKind, std::vector<SDNavCellData>> rows;
    // Sections whose row query failed (they show no rows).
    std::vector<NavSectionKind> failedSections;

    static NavigatorSnapshot build(
        DbQueue &queue, const TasksCache &cache, const DataFolder &folder, Input input);

    // The row query of a row section (bound values).
    static TaskListSql rowSql(NavSectionKind kind, const std::optional<QString> &login);
    // The task (card, for boards) uid query of one row, as its section counts it: the
    // reference the single pass is checked against.
    static TaskListSql rowTasksSql(NavSectionKind kind, const QString &rowCellUid, bool hideCompletedTasks);

    // The pixel side at which row pictures are prepared (twice the drawn side, for sharp
    // drawing on high-density screens).
    static constexpr int kIconPixels = 40;
};

} // namespace velmora
