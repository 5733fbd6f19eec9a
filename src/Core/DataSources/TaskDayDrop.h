#pragma once

#include "Core/DataSources/DataSourceContext.h"

#include <QDate>
#include <QString>

#include <functional>

namespace velmora {

// Tasks and board cards dropped on a day of a calendar: each task moves to that day keeping its
// times of day, each card becomes a new task on that day (the card stays as it is).
//
// The dropped text holds uids, one per line. Each must name a stored task the signed-in user may
// reschedule (its author or its performer) or a stored card of a stored board on which the user
// may move cards (any role but a reader, Board::userRole); otherwise the whole drop is refused
// and nothing changes. The tasks are read, checked and moved in one transaction, each on its row
// as stored then, and only their changed columns are written (RecordEdit): a sync's change to a
// dropped task stays. Then the views refresh, a toast names the day, the usage event
// "drop_task_to_calendar" is posted and a sync is asked for.
//
// Thread: drop() on the GUI thread. A caller that must not wait for the database queue (a sync
// holds it for a whole change document) runs write() on a worker and announce() on the GUI
// thread with its outcome: drop() is exactly the two in a row.
class TaskDayDrop
{
public:
    // What the drop reaches outside the database; each may be left empty.
    struct Hooks
    {
        // A refused drop: the localisation key of the reason ("STR_NAV_DROP_NOT_YOURS", ...).
        std::function<void(const QString &reasonKey)> refused;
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

    // What write() did.
    struct Outcome
    {
        bool taken = true;
        // Why it was refused: a localisation key; empty when taken.
        QString refusal;
        // The last new term's begin, for the toast; none when nothing moved.
        std::optional<QDateTime> lastBegin;
        // Cards whose new task could not be stored (the drop still counts as taken).
        int cardsNotConverted = 0;
    };
    // The database part of a drop of `uids` (non-empty) on a valid day: one transaction that
    // checks every uid and moves the tasks, the task cache's nodes after its commit, then the
    // cards' new tasks. Posts nothing. Any thread outside a block of the context's queue.
    static Outcome write(const QStringList &uids, const QDate &day, const DataSourceContext &context,
        bool draggingProject);
    // The rest, on the GUI thread: a refusal redraws the navigator (and is reported through
    // hooks.refused); a taken drop refreshes the views, toasts the day (or the cards that could
    // not be converted), posts the usage event and asks for a sync.
    static void announce(const Outcome &outcome, const DataSourceContext &context,
        const Hooks &hooks);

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
