/*
 * Applies a drop of tasks or cards onto a navigator target, and moves projects within the project
 * tree. apply() classifies each dragged uid: a uid found in the task cache is a task, and any
 * other uid is looked up as a card inside the transaction. It writes every change in one
 * transaction, tallying each item into the Outcome counters. Only after the commit does it release
 * the held node steps and bring the cache nodes in line with what was stored. moveProject
 * re-parents or reorders projects in a single transaction. Each changed row goes through
 * RecordEdit, so it is re-read and its owner checked at write time.
 */
#include "ViewControllers/Navigator/NavigatorDrop.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/BOARD_ROLES.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Records/Project.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskSiblingOrder.h"
#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

#include <QUuid>

#include <vector>

namespace velmora {

namespace {

using Target = NavigatorDrop::Target;

// Per-uid state carried from the transaction into the post-commit pass. A set node means a task;
// otherwise card is filled inside the transaction.
struct Item
{
    QString uid;
    TasksCache::NodePtr node; // a cached task
    std::optional<Task> stored; // the task as the drop stored it
    std::optional<Card> card; // a stored card
    std::optional<Card> newCard; // a task dropped on a board
    std::optional<Task> newTask; // a card dropped on a list target
    // Only items marked written are mirrored into the cache after the commit.
    bool written = false;
};

bool mayEditCards(const std::optional<Board> &board, const std::optional<QString> &login)
{
    if (!board)
        return false;
    // The role is looked up for the login, or for an empty string when there is none. Only
    // CREATOR, ADMIN and WRITER may edit cards, and a missing board allows nothing.
    const std::optional<BOARD_ROLES> role = board->userRole(login.value_or(QString()));
    return role == BOARD_ROLES::CREATOR || role == BOARD_ROLES::ADMIN
        || role == BOARD_ROLES::WRITER;
}

QString newUid()
{
    // A fresh uid in upper case without braces, used for tasks created from cards.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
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
        // When a project is being dragged, uids missing from the cache are counted as unknown and
        // dropped. Otherwise they stay in the list to be resolved as cards.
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
            // The card links back to the task through its uid wrapped in braces. A card built here
            // for a task later refused is simply never inserted.
            item.newCard.emplace(item.node->getName(), std::nullopt,
                QStringLiteral("vl://planning?{") + item.uid + QLatin1Char('}'), r.targetUid, queue);
        }
    }

