#pragma once

#include "Controls/Calendar/SDCalendarViewDataSource.h"
#include "Controls/Calendar/SDCalendarViewDelegate.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace velmora {

class Clock;
class SDCalendarView;
class SDCalendarViewCellNavigator;

// The navigator's calendar row: a month calendar whose days with tasks carry a dot and whose
// day clicks show that day's tasks. The marks come from the navigator's window of day numbers
// (85 days around the first day asked about), so a redraw costs at most one query. Tasks and
// cards dropped on a day move there (TaskDayDrop).
//
// GUI thread only. The navigator must outlive the row or be cleared with setNavigator(nullptr).
class SDCalendarViewCell : public QWidget, public SDCalendarViewDataSource,
                           public SDCalendarViewDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 300;
    static constexpr qint32 windowReach = 42;
    // Today's disc on the navigator's orange pane.
    static QColor todayOnPane() { return QColor(0xA8, 0x52, 0x00); }
    // Another chosen day's disc on that pane (the calendar's own selection colour is the pane's).
    static QColor selectedOnPane() { return QColor(0xFF, 0xFF, 0xFF); }

    // `hideCompletedTasks` is read at every refill.
    SDCalendarViewCell(const QString &localeName, const Clock &clock,
        std::function<bool()> hideCompletedTasks, QWidget *parent = nullptr);
    ~SDCalendarViewCell() override;

    void setNavigator(SDCalendarViewCellNavigator *navigator) { m_navigator = navigator; }
    SDCalendarViewCellNavigator *navigator() const { return m_navigator; }
    SDCalendarView &calendarView() const { return *m_calendar; }

    std::optional<bool> isShowPointForDayInEra(SDCalendarView &calendar, qint32 day) override;
    void didSelectDate(SDCalendarView &calendar, const std::optional<QDate> &date) override;

protected:
    // The calendar fills the row's width (a narrow pane gets smaller days, never cut ones).
    void resizeEvent(QResizeEvent *event) override;

private:
    SDCalendarView *m_calendar = nullptr;
    SDCalendarViewCellNavigator *m_navigator = nullptr;
    std::function<bool()> m_hideCompletedTasks;
};

} // namespace velmora
