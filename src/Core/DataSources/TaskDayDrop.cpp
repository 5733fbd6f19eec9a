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
#include "Core/Records/RecordEdit.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/DateFormatter.h"

#include <QLocale>
#include <QTimeZone>
#include <QUuid>

namespace velmora {

namespace {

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
    const bool draggingProject = hooks.isDraggingProject && hooks.isDraggingProject();
    const Outcome outcome = write(uids, day, context, draggingProject);
    announce(outcome, context, hooks);
    return outcome.taken;
}

TaskDayDrop::Outcome TaskDayDrop::write(const QStringList &uids, const QDate &day,
    const DataSourceContext &context, bool draggingProject)
{
    Outcome outcome;
    auto refuse = [&](const QString &why, const char *reasonKey) {
        VLOG_I(QStringLiteral("drop on a day refused: ") + why);
        outcome.taken = false;
        outcome.refusal = QString::fromLatin1(reasonKey);
        outcome.lastBegin.reset();
        return outcome;
    };
    DbQueue *queue = context.dbQueue();
    if (!queue)
        return refuse(QStringLiteral("the database is not open"), "STR_NAV_DROP_FAILED");
    const std::optional<QString> login = context.login();
    const QDateTime now = context.clock().wallClockNow();

    // Every task is read, checked and moved in one transaction, each on its row as stored at
    // that moment (the shared edit): a sync that stored a change to a dropped task a moment
    // before keeps it, and one that comes after merges by the counters. One uid that is no
    // task or card the user may move rolls the whole drop back.
    QString refusedWhy;
    const char *refusedKey = nullptr;
    // A refusal rolls back what the drop already moved.
    const auto refused = [] { return Error::invalid(QStringLiteral("the drop was refused")); };
    std::vector<Task> moved;
    std::vector<Card> cards;
    // The task records' node steps wait for the commit: a refused or failed drop shows nowhere.
    TasksCacheNodeSink::HeldSteps held;
    const Result<void> written = queue->sync([&](Database &db) -> Result<void> {
        return db.transaction([&](Database &tx) -> Result<void> {
            moved.clear();
            cards.clear();
            for (const QString &uid : uids) {
                const RecordEdit<Task> move(
                    uid,
                    [&login](const Task &task) -> std::optional<QString> {
                        if (sameLogin(login, task.customerEmail())
                            || sameLogin(login, task.performerEmail()))
                            return std::nullopt;
                        return QString();
                    },
                    [&](Task &task) {
                        // The times of day the task has as stored now, on the new day.
                        const auto [newBegin, newEnd]
                            = termOnDay(day, task.termBegin(), task.termEnd(), now);
                        task.setTermBegin(newBegin);
                        task.setTermEnd(newEnd);
                        task.setOrdinalDayInEra(Task::calcOrigDay(newBegin));
                    });
                Result<EditResult<Task>> applied = move.applyIn(tx);
                if (!applied.ok())
                    return applied.error();
                switch (applied->kind) {
                case EditOutcome::Kind::Written:
                case EditOutcome::Kind::Unchanged:
                    outcome.lastBegin = applied->stored->termBegin();
                    moved.push_back(std::move(*applied->stored));
                    continue;
                case EditOutcome::Kind::Refused:
                    refusedWhy = QStringLiteral("task ") + uid
                        + QStringLiteral(" is neither authored nor performed by the user");
                    refusedKey = "STR_NAV_DROP_NOT_YOURS";
                    return refused();
                case EditOutcome::Kind::Gone:
                case EditOutcome::Kind::Failed:
                    break;
                }
                // No task has the uid: a card, unless a navigator project row is dragged.
                std::optional<Card> card;
                if (!draggingProject) {
                    const Card::Query query = Card::getSql(uid);
                    Result<std::optional<Card>> found = Card::fetchOne(tx, query.sql, query.args);
                    if (!found.ok())
                        return found.error();
                    card = std::move(found.value());
                }
                if (!card) {
                    refusedWhy = QStringLiteral("no task or card ") + uid;
                    refusedKey = "STR_NAV_DROP_UNKNOWN";
                    return refused();
                }
                // Only a card its board lets the user move could have been dragged here; a
                // reader's or an unknown board's card is no drop.
                Result<std::optional<Board>> board
                    = Board::fetchOneWithUid(tx, card->board().value_or(QString()));
                if (!board.ok())
                    return board.error();
                if (!*board || !Board::editsCards((*board)->userRole(login.value_or(QString())))) {
                    refusedWhy = QStringLiteral("card ") + uid
                        + QStringLiteral(" is on a board the user only reads, or on no stored board");
                    refusedKey = "STR_NAV_DROP_NOT_YOURS";
                    return refused();
                }
                cards.push_back(std::move(*card));
            }
            return {};
        });
    });
    if (refusedKey)
        return refuse(refusedWhy, refusedKey);
    if (!written.ok()) {
        VLOG_E(QStringLiteral("tasks not moved to a day: ") + written.error().detail);
        return refuse(QStringLiteral("the write failed"), "STR_NAV_DROP_FAILED");
    }

    // The cached nodes follow the tasks as stored.
    held.commit();
    for (const Task &task : moved)
        TaskEdit::followNode(context.cache(), task);

    for (const Card &card : cards) {
        Task task(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), card.name(),
            login.value_or(QStringLiteral("ERROR")));
        const auto [newBegin, newEnd] = termOnDay(day, std::nullopt, std::nullopt, now);
        task.setTermBegin(newBegin);
        task.setTermEnd(newEnd);
        task.setOrdinalDayInEra(Task::calcOrigDay(newBegin));
        if (!Task::convertCardToTask(*queue, task, card.uid())) {
            // Logged by the insert; the other drops stand, and the user hears of this one.
            ++outcome.cardsNotConverted;
            continue;
        }
        outcome.lastBegin = newBegin;
    }
    return outcome;
}

void TaskDayDrop::announce(const Outcome &outcome, const DataSourceContext &context,
    const Hooks &hooks)
{
    if (!outcome.taken) {
        if (hooks.reloadNavigator)
            hooks.reloadNavigator();
        if (hooks.refused)
            hooks.refused(outcome.refusal);
        return;
    }
    SDChangingList::updateAll(context.center(), context.settings());
    QString toast;
    if (outcome.cardsNotConverted > 0)
        toast = SDLocalization::localizedStringForKey(QStringLiteral("STR_NAV_CARDS_NOT_CONVERTED"));
    else if (outcome.lastBegin)
        toast = SDLocalization::localizedStringForKey(QStringLiteral("STR_GOTODAY_HELP_LABEL"))
            + QLatin1Char(' ') + toastDate(*outcome.lastBegin, hooks.localeName);
    if (!toast.isEmpty()) {
        context.center().post(QString(NotificationName::showToastNotification), {},
            QVariantMap {{QString(kShowToastTitleKey), toast}});
    }
    if (hooks.postEvent)
        hooks.postEvent(QStringLiteral("drop_task_to_calendar"), QStringLiteral("multi"), true);
    context.startSync();
}

} // namespace velmora
