#pragma once

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QtGlobal>

#include <optional>

namespace velmora {

class SDCalendarView;

// What the calendar asks about its days while filling the grid. Every question is optional: an
// answer of none keeps the calendar's own look (except the dot, which none turns off). The fill
// asks up to five questions for each visible cell, so answers come from memory.
class SDCalendarViewDataSource
{
public:
    virtual ~SDCalendarViewDataSource() = default;

    virtual std::optional<bool> isShowPointForDayInEra(SDCalendarView &, qint32 /*day*/)
    {
        return std::nullopt;
    }
    virtual std::optional<QFont> fontForDay(SDCalendarView &, int /*day*/, int /*month*/,
        int /*year*/)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> colorFontForDay(SDCalendarView &, int /*day*/, int /*month*/,
        int /*year*/)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> colorShadowForDay(SDCalendarView &, int /*day*/, int /*month*/,
        int /*year*/)
    {
        return std::nullopt;
    }
    virtual std::optional<QSizeF> offsetShadowForDay(SDCalendarView &, int /*day*/,
        int /*month*/, int /*year*/)
    {
        return std::nullopt;
    }
};

} // namespace velmora
