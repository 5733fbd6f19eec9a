#include "Core/Task/TaskSiblingOrder.h"

#include "Core/Database/Database.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskServices.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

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

// `count` values strictly between `low` and `high` (either may be open), ascending and evenly
// spaced, or none when the gap is too small: a step below the epsilon, or values a double cannot
// tell apart. For one value these are exactly the midpoint and the one-step-past-an-end rules.
std::optional<std::vector<double>> spread(
    std::optional<double> low, std::optional<double> high, int count)
{
    const bool hasLow = low.has_value();
    const bool hasHigh = high.has_value();
    const double lo = low.value_or(0.0);
    const double hi = high.value_or(0.0);
    std::vector<double> values;
    values.reserve(size_t(count));
    if (!hasLow && !hasHigh) {
        for (int i = 1; i <= count; ++i)
            values.push_back(double(i));
    } else if (!hasHigh) {
        for (int i = 1; i <= count; ++i)
            values.push_back(lo + double(i));
    } else if (!hasLow) {
        for (int i = count; i >= 1; --i)
            values.push_back(hi - double(i));
    } else {
        const double step = (hi - lo) / double(count + 1);
        if (!(step >= Task::kOrderNewEpsilon))
            return std::nullopt;
        for (int i = 1; i <= count; ++i)
            values.push_back(lo + step * double(i));
    }
    double previous = hasLow ? lo : -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (!(v > previous))
            return std::nullopt;
        previous = v;
    }
    if (hasHigh && !(previous < hi))
        return std::nullopt;
    return values;
}

struct SiblingValue
{
    QString uid;
    double orderNew = 0;
};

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

Result<void> TaskSiblingOrder::placeBlock(const std::vector<Task *> &block,
    const std::optional<QString> &parentUid, const Slot &slot, Database &db)
{
    if (block.empty())
        return {};
    QSet<QString> inBlock;
    for (const Task *task : block)
        inBlock.insert(task->uid());
    Result<std::vector<double>> values = blockValues(int(block.size()), inBlock, parentUid, slot, db);
    if (!values.ok())
        return values.error();
    for (size_t i = 0; i < block.size(); ++i)
        block[i]->setOrderNew((*values)[i]);
    return {};
}

Result<std::vector<double>> TaskSiblingOrder::blockValues(int count, const QSet<QString> &inBlock,
    const std::optional<QString> &parentUid, const Slot &slot, Database &db)
{
    if (count <= 0)
        return std::vector<double>();

    // One read of the level, values only: the place is found and the values given in memory.
    // Ties keep the row order, so the result does not depend on how SQLite sorts equal keys.
    std::vector<SiblingValue> all; // the level as stored now, block members included
    // Top-level tasks stored with an empty parent count for a new first or last value (as in
    // calcNextOrderNew) but are no neighbours and are not renumbered.
    std::optional<double> emptyMin;
    std::optional<double> emptyMax;
    const auto collect = [&](const Row &row) {
        const double value = row.value(1).toDouble();
        if (parentUid || row.value(2).isNull()) {
            all.push_back({ row.value(0).toString(), value });
        } else {
            emptyMin = emptyMin ? std::min(*emptyMin, value) : value;
            emptyMax = emptyMax ? std::max(*emptyMax, value) : value;
        }
        return true;
    };
    // A task's children come from the task cache when it can answer: parentUid has no index, so
    // the table's read of a level passes over every task. The top level is always read from the
    // table: its rows stored with an empty parent count for the ends only, which the nodes do not
    // keep apart, and the cache keeps no list of its top-level nodes.
    std::optional<std::vector<TaskNodeSink::ChildOrder>> cached;
    if (parentUid)
        if (TaskNodeSink *nodes = TaskServices::current().nodes())
            cached = nodes->childOrders(*parentUid);
    if (cached) {
        all.reserve(cached->size());
        for (TaskNodeSink::ChildOrder &child : *cached)
            all.push_back({ std::move(child.uid), child.orderNew });
        // Ties keep the children's order.
        std::stable_sort(all.begin(), all.end(),
            [](const SiblingValue &a, const SiblingValue &b) { return a.orderNew < b.orderNew; });
    } else {
        const Result<void> read = parentUid
            ? db.forEach(QStringLiteral("select uid, orderNew, parentUid from tasks where parentUid = ? "
                                        "order by orderNew asc, rowid asc"),
                { *parentUid }, collect)
            : db.forEach(QStringLiteral("select uid, orderNew, parentUid from tasks where parentUid is "
                                        "null or parentUid == '' order by orderNew asc, rowid asc"),
                {}, collect);
        if (!read.ok())
            return read.error();
    }

    std::vector<SiblingValue> others;
    others.reserve(all.size());
    for (SiblingValue &s : all)
        if (!inBlock.contains(s.uid))
            others.push_back(s);

    // The block goes in front of others[position].
    size_t position = others.size();
    switch (slot.kind) {
    case Slot::Kind::Top:
        position = 0;
        break;
    case Slot::Kind::Bottom:
        position = others.size();
        break;
    case Slot::Kind::Before:
    case Slot::Kind::After: {
        const auto at = std::find_if(
            all.begin(), all.end(), [&](const SiblingValue &s) { return s.uid == slot.anchorUid; });
        if (at == all.end()) {
            position = slot.kind == Slot::Kind::Before ? 0 : others.size();
            break;
        }
        // The others that stand before the anchor (and the anchor itself when the block goes
        // after it and it stays).
        const auto end = slot.kind == Slot::Kind::After ? at + 1 : at;
        position = size_t(std::count_if(
            all.begin(), end, [&](const SiblingValue &s) { return !inBlock.contains(s.uid); }));
        break;
    }
    }

    // Built from the neighbours' plain values, never by reading an optional back: g++ 12 takes
    // such a read for an uninitialised one.
    std::optional<double> low;
    if (position > 0)
        low = others[position - 1].orderNew;
    if (slot.kind == Slot::Kind::Bottom && emptyMax)
        low = position > 0 ? std::max(others[position - 1].orderNew, *emptyMax) : *emptyMax;
    std::optional<double> high;
    if (position < others.size())
        high = others[position].orderNew;
    if (slot.kind == Slot::Kind::Top && emptyMin)
        high = position < others.size() ? std::min(others[position].orderNew, *emptyMin)
                                        : *emptyMin;

    std::optional<std::vector<double>> values = spread(low, high, count);
    if (!values) {
        // No room: the level is numbered 1, 2, 3, ... with the block's values free at its place.
        QHash<QString, double> renumbered;
        double counter = 0;
        values.emplace();
        for (size_t i = 0; i <= others.size(); ++i) {
            if (i == position)
                for (int b = 0; b < count; ++b)
                    values->push_back(counter += 1.0);
            if (i < others.size()) {
                counter += 1.0;
                if (others[i].orderNew != counter)
                    renumbered.insert(others[i].uid, counter);
            }
        }
        if (!renumbered.isEmpty()) {
            // Full records of only the rows that change, each written through its setter so the
            // change is counted and uploaded.
            Result<std::vector<Task>> rows = Task::fetchAll(db,
                QStringLiteral("select * from tasks where uid in (select value from json_each(?))"),
                { Task::jsonArrayText(renumbered.keys()) });
            if (!rows.ok())
                return rows.error();
            for (Task &sibling : *rows) {
                sibling.setOrderNew(renumbered.value(sibling.uid()));
                if (Result<void> r = sibling.update(db); !r.ok())
                    return r.error();
            }
        }
    }
    return std::move(*values);
}

} // namespace velmora
