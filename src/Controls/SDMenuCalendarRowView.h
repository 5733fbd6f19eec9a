#pragma once

#include "Controls/Calendar/SDCalendarViewDelegate.h"

#include <QPointer>
#include <QWidget>

namespace velmora {

class SDCalendarView;

// A popup-menu row that hosts a month calendar. The row is the calendar's delegate and accepts
// and ignores what the calendar reports: whoever shows the menu reads the calendar itself. The
// row clips its content to its bounds (a child widget never paints outside its parent).
// GUI thread only.
class SDMenuCalendarRowView : public QWidget, public SDCalendarViewDelegate
{
    Q_OBJECT

public:
    explicit SDMenuCalendarRowView(QWidget *parent = nullptr);
    ~SDMenuCalendarRowView() override;

    // The hosted calendar (not owned unless it is a child of the row); the row becomes its
    // delegate, and stops being one when the row goes first.
    SDCalendarView *calendarView() const { return m_calendarView; }
    void setCalendarView(SDCalendarView *calendarView);

    void didSelectDate(SDCalendarView &, const std::optional<QDate> &) override {}
    void didChangeDisplayedDate(SDCalendarView &, const QDate &) override {}

private:
    QPointer<SDCalendarView> m_calendarView;
};

} // namespace velmora
