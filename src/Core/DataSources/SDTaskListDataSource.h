#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDDataSourceIcon.h"
#include "Core/DataSources/TaskListSql.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class SDTaskListCellData;
class Task;

// One task list the user can open: its title and icon, its condition on the tasks table (alias
// "t"), the SELECT a caller runs for it, whether tasks may be added while it shows and what a
// new task receives there, and whether a cached task belongs to it now. Each kind of list is a
// subclass; the SELECT builder is this class's and every kind shares it.
//
// The object runs no query: callers run sql() on the database queue and read the rows (the task
// list takes the uids and builds its outline from the task cache). Every value in a statement
// is bound: the statement text holds only the program's own SQL.
//
// A filter text, while set, replaces the list's condition by a match of the lower-case task
// name or comment (an empty filter matches nothing) and stops tasks from being added.
//
// Thread: sql() and the membership test may run on any thread while the GUI thread sets the
// filter; the mutable fields of every kind are read and written under the object's lock.
class SDTaskListDataSource
{
public:
    explicit SDTaskListDataSource(DataSourceContext context = DataSourceContext());
    virtual ~SDTaskListDataSource();
    SDTaskListDataSource(const SDTaskListDataSource &) = delete;
    SDTaskListDataSource &operator=(const SDTaskListDataSource &) = delete;

    std::optional<QString> filterStr() const;
    void setFilterStr(const std::optional<QString> &filter);

    // True when the condition names the projects table as "t_project", which the SELECT then
    // joins.
    virtual bool addProjectsToSql() const { return false; }
    // The very same object; date-range lists compare by their days.
    virtual bool isEqual(const SDTaskListDataSource &other) const;
    // Every kind supplies its title; the base logs the programming error and gives "".
    virtual QString title() const;
    // Only the employee list takes a new title; the base logs the programming error.
    virtual void setTitle(const QString &newTitle);
    // The statement whose first column of its one row is the title as stored now, for a list
    // named after a record the user or a sync may rename (a project, tag or marker): a shown list
    // follows the rename. None for lists whose title does not change.
    virtual std::optional<TaskListSql> storedTitleSql() const { return std::nullopt; }
    // The kind's class name, followed by its key where it has one.
    virtual QString itentity() const;
    // The kind's class name ("SDDataSourceInWork").
    virtual QString className() const;
    // The kind's condition over "t", one conjunct with its bound values. Empty for the base.
    virtual TaskListSql additionalConditionWithPrifixT() const;

    // The list's SELECT. `allFields` true: the display columns (or, with `forRearange`, the
    // re-sort columns and the markers join) with the user and photo joins; false: `uniqueFields`
    // (the program's own column list) or the uid alone, with the author join only (and the
    // projects join when the kind needs it). With `parentUid`, the children of that task
    // whatever the kind; with `hideCompletedTasks`, finished tasks left out. Rows come one per
    // task, ordered by authorship (the setting addingTasksToBottom puts other authors' tasks
    // first), author order, author title, orderNew and name.
    virtual TaskListSql sql(bool hideCompletedTasks,
        const std::optional<QString> &parentUid = std::nullopt, bool forRearange = false,
        bool allFields = true, const std::optional<QString> &uniqueFields = std::nullopt) const;

    // Whether the inline new-task row shows, and whether subtasks may be added. Base: exactly
    // while no filter text is set.
    virtual bool canAddTasks() const;
    virtual bool canAddTasksChildren() const;
    // Gives a task created, pasted or dropped into the list what makes it belong there, through
    // the record's ordinary setters. Base: nothing.
    virtual void setDefaultValues(Task &task) const;
    // Whether the cached task belongs to the list now, from the cached node alone (never the
    // database). A task the cache does not hold belongs to no list but the search list.
    virtual bool taskEnteredInDataSource(const QString &uid) const;
    virtual SDDataSourceIcon getDataSourceIcon() const;

    const DataSourceContext &context() const { return m_context; }

    // The completion guard: finished for the user (COMPLETED, CANCELLED, and READY or REJECTED of
    // a task the user performs for another author).
    static QString notCompletedCondition();

protected:
    // The cached node of `uid`; null when not cached.
    std::shared_ptr<SDTaskListCellData> cachedNode(const QString &uid) const;
    // A condition that selects no task.
    static TaskListSql nothing();

    mutable std::mutex m_mutex; // guards the mutable fields of this object and its kind

private:
    DataSourceContext m_context;
    std::optional<QString> m_filterStr;
};

} // namespace velmora
