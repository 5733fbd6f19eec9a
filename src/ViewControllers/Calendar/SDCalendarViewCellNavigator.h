#pragma once

#include <QDate>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace velmora {

// The navigator as its calendar row sees it: the window of day numbers whose task marks it
// holds, the refill of that window, and what a click on a day asks of it. The navigator
// implements this; tests use a recording fake.
class SDCalendarViewCellNavigator
{
public:
    virtual ~SDCalendarViewCellNavigator() = default;

    // The window (first and last day number), or none before the first refill.
    virtual std::optional<std::pair<qint32, qint32>> calendarDayWindow() const = 0;
    // Moves the window and reads its days with tasks at once, then asks the calendar to redraw.
    virtual void updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompletedTasks) = 0;
    // Whether the day (inside the window) has tasks of the user.
    virtual bool hasTasksOnDay(qint32 day) const = 0;

    // A click on today: the Today section is marked as selected.
    virtual void selectTodaySection() = 0;
    // A click on another day: the navigator's selected row and remembered selection go.
    virtual void clearCurrentSelection() = 0;
    // The middle pane shows the task list (not a board) with the tasks of `day`, search cleared.
    virtual void showTasksOfDay(const QDate &day) = 0;
    // No row of the navigator stays selected.
    virtual void deselectAllRows() = 0;
    // After a refused drop: the rows are drawn again.
    virtual void reloadRows() = 0;
    // A project row is being dragged.
    virtual bool isDraggingProject() const = 0;
};

} // namespace velmora
