/*
 * Lists the tasks whose term falls in a range of days, by default today by the context's clock.
 * The range runs from 00:00:00 to 23:59:59 UTC of the given date. Every field sits under m_mutex,
 * so the range, overdue flag, title and follow flag may be changed from another thread. The SQL
 * condition, a new task's term and the membership test all read the range through the locked
 * getters. Two term lists are equal when their ranges match, whatever their titles.
 */
#include "Core/DataSources/SDDataSourceFromTerm.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/DataSources/StandardDateText.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/Utils/DateUtils.h"

namespace velmora {

// The day comes from the context's own clock, so a test context chooses it.
SDDataSourceFromTerm::SDDataSourceFromTerm(DataSourceContext context)
    : SDDataSourceFromTerm(DateUtils::localDate(context.clock()), context)
{ }

SDDataSourceFromTerm::SDDataSourceFromTerm(const QDateTime &date, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_dateBegin(dayBegin(date))
    , m_dateEnd(dayEnd(date))
{
    // this->context() is needed here because the parameter was moved into the base. The overdue
    // flag becomes "1" when the range starts no later than today; a future day gets "0".
    m_showOverdueTasks
        = this->context().startOfToday() < m_dateBegin ? QStringLiteral("0") : QStringLiteral("1");
    m_title = DateUtils::termString(m_dateBegin, m_dateEnd, true, this->context().clock());
}

QDateTime SDDataSourceFromTerm::dayBegin(const QDateTime &date)
{
    // Takes the calendar date of the value in UTC: any time on a UTC day yields 00:00:00 UTC of
    // that day.
    return QDateTime(date.toUTC().date(), QTime(0, 0, 0), QTimeZone::utc());
}

QDateTime SDDataSourceFromTerm::dayEnd(const QDateTime &date)
{
    // The range includes both ends, so end is the last whole second of that UTC day.
    return QDateTime(date.toUTC().date(), QTime(23, 59, 59), QTimeZone::utc());
}

QDateTime SDDataSourceFromTerm::dateBegin() const
{
    std::lock_guard lock(m_mutex);
    return m_dateBegin;
}

void SDDataSourceFromTerm::setDateBegin(const QDateTime &date)
{
    std::lock_guard lock(m_mutex);
    m_dateBegin = date;
}

QDateTime SDDataSourceFromTerm::dateEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_dateEnd;
}

void SDDataSourceFromTerm::setDateEnd(const QDateTime &date)
{
    std::lock_guard lock(m_mutex);
    m_dateEnd = date;
}

QString SDDataSourceFromTerm::showOverdueTasks() const
{
    std::lock_guard lock(m_mutex);
    return m_showOverdueTasks;
}

void SDDataSourceFromTerm::setShowOverdueTasks(const QString &value)
{
    std::lock_guard lock(m_mutex);
    m_showOverdueTasks = value;
}

QString SDDataSourceFromTerm::titleText() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

void SDDataSourceFromTerm::setTitleText(const QString &title)
{
    std::lock_guard lock(m_mutex);
    m_title = title;
}

void SDDataSourceFromTerm::updateTitle()
{
    setTitleText(DateUtils::termStringToday(dateBegin(), dateEnd(), true, context().clock()));
}

bool SDDataSourceFromTerm::followsToday() const
{
    std::lock_guard lock(m_mutex);
    return m_followsToday;
}

void SDDataSourceFromTerm::setFollowsToday(bool follows)
{
    std::lock_guard lock(m_mutex);
    m_followsToday = follows;
}

bool SDDataSourceFromTerm::isEqual(const SDTaskListDataSource &other) const
{
    // Otherwise only another term list with the same begin and end matches; title, overdue flag
    // and follow flag are ignored.
    if (this == &other)
        return true;
    const auto *term = dynamic_cast<const SDDataSourceFromTerm *>(&other);
    return term && term->dateBegin() == dateBegin() && term->dateEnd() == dateEnd();
}

QString SDDataSourceFromTerm::title() const
{
    return titleText();
}

QString SDDataSourceFromTerm::className() const
{
    return QStringLiteral("SDDataSourceFromTerm");
}

QString SDDataSourceFromTerm::itentity() const
{
    // Both dates are in their standard text form, so two lists over the same range share one
    // identity.
    return className() + QLatin1Char('_') + StandardDateText::of(dateBegin()) + QLatin1Char('_')
        + StandardDateText::of(dateEnd());
}

TaskListSql SDDataSourceFromTerm::additionalConditionWithPrifixT() const
{
    const QDateTime begin = dateBegin();
    const QDateTime end = dateEnd();
    // With the navigator's own Overdue section, overdue tasks stay out of the day lists.
    const int overdue = context().showOverdueInNavigator() ? 0 : showOverdueTasks().toInt();
    const QString notCompleted = notCompletedCondition();
    const std::optional<QString> login = context().login();

    // Dates are bound as dates, so they take the stored form of the term columns and compare
    // in time order.
    TaskListSql c;
    // First branch, for tasks with both own term ends. The task matches when the term overlaps the
    // range and the user is not only its customer, or when it is unfinished, the overdue flag is
    // on and the term ended before begin.
    c << QStringLiteral(" (  (  (t.termBegin is not null and t.termEnd is not null) ");
    c << QStringLiteral(" and ((t.termEnd >= ");
    c.bind(begin);
    c << QStringLiteral(" and t.termBegin <= ");
    c.bind(end);
    c << QStringLiteral(" and (t.customerIsCurrentUser = 0 or t.performerIsCurrentUser = 1)) "
                        "or (1 = ");
    c.bind(overdue);
    c << QStringLiteral(" and ") << notCompleted << QStringLiteral(" and t.termEnd < ");
    c.bind(begin);
    c << QStringLiteral("))");
    // Second branch, for tasks lacking an own term: the customer's term is used when the user
    // performs someone else's task or the task is shared with the user.
    c << QStringLiteral(" ) ") << QStringLiteral(" or ") << QStringLiteral(" ( not ")
      << QStringLiteral(" (t.termBegin is not null and t.termEnd is not null) ")
      << QStringLiteral(" and ") << QStringLiteral("(");
    c << QStringLiteral(" (t.customerTermBegin is not null and t.customerTermEnd is not null and "
                        "t.customerIsCurrentUser = 0 and t.performerIsCurrentUser = 1 ) ")
      << QStringLiteral(" or ");
    // Shared with the signed-in user: the login as a whole entry of the list; nobody signed in,
    // nothing is shared.
    if (login) {
        c << QStringLiteral(" ")
          << LikePattern::listEntryCondition(QStringLiteral("t.sharedAccess"))
          << QStringLiteral(" ");
        c.binds << LikePattern::entryPattern(*login);
    } else {
        // Without a login this is a false literal with no placeholder and no bind, so placeholders
        // and binds stay equal in number.
        c << QStringLiteral(" 0 ");
    }
    c << QStringLiteral(")");
    c << QStringLiteral(" and ((t.customerTermEnd >= ");
    c.bind(begin);
    c << QStringLiteral(" and t.customerTermBegin <= ");
    c.bind(end);
    c << QStringLiteral(") or (1 = ");
    c.bind(overdue);
    // This overdue test uses <= where the own-term branch uses <; an end exactly at begin also
    // passes the overlap test above.
    c << QStringLiteral(" and ") << notCompleted << QStringLiteral(" and t.customerTermEnd <= ");
    c.bind(begin);
    c << QStringLiteral("))");
    c << QStringLiteral(" ) ") << QStringLiteral(" ) ");
    return c;
}

void SDDataSourceFromTerm::setDefaultValues(Task &task) const
{
    // A created task takes the list's whole range, begin to end, as its term.
    task.setTerm(dateBegin(), dateEnd());
    task.recalcOrigDate();
}

bool SDDataSourceFromTerm::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    const SDTaskListCellDataItem item = node->getCellDataItem();
    // The own term's start is used first, and the customer term only when it is missing. Only the
    // start is tested: a task that began earlier and ends inside the range is a member only
    // through the overdue rule.
    const std::optional<QDateTime> start = item.termBegin ? item.termBegin : item.customerTermBegin;
    if (!start)
        return false;
    const QDateTime begin = dateBegin();
    if (begin <= *start && *start <= dateEnd())
        return true;
    // With flag "1", any start before begin counts as overdue; completion and the navigator
    // setting are not consulted.
    return showOverdueTasks() == QStringLiteral("1") && *start < begin;
}

SDDataSourceIcon SDDataSourceFromTerm::getDataSourceIcon() const
{
    return { QStringLiteral("clock_32"), {} };
}

} // namespace velmora
