#include "ViewControllers/Calendar/SDCalendarViewCell.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Core/DataSources/DragText.h"
#include "Core/DataSources/TaskDayDrop.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerRead.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/WebCalls/JSON.h"
#include "ViewControllers/Calendar/SDCalendarViewCellNavigator.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

namespace velmora {

SDCalendarViewCell::SDCalendarViewCell(const QString &localeName, const Clock &clock,
    std::function<bool()> hideCompletedTasks, QWidget *parent)
    : QWidget(parent)
    , m_hideCompletedTasks(std::move(hideCompletedTasks))
{
    m_calendar = new SDCalendarView(localeName, clock, this);
    m_calendar->move(0, 0);
    resize(SDCalendarView::DEFAULT_WIDTH, rowHeight);
    // The pane is the calendar's usual orange: today's disc is a darker one, so its white
    // number reads.
    m_calendar->todayBorderColor = todayOnPane();
    // The calendar's selection colour is the pane's own orange: a chosen day would not show.
    m_calendar->selectedDayBackgroundColor = selectedOnPane();
    m_calendar->setDelegate(this);
    m_calendar->setDataSource(this);
    QPointer<SDCalendarViewCell> self(this);
    m_calendar->setDropHandler([self, localeName](const QString &text, const QDate &day) {
        const QStringList uids = DragText::uids(text);
        if (uids.isEmpty())
            return true;
        if (!day.isValid())
            return false;
        const bool draggingProject
            = self && self->m_navigator && self->m_navigator->isDraggingProject();
        // The checks and the transaction run on a worker: the GUI thread never waits for the
        // database queue, which a sync may hold for seconds. The drop is taken now; a refusal
        // arrives as a toast saying why, and nothing is written for it. The write drain holds it
        // from now on: quitting waits for it, and so does a sign-out's wipe.
        const DataSourceContext context;
        DbQueue *queue = context.dbQueue();
        std::optional<DbQueue::Lease> lease;
        if (queue)
            lease = queue->lease();
        writeOnWorker([uids, day, context, draggingProject, self, localeName, lease] {
            TaskDayDrop::Outcome outcome;
            const auto drop
                = [&] { outcome = TaskDayDrop::write(uids, day, context, draggingProject); };
            // Without a database the drop refuses at once; a queue closed meanwhile (a drop left
            // behind by the quit's bound) takes nothing.
            if (!lease)
                drop();
            else if (!lease->with([&](DbQueue &) { drop(); }))
                return;
            QMetaObject::invokeMethod(
                qApp,
                [outcome, context, self, localeName] {
                    TaskDayDrop::Hooks hooks;
                    hooks.localeName = localeName;
                    hooks.reloadNavigator = [self] {
                        if (self && self->m_navigator)
                            self->m_navigator->reloadRows();
                    };
                    hooks.refused = [context](const QString &reasonKey) {
                        context.center().post(QString(NotificationName::showToastNotification), {},
                            QVariantMap { { QString(kShowToastTitleKey),
                                SDLocalization::localizedStringForKey(reasonKey) } });
                    };
                    hooks.postEvent = [](const QString &event, const QString &additional,
                                          bool multi) {
                        JSON::shared().postEvent(event, additional, multi);
                    };
                    TaskDayDrop::announce(outcome, context, hooks);
                },
                Qt::QueuedConnection);
        });
        return true;
    });
}

void SDCalendarViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The days' side follows the width, so all seven columns fit; the title and the weekday
    // names keep their heights, which the week numbers are placed against.
    m_calendar->widthAndHeightDay = SDCalendarView::cellSideForWidth(width());
    m_calendar->setGeometry(0, 0, width(), height());
    m_calendar->relayout();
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
