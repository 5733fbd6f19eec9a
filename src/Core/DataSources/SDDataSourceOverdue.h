#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

#include <QDateTime>

#include <optional>

namespace velmora {

// The unfinished tasks whose term ended before today: an own term that ended before today's
// start, or, without one, the author's term of another author's task the user performs that
// ended at or before it (the rule of every list's overdue column). Unlike that column it keeps
// tasks the user performs and has marked ready or rejected. No tasks or subtasks are added here.
//
// Today's start is taken at construction and again whenever "updateCurrentDay" is posted on the
// context's notification centre (the day-change watcher posts it at local midnight), so the list
// moves with the date without being made anew.
//
// Member: the own term start, or without one the author's term start, lies before today's start.
class SDDataSourceOverdue : public SDTaskListDataSource
{
public:
    explicit SDDataSourceOverdue(DataSourceContext context = DataSourceContext());
    ~SDDataSourceOverdue() override;

    std::optional<QDateTime> dateBegin() const;
    void setDateBegin(const std::optional<QDateTime> &date);
    // Takes today's start from the context's clock.
    void setup();

    QString title() const override;
    QString className() const override;
    // The class name, "_" and the start as an optional prints ("Optional(2024-03-05 00:00:00
    // +0000)", or "nil").
    QString itentity() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return false; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

private:
    quint64 m_dayObserver = 0;
    std::optional<QDateTime> m_dateBegin; // under m_mutex
};

} // namespace velmora
