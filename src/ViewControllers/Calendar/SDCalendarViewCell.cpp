#include "ViewControllers/Calendar/SDCalendarViewCell.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Core/DataSources/TaskDayDrop.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Calendar/SDCalendarViewCellNavigator.h"

#include <QPointer>

namespace velmora {

SDCalendarViewCell::SDCalendarViewCell(const QString &localeName, const Clock &clock,
    std::function<bool()> hideCompletedTasks, QWidget *parent)
    : QWidget(parent)
    , m_hideCompletedTasks(std::move(hideCompletedTasks))
{
    m_calendar = new SDCalendarView(localeName, clock, this);
    m_calendar->move(0, 0);
    resize(SDCalendarView::DEFAULT_WIDTH, rowHeight);
    m_calendar->setDelegate(this);
    m_calendar->setDataSource(this);
    QPointer<SDCalendarViewCell> self(this);
    m_calendar->setDropHandler([self, localeName](const QString &text, const QDate &day) {
        TaskDayDrop::Hooks hooks;
        hooks.localeName = localeName;
        hooks.isDraggingProject = [self] {
            return self && self->m_navigator && self->m_navigator->isDraggingProject();
        };
        hooks.reloadNavigator = [self] {
            if (self && self->m_navigator)
                self->m_navigator->reloadRows();
        };
        hooks.postEvent = [](const QString &event, const QString &additional, bool multi) {
            JSON::shared().postEvent(event, additional, multi);
        };
        return TaskDayDrop::drop(text, day, DataSourceContext(), hooks);
    });
}

SDCalendarViewCell::~SDCalendarViewCell()
{
    m_calendar->setDataSource(nullptr);
    m_calendar->setDelegate(nullptr);
}

std::optional<bool> SDCalendarViewCell::isShowPointForDayInEra(SDCalendarView &, qint32 day)
{
    if (!m_navigator)
        return false;
    const auto window = m_navigator->calendarDayWindow();
    if (!window || day < window->first || day > window->second) {
        // The window moves to this day as a whole; the refill redraws the calendar, whose days
        // then all lie inside it.
        m_navigator->updateDaysIdForCalendar(day - windowReach, day + windowReach,
            m_hideCompletedTasks && m_hideCompletedTasks());
    }
    return m_navigator->hasTasksOnDay(day);
}

void SDCalendarViewCell::didSelectDate(SDCalendarView &calendar, const std::optional<QDate> &date)
{
    if (!date || !m_navigator)
        return;
    // Today on the user's wall clock, the calendar's own today.
    if (*date == calendar.today())
        m_navigator->selectTodaySection();
    else
        m_navigator->clearCurrentSelection();
    m_navigator->showTasksOfDay(*date);
    m_navigator->deselectAllRows();
}

} // namespace velmora
