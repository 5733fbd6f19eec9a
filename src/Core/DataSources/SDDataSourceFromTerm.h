#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

#include <QDateTime>

namespace velmora {

// The task list of one day: the Today section's list, a day picked in the calendar, and (through
// SDDataSourceFromTermForDiary) the day planner's.
//
// Days follow the task terms' convention: a term is the user's wall-clock reading held as UTC,
// so the day runs from the UTC reading 00:00:00 to 23:59:59 of its date, whatever the time zone
// and on daylight-saving days too. "Today" is the local date of the context's clock.
//
// The condition selects the tasks whose own term overlaps the day (unless the user authored the
// task and handed it to someone else), or, without an own term, whose author's term overlaps it
// when the user performs another author's task or the task is shared with the user. For today
// and past days it also selects the unfinished tasks whose term ended before the day (the own
// term strictly before its start, the author's term at or before it), unless the navigator shows
// its own Overdue section (showOverdueInNavigator).
//
// Member (coarser): the own term start, or else the author's term start, lies within the day, or
// before it when overdue tasks are shown ("1").
class SDDataSourceFromTerm : public SDTaskListDataSource
{
public:
    // The list of the local today.
    explicit SDDataSourceFromTerm(DataSourceContext context = DataSourceContext());
    // The list of the day on which `date` falls when read in UTC (a wall-clock date).
    explicit SDDataSourceFromTerm(
        const QDateTime &date, DataSourceContext context = DataSourceContext());

    QDateTime dateBegin() const;
    void setDateBegin(const QDateTime &date);
    QDateTime dateEnd() const;
    void setDateEnd(const QDateTime &date);
    // "1" when overdue tasks join the list (today or an earlier day), "0" for a future day.
    QString showOverdueTasks() const;
    void setShowOverdueTasks(const QString &value);
    // The title: the day's term text with the day of the week.
    QString titleText() const;
    void setTitleText(const QString &title);
    // Makes the title relative to today ("Today" for today).
    void updateTitle();
    // Whether this is the Today section's list (TodayListProvider marks its own): a screen
    // showing it moves on to the next day's list at midnight, while a day picked in the calendar
    // keeps its date.
    bool followsToday() const;
    void setFollowsToday(bool follows);

    // The same object, or any day list (planner's too) of the same first and last instant.
    bool isEqual(const SDTaskListDataSource &other) const override;
    QString title() const override;
    QString className() const override;
    // The class name, "_", the first instant, "_", the last instant, each as "yyyy-MM-dd
    // HH:mm:ss +0000".
    QString itentity() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    // The task's term becomes the whole day; its day number follows.
    void setDefaultValues(Task &task) const override;
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

    // 00:00:00 and 23:59:59 (UTC reading) of the UTC date of `date`.
    static QDateTime dayBegin(const QDateTime &date);
    static QDateTime dayEnd(const QDateTime &date);

private:
    QDateTime m_dateBegin; // these five under m_mutex
    QDateTime m_dateEnd;
    QString m_showOverdueTasks;
    QString m_title;
    bool m_followsToday = false;
};

} // namespace velmora
