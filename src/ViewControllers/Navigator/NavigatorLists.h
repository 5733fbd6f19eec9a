#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "ViewControllers/Navigator/SDNavigatorSection.h"

#include <memory>
#include <utility>
#include <vector>

namespace velmora {

class SDTaskListDataSource;
class TodayListProvider;

// The task lists the navigator opens and counts: one shared list per one-row section (Today's
// from the today provider, replaced when the day changes; the others made once), and for an
// item row a list made from that row.
//
// Thread: the lists are thread-safe; forRow() and forSection() may be called from any thread.
class NavigatorLists
{
public:
    NavigatorLists(DataSourceContext context, TodayListProvider &today);
    ~NavigatorLists();
    NavigatorLists(const NavigatorLists &) = delete;
    NavigatorLists &operator=(const NavigatorLists &) = delete;

    // The list of a one-row section; null for a section with rows.
    std::shared_ptr<SDTaskListDataSource> forSection(NavSectionKind kind) const;
    // The list of an item row; null for a board row (it opens its board) and for a row without
    // the uid or e-mail the list needs.
    std::shared_ptr<SDTaskListDataSource> forRow(NavSectionKind kind, const SDNavCellData &row) const;

    // The eight counted lists in counting order: Today, In work, Overdue (only with
    // `showOverdue`), Ready, Unsorted, Shared with me, Unread, Focus.
    std::vector<std::pair<NavSectionKind, std::shared_ptr<SDTaskListDataSource>>> countedLists(
        bool showOverdue) const;

    const DataSourceContext &context() const { return m_context; }

private:
    DataSourceContext m_context;
    TodayListProvider &m_today;
    std::shared_ptr<SDTaskListDataSource> m_overdue;
    std::shared_ptr<SDTaskListDataSource> m_unsorted;
    std::shared_ptr<SDTaskListDataSource> m_focus;
    std::shared_ptr<SDTaskListDataSource> m_unread;
    std::shared_ptr<SDTaskListDataSource> m_inWork;
    std::shared_ptr<SDTaskListDataSource> m_ready;
    std::shared_ptr<SDTaskListDataSource> m_access;
};

} // namespace velmora
