#pragma once

#include <QDate>

#include <optional>

namespace velmora {

class SDCalendarView;

// What the calendar reports: a day click (with the selected day) and a month about to be shown.
class SDCalendarViewDelegate
{
public:
    virtual ~SDCalendarViewDelegate() = default;

    virtual void didSelectDate(SDCalendarView &, const std::optional<QDate> & /*date*/) {}
    virtual void didChangeDisplayedDate(SDCalendarView &, const QDate & /*date*/) {}
};

} // namespace velmora
