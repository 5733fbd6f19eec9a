/*
 * Keeps one Today day list, built lazily. It is rebuilt whenever its dateBegin differs from the
 * context's start of today. A mutex guards the pointer, and callers receive shared_ptr copies that
 * stay valid after a replacement.
 */
#include "Core/DataSources/TodayListProvider.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"

namespace velmora {

TodayListProvider::TodayListProvider(DataSourceContext context)
    : m_context(std::move(context))
{ }

TodayListProvider::~TodayListProvider() = default;

TodayListProvider &TodayListProvider::shared()
{
    // Function-local static: built once, thread-safely, with a default context.
    static TodayListProvider provider;
    return provider;
}

std::shared_ptr<SDDataSourceFromTerm> TodayListProvider::dataSource()
{
    const QDateTime today = m_context.startOfToday();
    std::lock_guard lock(m_mutex);
    // A list kept past midnight would give every list yesterday's start of today.
    if (!m_dataSource || m_dataSource->dateBegin() != today)
        m_dataSource = makeToday();
    return m_dataSource;
}

void TodayListProvider::updateCurrentDay()
{
    // The new list is built before the lock is taken, so its construction never holds the mutex.
    auto fresh = makeToday();
    std::lock_guard lock(m_mutex);
    m_dataSource = std::move(fresh);
}

std::shared_ptr<SDDataSourceFromTerm> TodayListProvider::makeToday() const
{
    auto list = std::make_shared<SDDataSourceFromTerm>(m_context);
    list->setFollowsToday(true);
    return list;
}

QDateTime TodayListProvider::startOfToday()
{
    // Goes through dataSource(), so a list from a past day is replaced before its start is read.
    return dataSource()->dateBegin();
}

} // namespace velmora
