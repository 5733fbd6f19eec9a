#include "Core/DataSources/SDDataSourceOverdue.h"

#include "Core/DataSources/StandardDateText.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceOverdue::SDDataSourceOverdue(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{
    setup();
    m_dayObserver = this->context().center().addObserver(
        QString(NotificationName::updateCurrentDay), [this](const Notification &) { setup(); });
}

SDDataSourceOverdue::~SDDataSourceOverdue()
{
    // Also waits for a handler running on another thread, which uses this object.
    context().center().removeObserver(m_dayObserver);
}

std::optional<QDateTime> SDDataSourceOverdue::dateBegin() const
{
    std::lock_guard lock(m_mutex);
    return m_dateBegin;
}

void SDDataSourceOverdue::setDateBegin(const std::optional<QDateTime> &date)
{
    std::lock_guard lock(m_mutex);
    m_dateBegin = date;
}

void SDDataSourceOverdue::setup()
{
    setDateBegin(context().startOfToday());
}

QString SDDataSourceOverdue::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_OVERDUE"));
}

QString SDDataSourceOverdue::className() const
{
    return QStringLiteral("SDDataSourceOverdue");
}

QString SDDataSourceOverdue::itentity() const
{
    const std::optional<QDateTime> begin = dateBegin();
    return className() + QLatin1Char('_')
        + (begin ? QStringLiteral("Optional(") + StandardDateText::of(*begin) + QLatin1Char(')')
                 : QStringLiteral("nil"));
}

TaskListSql SDDataSourceOverdue::additionalConditionWithPrifixT() const
{
    const std::optional<QDateTime> begin = dateBegin();
    if (!begin)
        return nothing();
    // Today's start is bound as a date, so it takes the stored form of the term columns: a term
    // that ends exactly at the start of today is not overdue, an author's term is ("<" and "<="),
    // as in the overdue column and the node's test.
    TaskListSql condition;
    condition << QStringLiteral(
        " (t.status <> 1 and t.status <> 7 and ( (  (t.termBegin is not null and t.termEnd is "
        "not null)  and t.termEnd < ");
    condition.bind(*begin);
    condition << QStringLiteral(
        ")  or  ( not  (t.termBegin is not null and t.termEnd is not null)  and  "
        "(t.customerTermBegin is not null and t.customerTermEnd is not null and "
        "t.customerIsCurrentUser = 0 and t.performerIsCurrentUser = 1 )  and t.customerTermEnd "
        "<= ");
    condition.bind(*begin);
    condition << QStringLiteral(") ) )");
    return condition;
}

bool SDDataSourceOverdue::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    const std::optional<QDateTime> begin = dateBegin();
    if (!begin)
        return false;
    const SDTaskListCellDataItem item = node->getCellDataItem();
    if (item.termBegin)
        return *item.termBegin < *begin;
    if (item.customerTermBegin)
        return *item.customerTermBegin < *begin;
    return false;
}

SDDataSourceIcon SDDataSourceOverdue::getDataSourceIcon() const
{
    return { QStringLiteral("icon_navigator_overdue"), {} };
}

} // namespace velmora