    // The author given to tasks created from cards.
    const QString login = r.login.value_or(QStringLiteral("ERROR"));
    // The task records' node steps wait for the commit: a failed drop shows nowhere.
    TasksCacheNodeSink::HeldSteps held;
    // The transaction either writes every accepted item or, on the first error returned, none of
    // them. Items that are skipped only bump a counter and continue.
    const Result<void> written = queue.inTransaction([&](Database &db) -> Result<void> {
        std::optional<Board> targetBoard;
        if (r.target == Target::Board) {
            // The target board is read once and shared by every item.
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
                // A uid that is neither a cached task nor a stored card counts as unknown.
                if (!card.value()) {
                    VLOG_E(QStringLiteral("ConvertCard == NIL!!!"));
                    ++out.unknown;
                    continue;
                }
                item.card = std::move(card.value());
            }
            if (item.node && r.target == Target::Board) {
                // Only the user's own task becomes a card, as stored now.
                Result<std::optional<Task>> stored = Task::fetchOneWithUid(db, item.uid);
                if (!stored.ok())
                    return stored.error();
                if (!*stored) {
                    ++out.unknown;
                    continue;
                }
                // The task must be editable by the user and the target board must grant card
                // editing. A missing target board counts as foreign too.
                if (!(*stored)->canEdit() || !targetBoard || !mayEditCards(targetBoard, r.login)) {
                    ++out.foreign;
                    continue;
                }
                // The card prepared before the transaction is inserted with replace-on-conflict.
                if (Result<void> u = item.newCard->insert(db, SDRecord::Conflict::Replace);
                    !u.ok())
                    return u;
                out.boardChanged = true;
                item.written = true;
                ++out.changed;
                continue;
            }
            if (item.node) {
                // The task as stored now, the user's right checked on it, the changed columns
                // written (the shared way to edit): a sync's change to its other fields stays.
                const RecordEdit<Task> edit(
                    item.uid,
                    [](const Task &t) -> std::optional<QString> {
                        if (t.canEdit())
                            return std::nullopt;
                        return QString();
                    },
                    [&r](Task &t) {
                        switch (r.target) {
                        case Target::Today:
                            // The task's own term, and the author's term too for the author.
                            t.setTermBegin(r.todayBegin);
                            t.setTermEnd(r.todayEnd);
                            if (t.customerIsCurrentUser()) {
                                t.setCustomerTermBegin(r.todayBegin);
                                t.setCustomerTermEnd(r.todayEnd);
                            }
                            t.recalcOrigDate();
                            break;
                        case Target::Focus:
                            t.setIsFocused(true);
                            break;
                        case Target::Tag:
                            // A tag the task already has is not written twice.
                            if (!LikePattern::listHasEntry(t.tagUidsStr(), r.targetUid))
                                t.setTagUidsStr(t.tagUidsStr() && !t.tagUidsStr()->isEmpty()
                                        ? *t.tagUidsStr() + QStringLiteral("..") + r.targetUid
                                        : r.targetUid);
                            break;
                        case Target::Marker:
                            t.setMarkerUid(r.targetUid);
                            break;
                        case Target::Project:
                            t.setProjectUid(r.targetUid);
                            break;
                        case Target::Person:
                            t.setPerformerEmail(r.targetUid);
                            t.recalcOrigDate();
                            break;
                        case Target::Board:
                            break;
                        }
                    });
                Result<EditResult<Task>> applied = edit.applyIn(db);
                if (!applied.ok())
                    return applied.error();
                // Refused, Gone and Unchanged are counted and skip the item. The other kinds fall
                // through and keep the stored copy for the cache update.
                switch (applied->kind) {
                case EditOutcome::Kind::Refused:
                    ++out.foreign;
                    continue;
                case EditOutcome::Kind::Gone:
                    ++out.unknown;
                    continue;
                case EditOutcome::Kind::Unchanged:
                    ++out.alreadyThere;
                    continue;
                case EditOutcome::Kind::Written:
                case EditOutcome::Kind::Failed:
                    break;
                }
                item.stored = std::move(applied->stored);
                // These flags only ever turn on across items, so one project or person drop is
                // enough to raise them.
                out.taskToProject = out.taskToProject || r.target == Target::Project;
                out.taskToPerson = out.taskToPerson || r.target == Target::Person;
                item.written = true;
                ++out.changed;
                continue;
            }

            // A card.
            Card &card = *item.card;
            // A card moved between boards needs edit rights on both boards. A card with no board
            // leaves from empty, so it counts as foreign.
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
            // A card dropped on any other target produces a new task with a fresh uid, the card's
            // name and the login as author. The card itself is left untouched.
            Task task(newUid(), card.name(), login);
            switch (r.target) {
            case Target::Today:
                task.setTermBegin(r.todayBegin);
                task.setTermEnd(r.todayEnd);
                // Unlike the cached-task path, the author's term is set unconditionally, because
                // the login authors the new task.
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
            // The sibling order is computed inside the transaction, at the top or bottom depending
            // on addingTasksToBottom.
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
        // A fresh Outcome carries only the failed flag and the two refusal counters, since nothing
        // else was committed.
        Outcome failed;
        failed.failed = true;
        failed.foreign = out.foreign;
        failed.unknown = out.unknown;
        return failed;
    }

    // The nodes follow what was stored.
    held.commit();
    for (Item &item : items) {
        if (!item.written)
            continue;
        // New tasks enter the cache. Board insertions and card moves have no stored task, so they
        // are skipped.
        if (item.newTask) {
            cache.addNewTask(*item.newTask, nullptr);
            continue;
        }
        if (!item.stored)
            continue;
        TaskEdit::followNode(cache, *item.stored);
        if (r.target == Target::Person && item.node) {
            // The row shows the colleague's photo at once.
            const SDTaskDataUserPtr user = cache.getUnsafeUser(r.targetUid);
            item.node->setPerformer(item.stored->existPerformer(),
                item.stored->performerIsCurrentUser(), item.stored->performerEmail(),
                user ? std::optional<QString>(user->getUid() + QStringLiteral(".png"))
                     : std::nullopt);
        }
    }
    return out;
}

// Onto nests the dragged project under the target. Before and After, both treated as above, place
// it beside the target under the target's parent.
NavigatorDrop::MoveResult NavigatorDrop::moveProject(
    DbQueue &queue, const QString &draggedUid, const QString &targetUid, Place place)
{
    const bool above = place != Place::Onto;
    // Dropping a project on itself is refused before touching the database.
    if (draggedUid == targetUid)
        return MoveResult::Refused;
    // Each project the move changes goes through the shared edit: read as stored in this
    // transaction, the user's right (a project of their own) checked on that row, only the
    // changed columns written with their counters. A sync's change to a project's other fields
    // stays; a project that is no longer the user's is left as it is.
    const auto ownProject = [](const Project &project) -> std::optional<QString> {
        if (project.creatorIsCurrentUser())
            return std::nullopt;
        return QString();
    };
    // Wraps RecordEdit so each step sees only the outcome kind. Callers check Refused and Gone
    // where they matter.
    const auto edit = [&](Database &db, const QString &uid,
                          std::function<void(Project &)> change) -> Result<EditOutcome::Kind> {
        Result<EditResult<Project>> applied
            = RecordEdit<Project>(uid, ownProject, std::move(change)).applyIn(db);
        if (!applied.ok())
            return applied.error();
        return applied->kind;
    };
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
        // If either row is missing, the move is refused rather than reported as failed.
        if (!src.value() || !dst.value())
            return Step::Refused;
        const Row &s = *src.value();
        const Row &d = *dst.value();
        // Only the user's own projects are moved or taken as a new place.
        if (!s.boolean(QStringLiteral("creatorIsCurrentUser"))
            || !d.boolean(QStringLiteral("creatorIsCurrentUser")))
            return Step::Refused;
        // Onto uses the target as the parent, and Before/After use the target's parent. An empty
        // parentUid is treated as a top-level project.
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

        // Nesting is allowed only for a project with no children, so only a leaf can go under
        // another project.
        if (!above) {
            Result<QVariant> children = db.fetchValue(
                QStringLiteral("select count(*) from projects where parentUid = ?"), { draggedUid });
            if (!children.ok())
                return children.error();
            if (children.value().toLongLong() > 0)
                return Step::Refused;
            Result<EditOutcome::Kind> nested = edit(
                db, draggedUid, [&](Project &p) { p.setParentUid(targetUid); });
            if (!nested.ok())
                return nested.error();
            if (*nested == EditOutcome::Kind::Refused || *nested == EditOutcome::Kind::Gone)
                return Step::Refused;
            // The new parent shows open.
            Result<EditOutcome::Kind> opened
                = edit(db, targetUid, [](Project &p) { p.setCollapsed(false); });
            if (!opened.ok())
                return opened.error();
            return Step::Moved;
        }

        const QVariant parentArg = newParent ? QVariant(*newParent) : QVariant();
        // The siblings are the user's projects under the same parent, with a null parent and an
        // empty one treated alike, excluding the dragged project.
        const QString siblings = QStringLiteral(
            "creatorIsCurrentUser = 1 and coalesce(parentUid, '') = coalesce(?, '') and uid <> ?");
        if (!d.isNull(QStringLiteral("orderInt"))) {
            // This opens a gap. If the target's order is 4 and the drop is After, the new order is
            // 5; siblings at 5 and 6 shift to 6 and 7, and the dragged project takes 5.
            const qint64 order
                = d.int64(QStringLiteral("orderInt")) + (place == Place::After ? 1 : 0);
            Result<QStringList> after = db.fetchStrings(
                QStringLiteral("select uid from projects where orderInt >= ? and ") + siblings,
                { order, parentArg, draggedUid });
            if (!after.ok())
                return after.error();
            for (const QString &uid : *after) {
                Result<EditOutcome::Kind> shifted
                    = edit(db, uid, [](Project &p) { p.setOrder(p.order() + 1); });
                if (!shifted.ok())
                    return shifted.error();
            }
            Result<EditOutcome::Kind> placed = edit(db, draggedUid, [&](Project &p) {
                p.setOrder(qint32(order));
                p.setParentUid(newParent);
            });
            if (!placed.ok())
                return placed.error();
            if (*placed == EditOutcome::Kind::Refused || *placed == EditOutcome::Kind::Gone)
                return Step::Refused;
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
        // If the target is not among the siblings, the dragged project goes first. For example,
        // siblings [A, T, B] with After T become [A, T, D, B], numbered 1 to 4.
        uids.insert(at < 0 ? 0 : (place == Place::After ? at + 1 : at), draggedUid);
        for (qsizetype i = 0; i < uids.size(); ++i) {
            Result<EditOutcome::Kind> numbered = edit(db, uids[i], [&](Project &p) {
                p.setOrder(qint32(i + 1));
                if (uids[i] == draggedUid)
                    p.setParentUid(newParent);
            });
            if (!numbered.ok())
                return numbered.error();
        }
        return Step::Moved;
    });
    if (!moved.ok()) {
        VLOG_E(QStringLiteral("project %1 was not moved: %2").arg(draggedUid, moved.error().detail));
        return MoveResult::Failed;
    }
    // A refused step rolls nothing back, since no write happened before it, and is reported as
    // Refused.
    return moved.value() == Step::Moved ? MoveResult::Moved : MoveResult::Refused;
}

} // namespace velmora
