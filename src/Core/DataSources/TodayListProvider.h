#pragma once

#include "Core/DataSources/DataSourceContext.h"

#include <QDateTime>

#include <memory>
#include <mutex>

namespace velmora {

class SDDataSourceFromTerm;

// The Today section's list: one day list of the local today, made on first read and replaced
// when the local date has moved on (checked on every read) or when updateCurrentDay() is called
// on a day change. Its dateBegin is the start of today every list compares with; it always
// equals the task cache's startOfToday(), which follows the same clock.
//
// Thread: every member may be called from any thread.
class TodayListProvider
{
public:
    explicit TodayListProvider(DataSourceContext context = DataSourceContext());
    ~TodayListProvider();
    TodayListProvider(const TodayListProvider &) = delete;
    TodayListProvider &operator=(const TodayListProvider &) = delete;

    // The program's provider, over the shared collaborators.
    static TodayListProvider &shared();

    std::shared_ptr<SDDataSourceFromTerm> dataSource();
    // Replaces the list by a new one of the local today.
    void updateCurrentDay();
    QDateTime startOfToday();

private:
    // A list of the local today, marked as the Today list.
    std::shared_ptr<SDDataSourceFromTerm> makeToday() const;

    DataSourceContext m_context;
    std::mutex m_mutex;
    std::shared_ptr<SDDataSourceFromTerm> m_dataSource;
};

} // namespace velmora
