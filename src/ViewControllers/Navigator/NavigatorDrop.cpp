#include "ViewControllers/Navigator/NavigatorDrop.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Project.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskSiblingOrder.h"
#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <QUuid>

#include <vector>

namespace velmora {

namespace {

using Target = NavigatorDrop::Target;

struct Item
{
    QString uid;
    TasksCache::NodePtr node; // a task of the user's
    std::optional<Card> card; // a stored card
    std::optional<Card> newCard; // a task dropped on a board
    std::optional<Task> newTask; // a card dropped on a list target
    // What the commit gives the node.
    std::optional<QString> tagList;
    std::optional<QDateTime> termBegin, termEnd, customerTermBegin, customerTermEnd;
    bool performerIsMe = false;
    bool existPerformer = false;
    bool written = false;
};

bool mayEditCards(const std::optional<Board> &board, const std::optional<QString> &login)
{
    if (!board)
        return false;
    const std::optional<BOARD_ROLES> role = board->userRole(login.value_or(QString()));
    return role == BOARD_ROLES::CREATOR || role == BOARD_ROLES::ADMIN
        || role == BOARD_ROLES::WRITER;
}

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Result<void> exec(Database &db, const QString &sql, const QVariantList &args)
{
    return db.execute(sql, args);
}

} // namespace

NavigatorDrop::Outcome NavigatorDrop::apply(DbQueue &queue, TasksCache &cache, const Request &r)
{
    Outcome out;
    std::vector<Item> items;
    QStringList cardUids;
    for (const QString &uid : r.uids) {
        Item item;
        item.uid = uid;
        item.node = cache.getUnsafeTaskData(uid);
        if (item.node && !item.node->getCustomerIsCurrentUser()) {
            ++out.foreign;
            continue;
        }
        if (!item.node && r.draggingProject) {
            ++out.unknown;
            continue;
        }
        items.push_back(std::move(item));
    }

    // A task dropped on a board becomes a card after every card: the order is read before the
    // transaction, as a new card reads it from the queue.
    if (r.target == Target::Board) {
        for (Item &item : items) {
            if (!item.node)
                continue;
            item.newCard.emplace(item.node->getName(), std::nullopt,
                QStringLiteral("vl://planning?{") + item.uid + QLatin1Char('}'), r.targetUid, queue);
        }
    }

    const QString login = r.login.value_or(QStringLiteral("ERROR"));
    const Result<void> written = queue.inTransaction([&](Database &db) -> Result<void> {
        std::optional<Board> targetBoard;
        if (r.target == Target::Board) {
            Result<std::optional<Board>> board = Board::fetchOneWithUid(db, r.targetUid);
            if (!board.ok())
                return board.error();
            targetBoard = std::move(board.value());
        }
        for (Item &item : items) {
            if (!item.node) {
                const Card::Query query = Card::getSql(item.uid);
                Result<std::optional<Card>> card = Card::fetchOne(db, query.sql, query.args);
                if (!card.ok())
                    return card.error();
                if (!card.value()) {
                    VLOG_E(QStringLiteral("ConvertCard == NIL!!!"));
                    ++out.unknown;
                    continue;
                }
                item.card = std::move(card.value());
            }
            if (item.node) {
                const QVariantList uid { item.uid };
                switch (r.target) {
                case Target::Today: {
                    Result<std::optional<Task>> task = Task::fetchOneWithUid(db, item.uid);
                    if (!task.ok())
                        return task.error();
                    if (!task.value())
                        continue; // not stored: the term stays as it is
                    Task &t = *task.value();
                    t.setTermBegin(r.todayBegin);
                    t.setTermEnd(r.todayEnd);
                    if (t.customerIsCurrentUser()) {
                        t.setCustomerTermBegin(r.todayBegin);
                        t.setCustomerTermEnd(r.todayEnd);
                    }
                    t.recalcOrigDate();
                    if (Result<void> u = t.update(db); !u.ok())
                        return u;
                    item.termBegin = t.termBegin();
                    item.termEnd = t.termEnd();
                    item.customerTermBegin = t.customerTermBegin();
                    item.customerTermEnd = t.customerTermEnd();
                    break;
                }
                case Target::Focus:
                    if (Result<void> u = exec(db,
                            QStringLiteral("update Tasks set isFocused = 1, isFocusedUsn = "
                                           "isFocusedUsn + 1, usn = 0 where uid = ?"),
                            uid);
                        !u.ok())
                        return u;
                    break;
                case Target::Tag: {
                    Result<QVariant> stored = db.fetchValue(
                        QStringLiteral("select tagUidsStr from Tasks where uid = ?"), uid);
                    if (!stored.ok())
                        return stored.error();
                    const std::optional<QString> list = stored.value().isValid()
                        ? std::optional<QString>(stored.value().toString())
                        : std::nullopt;
                    // A tag the task already has is not written twice.
                    if (LikePattern::listHasEntry(list, r.targetUid)) {
                        ++out.alreadyThere;
                        continue;
                    }
                    item.tagList = list && !list->isEmpty()
                        ? *list + QStringLiteral("..") + r.targetUid
                        : r.targetUid;
                    if (Result<void> u = exec(db,
                            QStringLiteral("update tasks set tagUidsStr = ?, tagUidsStrUsn = "
                                           "tagUidsStrUsn + 1, usn = 0 where uid = ?"),
                            { *item.tagList, item.uid });
                        !u.ok())
                        return u;
                    break;
                }
                case Target::Marker:
                    if (Result<void> u = exec(db,
                            QStringLiteral("update tasks set markerUid = ?, markerUidUsn = "
                                           "markerUidUsn + 1, usn = 0 where uid = ?"),
                            { r.targetUid, item.uid });
                        !u.ok())
                        return u;
                    break;
                case Target::Project:
                    if (Result<void> u = exec(db,
                            QStringLiteral("update tasks set projectUid = ?, projectUidUsn = "
                                           "projectUidUsn + 1, usn = 0 where uid = ?"),
                            { r.targetUid, item.uid });
                        !u.ok())
                        return u;
                    out.taskToProject = true;
                    break;
                case Target::Person: {
                    Result<std::optional<Task>> task = Task::fetchOneWithUid(db, item.uid);
                    if (!task.ok())
                        return task.error();
                    if (!task.value())
                        continue;
                    Task &t = *task.value();
                    item.existPerformer = r.targetUid != t.customerEmail();
                    item.performerIsMe = r.targetUid == login;
                    t.setExistPerformer(item.existPerformer);
                    t.setPerformerIsCurrentUser(item.performerIsMe);
                    t.recalcOrigDate();
                    if (Result<void> u = exec(db,
                            QStringLiteral("update Tasks set performerEmail = ?, "
                                           "performerEmailUsn = performerEmailUsn + 1, "
                                           "existPerformer = ?, performerIsCurrentUser = ?, "
                                           "ordinalDayInEra = ?, usn = 0 where uid = ?"),
                            { r.targetUid, item.existPerformer ? 1 : 0, item.performerIsMe ? 1 : 0,
                                t.ordinalDayInEra(), item.uid });
                        !u.ok())
                        return u;
                    out.taskToPerson = true;
                    break;
                }
                case Target::Board:
                    if (!targetBoard || !mayEditCards(targetBoard, r.login)) {
                        ++out.foreign;
                        continue;
                    }
                    if (Result<void> u = item.newCard->insert(db, SDRecord::Conflict::Replace);
                        !u.ok())
                        return u;
                    out.boardChanged = true;
                    break;
                }
                item.written = true;
                ++out.changed;
                continue;
            }

            // A card.
            Card &card = *item.card;
            if (r.target == Target::Board) {
                if (!targetBoard || !mayEditCards(targetBoard, r.login)) {
                    ++out.foreign;
                    continue;
                }
                std::optional<Board> from;
                if (card.board()) {
                    Result<std::optional<Board>> board = Board::fetchOneWithUid(db, *card.board());
                    if (!board.ok())
                        return board.error();
                    from = std::move(board.value());
                }
                if (!mayEditCards(from, r.login)) {
                    ++out.foreign;
                    continue;
                }
                card.setBoard(r.targetUid);
                if (Result<void> u = card.update(db); !u.ok())
                    return u;
                out.boardChanged = true;
                item.written = true;
                ++out.changed;
                continue;
            }
            Task task(newUid(), card.name(), login);
            switch (r.target) {
            case Target::Today:
                task.setTermBegin(r.todayBegin);
                task.setTermEnd(r.todayEnd);
                task.setCustomerTermBegin(r.todayBegin);
                task.setCustomerTermEnd(r.todayEnd);
                break;
            case Target::Focus:
                task.setIsFocused(true);
                break;
            case Target::Tag:
                task.setTagUidsStr(r.targetUid);
                break;
            case Target::Marker:
                task.setMarkerUid(r.targetUid);
                break;
            case Target::Project:
                task.setProjectUid(r.targetUid);
                break;
            case Target::Person:
                task.setPerformerEmail(r.targetUid);
                break;
            case Target::Board:
                break;
            }
            // What converting a card gives every task: the card's link, read, the author as
            // performer when none was set.
            task.setComment(Task::cardLink(card.uid()));
            task.setIsReaded(true);
            if (!task.performerEmail())
                task.setPerformerEmail(task.customerEmail());
            task.recalcOrigDate();
            const Result<double> order
                = TaskSiblingOrder::calcNextOrderNew(r.addingTasksToBottom, std::nullopt, db);
            if (!order.ok())
                return order.error();
            task.setOrderNew(*order);
            if (Result<void> u = task.insert(db); !u.ok())
                return u;
            item.newTask = std::move(task);
            item.written = true;
            ++out.changed;
        }
        return {};
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("a drop on the navigator was not written: ") + written.error().detail);
        Outcome failed;
        failed.failed = true;
        failed.foreign = out.foreign;
        failed.unknown = out.unknown;
        return failed;
    }

    // The nodes follow what was stored.
    for (Item &item : items) {
        if (!item.written)
            continue;
        if (item.newTask) {
            cache.addNewTask(*item.newTask, nullptr);
            continue;
        }
        if (!item.node)
            continue;
        switch (r.target) {
        case Target::Today:
            item.node->setTerm(item.termBegin, item.termEnd, item.customerTermBegin,
                item.customerTermEnd, false);
            break;
        case Target::Focus:
            item.node->setFocus(true);
            break;
        case Target::Tag:
            item.node->setTagUidsStr(item.tagList);
            break;
        case Target::Marker:
            item.node->setMarkerUid(r.targetUid);
            break;
        case Target::Project:
            item.node->setProjectUid(r.targetUid);
            break;
        case Target::Person: {
            const SDTaskDataUserPtr user = cache.getUnsafeUser(r.targetUid);
            item.node->setPerformer(item.existPerformer, item.performerIsMe, r.targetUid,
                user ? std::optional<QString>(user->getUid() + QStringLiteral(".png"))
                     : std::nullopt);
            break;
        }
        case Target::Board:
            break;
        }
    }
    return out;
}

NavigatorDrop::MoveResult NavigatorDrop::moveProject(
    DbQueue &queue, const QString &draggedUid, const QString &targetUid, Place place)
{
    const bool above = place != Place::Onto;
    if (draggedUid == targetUid)
        return MoveResult::Refused;
    enum class Step { Moved, Refused };
    Result<Step> moved = queue.inTransaction([&](Database &db) -> Result<Step> {
        const QString read = QStringLiteral(
            "select uid, parentUid, orderInt, creatorIsCurrentUser from projects where uid = ?");
        Result<std::optional<Row>> src = db.fetchOne(read, { draggedUid });
        if (!src.ok())
            return src.error();
        Result<std::optional<Row>> dst = db.fetchOne(read, { targetUid });
        if (!dst.ok())
            return dst.error();
        if (!src.value() || !dst.value())
            return Step::Refused;
        const Row &s = *src.value();
        const Row &d = *dst.value();
        // Only the user's own projects are moved or taken as a new place.
        if (!s.boolean(QStringLiteral("creatorIsCurrentUser"))
            || !d.boolean(QStringLiteral("creatorIsCurrentUser")))
            return Step::Refused;
        std::optional<QString> newParent = above ? d.optionalText(QStringLiteral("parentUid"))
                                                 : std::optional<QString>(targetUid);
        if (newParent && newParent->isEmpty())
            newParent.reset();
        // Never under itself or one of its own descendants: such rows would form a ring that
        // no tree shows.
        Result<QStringList> below = Project::getSubrojectsUids(db, { draggedUid });
        if (!below.ok())
            return below.error();
        if (newParent && (*newParent == draggedUid || below.value().contains(*newParent)))
            return Step::Refused;

        if (!above) {
            Result<QVariant> children = db.fetchValue(
                QStringLiteral("select count(*) from projects where parentUid = ?"), { draggedUid });
            if (!children.ok())
                return children.error();
            if (children.value().toLongLong() > 0)
                return Step::Refused;
            if (Result<void> u = db.execute(
                    QStringLiteral("update projects set parentUid = ?, parentUidUsn = parentUidUsn + "
                                   "1, usn = 0 where uid = ?"),
                    { targetUid, draggedUid });
                !u.ok())
                return u.error();
            // The new parent shows open.
            if (Result<void> u = db.execute(
                    QStringLiteral("update projects set collapsed = 0 where uid = ?"), { targetUid });
                !u.ok())
                return u.error();
            return Step::Moved;
        }

        const QVariant parentArg = newParent ? QVariant(*newParent) : QVariant();
        const QString siblings = QStringLiteral(
            "creatorIsCurrentUser = 1 and coalesce(parentUid, '') = coalesce(?, '') and uid <> ?");
        if (!d.isNull(QStringLiteral("orderInt"))) {
            const qint64 order
                = d.int64(QStringLiteral("orderInt")) + (place == Place::After ? 1 : 0);
            if (Result<void> u = db.execute(
                    QStringLiteral("update projects set orderInt = orderInt + 1, orderIntUsn = "
                                   "orderIntUsn + 1, usn = 0 where orderInt >= ? and ")
                        + siblings,
                    { order, parentArg, draggedUid });
                !u.ok())
                return u.error();
            if (Result<void> u = db.execute(
                    QStringLiteral("update projects set orderInt = ?, orderIntUsn = orderIntUsn + 1, "
                                   "parentUid = ?, parentUidUsn = parentUidUsn + 1, usn = 0 where "
                                   "uid = ?"),
                    { order, parentArg, draggedUid });
                !u.ok())
                return u.error();
            return Step::Moved;
        }
        // The target has no order value: the siblings are numbered 1, 2, 3 ... in the order
        // shown, with the dragged project just before (or after) the target.
        Result<QStringList> order = db.fetchStrings(
            QStringLiteral("select uid from projects where ") + siblings
                + QStringLiteral(" order by orderInt, name"),
            { parentArg, draggedUid });
        if (!order.ok())
            return order.error();
        QStringList uids = order.value();
        const qsizetype at = uids.indexOf(targetUid);
        uids.insert(at < 0 ? 0 : (place == Place::After ? at + 1 : at), draggedUid);
        for (qsizetype i = 0; i < uids.size(); ++i) {
            if (Result<void> u = db.execute(
                    QStringLiteral("update projects set orderInt = ?, orderIntUsn = orderIntUsn + 1, "
                                   "usn = 0 where uid = ? and (orderInt is null or orderInt <> ?)"),
                    { qint64(i + 1), uids[i], qint64(i + 1) });
                !u.ok())
                return u.error();
        }
        if (Result<void> u = db.execute(
                QStringLiteral("update projects set parentUid = ?, parentUidUsn = parentUidUsn + 1, "
                               "usn = 0 where uid = ? and coalesce(parentUid, '') <> coalesce(?, '')"),
                { parentArg, draggedUid, parentArg });
            !u.ok())
            return u.error();
        return Step::Moved;
    });
    if (!moved.ok()) {
        VLOG_E(QStringLiteral("project %1 was not moved: %2").arg(draggedUid, moved.error().detail));
        return MoveResult::Failed;
    }
    return moved.value() == Step::Moved ? MoveResult::Moved : MoveResult::Refused;
}

} // namespace velmora
