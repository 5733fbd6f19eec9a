#pragma once

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <optional>

namespace velmora {

// One task as the day planner shows it after a rebuild: a block on the hour grid or a row of
// the all-day strip. Names and terms are what the task cache held when the day was built: only
// what the screen draws and the gestures need. No entry holds a cached node, so a day of
// thousands of blocks never keeps a replaced cache's nodes alive.
//
// A large day holds tens of thousands of entries for as long as it is shown, so each is kept
// small: terms are UTC milliseconds (every use of them is an instant), and the colours are a
// position in the day's palette (DiaryLogic::backColor, textColor) instead of two QColors.
struct DiaryEntry
{
    QString uid;
    QString name;

    // The performer's own begin, none when the task is placed by its author's term: a stretch by
    // the bottom edge keeps it.
    std::optional<QDateTime> termBegin() const { return timeOf(m_termBegin); }
    // The term the grid shows (DiaryGeometry::gridBegin, gridEnd).
    std::optional<QDateTime> gridBegin() const { return timeOf(m_gridBegin); }
    std::optional<QDateTime> gridEnd() const { return timeOf(m_gridEnd); }
    void setTerms(const std::optional<QDateTime> &termBegin,
        const std::optional<QDateTime> &gridBegin, const std::optional<QDateTime> &gridEnd)
    {
        m_termBegin = msecsOf(termBegin);
        m_gridBegin = msecsOf(gridBegin);
        m_gridEnd = msecsOf(gridEnd);
    }

    // Widget coordinates: in the hour grid for blocks, in the all-day strip for rows. A block's
    // frame is one point lower than its logical `height` (points, that is minutes).
    QRectF frame;
    double height = 0;
    // Blocks only, from the overlap layout: the group of crossing blocks, the block's column in
    // it and the group's column count, and how many blocks (itself included) it crosses.
    int group = 0;
    int column = 0;
    int columns = 1;
    int crossingCount = 1;
    // The entry's colours in the palette of the day it belongs to; 0 is the colours of a task
    // without a marker.
    quint32 palette = 0;

private:
    // No time, and a time present but invalid: both are kept apart as the optional kept them.
    static constexpr qint64 noTime = std::numeric_limits<qint64>::min();
    static constexpr qint64 invalidTime = noTime + 1;

    static qint64 msecsOf(const std::optional<QDateTime> &time)
    {
        if (!time)
            return noTime;
        return time->isValid() ? time->toMSecsSinceEpoch() : invalidTime;
    }
    static std::optional<QDateTime> timeOf(qint64 msecs)
    {
        if (msecs == noTime)
            return std::nullopt;
        if (msecs == invalidTime)
            return QDateTime();
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    }

    qint64 m_termBegin = noTime;
    qint64 m_gridBegin = noTime;
    qint64 m_gridEnd = noTime;
};

} // namespace velmora
