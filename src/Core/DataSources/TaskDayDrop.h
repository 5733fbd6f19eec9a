#pragma once

#include "Core/DataSources/DataSourceContext.h"

#include <QDate>
#include <QString>

#include <functional>

namespace velmora {

// Tasks and board cards dropped on a day of a calendar: each task moves to that day keeping its
// times of day, each card becomes a new task on that day (the card stays as it is).
//
// The dropped text holds uids, one per line. Every uid is checked before anything is written:
// it must name a stored task the signed-in user may reschedule (its author or its performer) or
// a stored card of a stored board on which the user may move cards (any role but a reader,
// Board::userRole); otherwise the whole drop is refused and nothing changes. The tasks are written
// in one transaction; then the views refresh, a toast names the day, the usage event
// "drop_task_to_calendar" is posted and a sync is asked for.
//
// Thread: the GUI thread; runs its statements through the context's database queue.
class TaskDayDrop
{
public:
    // What the drop reaches outside the database; each may be left empty.
    struct Hooks
    {
        // A navigator project row is being dragged: its uid is not a card.
        std::function<bool()> isDraggingProject;
        // The navigator redraws its rows after a refused drop.
        std::function<void()> reloadNavigator;
        // Posts a usage event (event, additional text, multi flag).
        std::function<void(const QString &, const QString &, bool)> postEvent;
        // The interface language for the toast's date ("en", "ru"); empty: the current one.
        QString localeName;
    };

    // True when the drop was taken: text without any uid is taken and changes nothing.
    [[nodiscard]] static bool drop(const QString &text, const QDate &day,
        const DataSourceContext &context = DataSourceContext(), const Hooks &hooks = Hooks());

    // The term a task gets on `day`, from its current begin and end (wall-clock values) and the
    // wall-clock now: the times of day are kept on the new day; without a begin the whole day;
    // without an end the current time of day. An end before the begin becomes the day's end.
    static std::pair<QDateTime, QDateTime> termOnDay(const QDate &day,
        const std::optional<QDateTime> &begin, const std::optional<QDateTime> &end,
        const QDateTime &wallClockNow);

    // The toast's date: "20 Mar 2026" in the interface language.
    static QString toastDate(const QDateTime &begin, const QString &localeName);
};

} // namespace velmora
