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
// the counting against the task cache and the pictures after the block. One pass over the tasks
// table answers every counted list (each list's condition is a column of it) and every row of
// projects, tags, markers and people, and finds the people of the two task-based sections; one
// grouped count of cards answers the boards. Each count equals that of the list's own SELECT, or
// of the row's own task query (rowTasksSql()). Should the one pass fail, each list runs its own
// SELECT, so one failing list leaves the others.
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
        // The counted lists, in counting order: each list's condition on the tasks "t" (with
        // the projects as "t_project"), or none when it must run alone (a search text is set),
        // and its own uid SELECT.
        struct List
        {
            NavSectionKind kind;
            std::optional<TaskListSql> condition;
            TaskListSql sql;
        };
        std::vector<List> lists;
    };

    Input input;
    SDCommonNavigatorDataNew counts;
    // The rows of each row section that was read (Tags, Markers and Staff only while shown).
    std::map<NavSectionKind, std::vector<SDNavCellData>> rows;
    // Sections whose row query failed: `rows` holds nothing for them, which is no news of
    // their records (the navigator keeps the rows it read before).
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
