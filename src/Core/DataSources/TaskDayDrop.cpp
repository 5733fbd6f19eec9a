#include "Core/DataSources/TaskDayDrop.h"

#include "Core/DataSources/DragText.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/Board.h"
#include "Core/Records/Card.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/DateFormatter.h"

#include <QLocale>
#include <QTimeZone>
#include <QUuid>

namespace velmora {

namespace {

struct Dropped
{
    QString uid;
    std::optional<Task> task;
    std::optional<Card> card;
    // The user's role on the card's board; none when the board is not stored.
    std::optional<BOARD_ROLES> cardRole;
    SDTaskListCellData::Ptr node;
};

bool sameLogin(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a && b && !a->isEmpty() && a->compare(*b, Qt::CaseInsensitive) == 0;
}

} // namespace

std::pair<QDateTime, QDateTime> TaskDayDrop::termOnDay(const QDate &day,
    const std::optional<QDateTime> &begin, const std::optional<QDateTime> &end,
    const QDateTime &wallClockNow)
{
    const QTimeZone utc = QTimeZone::utc();
    if (!begin || !begin->isValid())
        return {QDateTime(day, QTime(0, 0, 0), utc), QDateTime(day, QTime(23, 59, 59), utc)};
    const QTime beginTime = begin->toUTC().time();
    const QTime endTime =
        (end && end->isValid() ? end->toUTC() : wallClockNow.toUTC()).time();
    const QDateTime newBegin(day, QTime(beginTime.hour(), beginTime.minute(), beginTime.second()),
        utc);
    QDateTime newEnd(day, QTime(endTime.hour(), endTime.minute(), endTime.second()), utc);
    // A term that spanned days (22:00 to 08:00 next day) would otherwise end before it begins.
    if (newEnd < newBegin)
        newEnd = QDateTime(day, QTime(23, 59, 59), utc);
    return {newBegin, newEnd};
}

QString TaskDayDrop::toastDate(const QDateTime &begin, const QString &localeName)
{
    const QLocale locale(localeName.isEmpty() ? SDLocalization::currentLocale() : localeName);
    return DateFormatter::format(begin, u"d MMM yyyy", locale, QTimeZone::utc());
}

bool TaskDayDrop::drop(const QString &text, const QDate &day, const DataSourceContext &context,
    const Hooks &hooks)
{
    const QStringList uids = DragText::uids(text);
    if (uids.isEmpty())
        return true;
    if (!day.isValid())
        return false;

    DbQueue *queue = context.dbQueue();
    if (!queue) {
        VLOG_W(QStringLiteral("drop on a day refused: the database is not open"));
        return false;
    }
    const bool draggingProject = hooks.isDraggingProject && hooks.isDraggingProject();
    const std::optional<QString> login = context.login();

    auto refuse = [&](const QString &why) {
        VLOG_I(QStringLiteral("drop on a day refused: ") + why);
        if (hooks.reloadNavigator)
            hooks.reloadNavigator();
        return false;
    };

    // Resolve every uid before writing anything: one bad uid refuses the whole drop.
    std::vector<Dropped> dropped;
    for (const QString &uid : uids) {
        Dropped item;
        item.uid = uid;
        Result<void> read = queue->sync([&](Database &db) -> Result<void> {
            Result<std::optional<Task>> task = Task::fetchOneWithUid(db, uid);
            if (!task.ok())
                return task.error();
            item.task = std::move(task.value());
            if (!item.task && !draggingProject) {
                const Card::Query query = Card::getSql(uid);
                Result<std::optional<Card>> card = Card::fetchOne(db, query.sql, query.args);
                if (!card.ok())
                    return card.error();
                item.card = std::move(card.value());
                if (item.card) {
                    Result<std::optional<Board>> board
                        = Board::fetchOneWithUid(db, item.card->board().value_or(QString()));
                    if (!board.ok())
                        return board.error();
                    if (*board)
                        item.cardRole = (*board)->userRole(login.value_or(QString()));
                }
            }
            return {};
        });
        if (!read.ok())
            return refuse(QStringLiteral("reading ") + uid + QStringLiteral(": ")
                + read.error().detail);
        if (!item.task && !item.card)
            return refuse(QStringLiteral("no task or card ") + uid);
        if (item.task && !sameLogin(login, item.task->customerEmail())
            && !sameLogin(login, item.task->performerEmail()))
            return refuse(QStringLiteral("task ") + uid
                + QStringLiteral(" is neither authored nor performed by the user"));
        // Only a card its board lets the user move could have been dragged here; a reader's or
        // an unknown board's card is no drop.
        if (item.card && !(item.cardRole && Board::editsCards(*item.cardRole)))
            return refuse(QStringLiteral("card ") + uid
                + QStringLiteral(" is on a board the user only reads, or on no stored board"));
        if (item.task)
            item.node = context.cache().getUnsafeTaskData(uid);
        dropped.push_back(std::move(item));
    }

    const QDateTime now = context.clock().wallClockNow();
    std::optional<QDateTime> lastBegin;
    for (Dropped &item : dropped) {
        if (!item.task)
            continue;
        // The cached node holds what the user sees; a task not in the cache keeps its row's term.
        std::optional<QDateTime> begin = item.task->termBegin();
        std::optional<QDateTime> end = item.task->termEnd();
        if (item.node) {
            const SDTaskListCellDataItem cached = item.node->getCellDataItem();
            begin = cached.termBegin;
            end = cached.termEnd;
        }
        const auto [newBegin, newEnd] = termOnDay(day, begin, end, now);
        item.task->setTermBegin(newBegin);
        item.task->setTermEnd(newEnd);
        item.task->setOrdinalDayInEra(Task::calcOrigDay(newBegin));
        lastBegin = newBegin;
    }

    const Result<void> written = queue->inTransaction([&](Database &db) -> Result<void> {
        for (Dropped &item : dropped) {
            if (!item.task)
                continue;
            if (Result<void> r = item.task->update(db); !r.ok())
                return r;
        }
        return {};
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("tasks not moved to a day: ") + written.error().detail);
        return refuse(QStringLiteral("the write failed"));
    }

    const QDateTime todayStart = context.startOfToday();
    for (Dropped &item : dropped) {
        if (!item.task || !item.node)
            continue;
        const SDTaskListCellDataItem cached = item.node->getCellDataItem();
        const bool finished = cached.status == qint32(TASK_STATUS::COMPLETED)
            || cached.status == qint32(TASK_STATUS::CANCELLED);
        item.node->setTerm(item.task->termBegin(), item.task->termEnd(),
            cached.customerTermBegin, cached.customerTermEnd,
            !finished && *item.task->termEnd() < todayStart);
    }

    for (Dropped &item : dropped) {
        if (!item.card)
            continue;
        Task task(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), item.card->name(),
            login.value_or(QStringLiteral("ERROR")));
        const auto [newBegin, newEnd] = termOnDay(day, std::nullopt, std::nullopt, now);
        task.setTermBegin(newBegin);
        task.setTermEnd(newEnd);
        task.setOrdinalDayInEra(Task::calcOrigDay(newBegin));
        if (!Task::convertCardToTask(*queue, task, item.card->uid()))
            continue; // logged by the insert; the other drops stand
        lastBegin = newBegin;
    }

    SDChangingList::updateAll(context.center(), context.settings());
    if (lastBegin) {
        context.center().post(QString(NotificationName::showToastNotification), {},
            QVariantMap {{QString(kShowToastTitleKey),
                SDLocalization::localizedStringForKey(QStringLiteral("STR_GOTODAY_HELP_LABEL"))
                    + QLatin1Char(' ') + toastDate(*lastBegin, hooks.localeName)}});
    }
    if (hooks.postEvent)
        hooks.postEvent(QStringLiteral("drop_task_to_calendar"), QStringLiteral("multi"), true);
    context.startSync();
    return true;
}

} // namespace velmora
