#include "Core/Task/TaskSiblingOrder.h"

#include "Core/Database/Database.h"
#include "Core/Task/Task.h"

#include <QSet>

namespace velmora {

namespace {

using Side = TaskSiblingOrder::Side;

// Depth in the tree as the path of ids tells it ("-" separated).
qsizetype depth(const Task &task)
{
    return task.idsPath().count(QLatin1Char('-'));
}

bool sameParent(const Task &a, const Task &b)
{
    return a.parentUid() == b.parentUid();
}

// The value strictly between `low` and `high` (the midpoint), or none when the gap is too small
// to split: below the epsilon, or below what a double can resolve at that magnitude.
std::optional<double> between(double low, double high)
{
    const double half = (high - low) * 0.5;
    if (half < Task::kOrderNewEpsilon)
        return std::nullopt;
    const double middle = low + half;
    if (!(low < middle && middle < high))
        return std::nullopt;
    return middle;
}

// One step past `value` away from its neighbours, or none when a double cannot step that far.
std::optional<double> beyond(double value, Side side)
{
    const double next = side == Side::Before ? value - 1.0 : value + 1.0;
    if (side == Side::Before ? !(next < value) : !(next > value))
        return std::nullopt;
    return next;
}

Result<std::optional<Task>> parentOf(const Task &task, Database &db)
{
    if (!task.parentUid())
        return std::optional<Task>();
    return Task::fetchOneWithUid(db, *task.parentUid());
}

} // namespace

Result<double> TaskSiblingOrder::calcNextOrderNew(
    bool asc, const std::optional<QString> &parentUid, Database &db)
{
    const QString direction = asc ? QStringLiteral("desc") : QStringLiteral("asc");
    Result<QVariant> value = parentUid
        ? db.fetchValue(
            QStringLiteral(
                "select t.orderNew from tasks t where t.parentUid = ? order by t.orderNew ")
                + direction + QStringLiteral(", t.name limit 1"),
            { *parentUid })
        : db.fetchValue(
            QStringLiteral(
                "select t.orderNew from tasks t where (t.parentUid is null or t.parentUid == '') "
                "order by t.orderNew ")
            + direction + QStringLiteral(", t.name limit 1"));
    if (!value.ok())
        return value.error();
    if (!value->isValid())
        return 1.0;
    return value->toDouble() + (asc ? 1.0 : -1.0);
}

Result<std::optional<Task>> TaskSiblingOrder::neighbour(const Task &task, Side side, Database &db)
{
    const QString comparison
        = side == Side::After ? QStringLiteral("orderNew > ?") : QStringLiteral("orderNew < ?");
    const QString order = side == Side::After ? QStringLiteral(" order by orderNew asc limit 1")
                                              : QStringLiteral(" order by orderNew desc limit 1");
    if (task.parentUid())
        return Task::fetchOne(db,
            QStringLiteral("select * from tasks where ") + comparison
                + QStringLiteral(" and parentUid = ?") + order,
            { task.orderNew(), *task.parentUid() });
    return Task::fetchOne(db,
        QStringLiteral("select * from tasks where ") + comparison
            + QStringLiteral(" and parentUid is null") + order,
        { task.orderNew() });
}

Result<void> TaskSiblingOrder::renumber(Task &after, int count, Database &db)
{
    Result<std::vector<Task>> siblings = after.parentUid()
        ? Task::fetchAll(db,
            QStringLiteral("select * from tasks where parentUid = ? order by orderNew asc"),
            { *after.parentUid() })
        : Task::fetchAll(db,
            QStringLiteral("select * from tasks where parentUid is null order by orderNew asc"));
    if (!siblings.ok())
        return siblings.error();
    double counter = 0.0;
    for (Task &sibling : *siblings) {
        counter += 1.0;
        sibling.setOrderNew(counter);
        if (Result<void> r = sibling.update(db); !r.ok())
            return r;
        if (sibling.uid() == after.uid()) {
            counter += count;
            after = sibling;
        }
    }
    return {};
}

Result<void> TaskSiblingOrder::move(Task &moved, const Task *target, Side side, Database &db)
{
    // The move climbs levels until both stand under one parent; each level is the same move
    // again, with the same checks. Iterative, and a pair seen twice (parent links in a ring)
    // ends it.
    Task *subject = &moved;
    const Task *anchor = target;
    std::optional<Task> climbedSubject;
    std::optional<Task> climbedAnchor;
    QSet<QString> seen;
    for (;;) {
        if (!anchor || !anchor->customerIsCurrentUser()
            || (anchor->id() && anchor->id() == subject->id()))
            return {};
        if (sameParent(*subject, *anchor))
            break;
        const QString pair = subject->uid() + QLatin1Char('\n') + anchor->uid();
        if (seen.contains(pair))
            return Error::invalid(
                QStringLiteral("task %1: its parents form a ring").arg(anchor->uid()));
        seen.insert(pair);
        const bool climbAnchor = depth(*anchor) >= depth(*subject);
        Result<std::optional<Task>> parent = parentOf(climbAnchor ? *anchor : *subject, db);
        if (!parent.ok())
            return parent.error();
        if (!*parent)
            return {};
        if (climbAnchor) {
            climbedAnchor = std::move(**parent);
            anchor = &*climbedAnchor;
        } else {
            climbedSubject = std::move(**parent);
            subject = &*climbedSubject;
        }
    }

    Result<std::optional<Task>> neighbourRow = neighbour(*anchor, side, db);
    if (!neighbourRow.ok())
        return neighbourRow.error();
    std::optional<double> value;
    if (!*neighbourRow) {
        value = beyond(anchor->orderNew(), side);
        if (!value) {
            Task end = *anchor;
            if (Result<void> r = renumber(end, 0, db); !r.ok())
                return r;
            value = beyond(end.orderNew(), side);
        }
    } else {
        const Task &other = **neighbourRow;
        value = side == Side::Before ? between(other.orderNew(), anchor->orderNew())
                                     : between(anchor->orderNew(), other.orderNew());
        if (!value) {
            // Room for one after the lower of the two, which then keeps k and leaves k + 1 free.
            Task lower = side == Side::Before ? other : *anchor;
            if (Result<void> r = renumber(lower, 1, db); !r.ok())
                return r;
            value = lower.orderNew() + 1.0;
        }
    }
    subject->setOrderNew(*value);
    return subject->update(db);
}

} // namespace velmora
