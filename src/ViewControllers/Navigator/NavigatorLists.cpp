/*
 * Hands the navigator the task list behind each section or row. The constructor makes one shared
 * list per fixed section, all from the same context. Today's list is not stored: it is taken from
 * the today provider on every call, so a provider that swaps its list is followed. forRow() builds
 * a fresh list on each call from the row's e-mail or uid. countedLists() returns the fixed lists
 * in the order the snapshot counts them.
 */
#include "ViewControllers/Navigator/NavigatorLists.h"

#include "Core/DataSources/SDDataSourceAccessTasks.h"
#include "Core/DataSources/SDDataSourceAllFocusTasks.h"
#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDDataSourceFromUser.h"
#include "Core/DataSources/SDDataSourceInWork.h"
#include "Core/DataSources/SDDataSourceOverdue.h"
#include "Core/DataSources/SDDataSourceReady.h"
#include "Core/DataSources/SDDataSourceUnsorted.h"
#include "Core/DataSources/TodayListProvider.h"

namespace velmora {

// m_context is declared first, so it is initialised first and every list below is built from the
// stored context, not the moved-from parameter.
NavigatorLists::NavigatorLists(DataSourceContext context, TodayListProvider &today)
    : m_context(std::move(context))
    , m_today(today)
    , m_overdue(std::make_shared<SDDataSourceOverdue>(m_context))
    , m_unsorted(std::make_shared<SDDataSourceUnsorted>(m_context))
    , m_focus(std::make_shared<SDDataSourceAllFocusTasks>(m_context))
    , m_unread(std::make_shared<SDDataSourceAllUnreadTasks>(m_context))
    , m_inWork(std::make_shared<SDDataSourceInWork>(m_context))
    , m_ready(std::make_shared<SDDataSourceReady>(m_context))
    , m_access(std::make_shared<SDDataSourceAccessTasks>(m_context))
{ }

NavigatorLists::~NavigatorLists() = default;

std::shared_ptr<SDTaskListDataSource> NavigatorLists::forSection(NavSectionKind kind) const
{
    switch (kind) {
    case NavSectionKind::Today:
        // Asked for on each call rather than cached, so the list that is current for today comes
        // back.
        return m_today.dataSource();
    case NavSectionKind::Overdue:
        return m_overdue;
    case NavSectionKind::Unsorted:
        return m_unsorted;
    case NavSectionKind::Focus:
        return m_focus;
    case NavSectionKind::Unread:
        return m_unread;
    case NavSectionKind::InWork:
        return m_inWork;
    case NavSectionKind::Ready:
        return m_ready;
    case NavSectionKind::Access:
        return m_access;
    default:
        return nullptr;
    }
}

std::shared_ptr<SDTaskListDataSource> NavigatorLists::forRow(
    NavSectionKind kind, const SDNavCellData &row) const
{
    // People sections are recognised by having a users type. Their lists are keyed by e-mail, so
    // an empty e-mail gives no list even when the row has a uid.
    if (const std::optional<USERS_NAVIGATION_SECTION> type = SDNavigatorSection::usersType(kind)) {
        if (row.email.isEmpty())
            return nullptr;
        return std::make_shared<SDDataSourceFromUser>(row.email, row.name, *type, m_context);
    }
    // Every other kind needs the record uid. Boards fall to the default branch and return null.
    if (!row.uid)
        return nullptr;
    switch (kind) {
    case NavSectionKind::Projects:
    case NavSectionKind::AvailableProjects:
        return std::make_shared<SDDataSourceFromProject>(*row.uid, row.name, m_context);
    case NavSectionKind::Tags:
        return std::make_shared<SDDataSourceFromTag>(*row.uid, row.name, m_context);
    case NavSectionKind::Markers:
        return std::make_shared<SDDataSourceFromMarker>(*row.uid, row.name, m_context);
    default:
        return nullptr;
    }
}

std::vector<std::pair<NavSectionKind, std::shared_ptr<SDTaskListDataSource>>>
NavigatorLists::countedLists(bool showOverdue) const
{
    std::vector<std::pair<NavSectionKind, std::shared_ptr<SDTaskListDataSource>>> out;
    out.emplace_back(NavSectionKind::Today, m_today.dataSource());
    out.emplace_back(NavSectionKind::InWork, m_inWork);
    // When hidden, Overdue is left out of the vector altogether rather than counted as zero.
    if (showOverdue)
        out.emplace_back(NavSectionKind::Overdue, m_overdue);
    out.emplace_back(NavSectionKind::Ready, m_ready);
    out.emplace_back(NavSectionKind::Unsorted, m_unsorted);
    out.emplace_back(NavSectionKind::Access, m_access);
    out.emplace_back(NavSectionKind::Unread, m_unread);
    out.emplace_back(NavSectionKind::Focus, m_focus);
    return out;
}

} // namespace velmora
