#include "Controls/SDMenuCalendarRowView.h"

#include "Controls/Calendar/SDCalendarView.h"

namespace velmora {

SDMenuCalendarRowView::SDMenuCalendarRowView(QWidget *parent)
    : QWidget(parent)
{
}

SDMenuCalendarRowView::~SDMenuCalendarRowView()
{
    // A calendar that outlives its row must not report to a row that is gone.
    if (m_calendarView && m_calendarView->delegate() == this)
        m_calendarView->setDelegate(nullptr);
}

void SDMenuCalendarRowView::setCalendarView(SDCalendarView *calendarView)
{
    if (m_calendarView && m_calendarView->delegate() == this)
        m_calendarView->setDelegate(nullptr);
    m_calendarView = calendarView;
    if (m_calendarView)
        m_calendarView->setDelegate(this);
}

} // namespace velmora
