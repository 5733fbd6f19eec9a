#include "ViewControllers/Navigator/SDNavigatorSection.h"

#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"

#include <QLocale>

namespace velmora {

namespace {

struct Entry
{
    NavSectionKind kind;
    const char *className;
    const char *titleKey;
    const char *icon;
};

const Entry &entry(NavSectionKind kind)
{
    static const Entry entries[] = {
        { NavSectionKind::Today, "SDTodayNS", "STR_TODAY", "icon_navigator_today" },
        { NavSectionKind::Overdue, "SDOverdueNS", "STR_OVERDUE", "icon_navigator_overdue" },
        { NavSectionKind::Unsorted, "SDUnsortedNS", "STR_UNSORTED", "icon_navigator_input" },
        { NavSectionKind::Focus, "SDFocusTasksNS", "STR_BADGE_TYPE_FOCUS", "focus-active" },
        { NavSectionKind::Unread, "SDUnreadTasksNS", "STR_BADGE_TYPE_UNREAD",
            "icon_navigator_unread" },
        { NavSectionKind::InWork, "SDInWorkNS", "STR_TASK_STATUS_IN_WORK",
            "icon_navigator_inwork" },
        { NavSectionKind::Ready, "SDReadyNS", "STR_TASK_STATUS_READY",
            "icon_navigator_awaiting_approval" },
        { NavSectionKind::Access, "SDAccessTasksNS", "STR_BADGE_TYPE_ACCESS", "access" },
        { NavSectionKind::OrdersFromMe, "SDCommonUsersNS", "STR_ORDERS_FROM_ME", "" },
        { NavSectionKind::AssignedToMe, "SDCommonUsersNS", "STR_ASSIGNED_TO_ME", "" },
        { NavSectionKind::Projects, "SDProjectsNS", "STR_PROJECTS", "" },
        { NavSectionKind::AvailableProjects, "SDAvailableProjectsNS", "STR_AVAILABLE_TO_ME", "" },
        { NavSectionKind::Boards, "SDBoardsNS", "STR_BOARD_MY", "" },
        { NavSectionKind::AvailableBoards, "SDAvailableBoardsNS", "STR_BOARD_SHAREDS", "" },
        { NavSectionKind::Tags, "SDTagsNS", "STR_CATEGORIES", "" },
        { NavSectionKind::Markers, "SDMarkersNS", "STR_MARKERS", "" },
        { NavSectionKind::Staff, "SDCommonUsersNS", "STR_EMPLOYEES", "" },
    };
    return entries[int(kind)];
}

} // namespace

std::vector<int> SDNavigatorSection::unreadRows() const
{
    std::vector<int> out;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (rows[size_t(i)].existUnreadedTasks)
            out.push_back(i);
    }
    return out;
}

QString SDNavigatorSection::counterText() const
{
    if (!showTaskNumbersInNavigator || !tasksCount || *tasksCount <= 0 || !isOneRow())
        return {};
    return QString::number(*tasksCount);
}

bool SDNavigatorSection::boldTitle() const
{
    if (!isOneRow())
        return false;
    return kind == NavSectionKind::Focus ? existFocusUnreadTasks : existUnreadTasks;
}

bool SDNavigatorSection::isOneRow(NavSectionKind kind)
{
    return int(kind) <= int(NavSectionKind::Access);
}

QString SDNavigatorSection::titleKey(NavSectionKind kind)
{
    return QString::fromLatin1(entry(kind).titleKey);
}

QString SDNavigatorSection::iconName(NavSectionKind kind)
{
    return QString::fromLatin1(entry(kind).icon);
}

std::optional<NavRowKind> SDNavigatorSection::rowKind(NavSectionKind kind)
{
    switch (kind) {
    case NavSectionKind::OrdersFromMe:
    case NavSectionKind::AssignedToMe:
    case NavSectionKind::Staff:
        return NavRowKind::User;
    case NavSectionKind::Projects:
        return NavRowKind::Project;
    case NavSectionKind::AvailableProjects:
        return NavRowKind::AvailableProject;
    case NavSectionKind::Boards:
        return NavRowKind::Board;
    case NavSectionKind::AvailableBoards:
        return NavRowKind::AvailableBoard;
    case NavSectionKind::Tags:
        return NavRowKind::Tag;
    case NavSectionKind::Markers:
        return NavRowKind::Marker;
    default:
        return std::nullopt;
    }
}

std::optional<USERS_NAVIGATION_SECTION> SDNavigatorSection::usersType(NavSectionKind kind)
{
    switch (kind) {
    case NavSectionKind::OrdersFromMe:
        return USERS_NAVIGATION_SECTION::ORDERS_FROM_ME;
    case NavSectionKind::AssignedToMe:
        return USERS_NAVIGATION_SECTION::ASSIGNED_TO_ME;
    case NavSectionKind::Staff:
        return USERS_NAVIGATION_SECTION::STAFF;
    default:
        return std::nullopt;
    }
}

QString SDNavigatorSection::className(NavSectionKind kind)
{
    return QString::fromLatin1(entry(kind).className);
}

std::optional<QColor> SDNavigatorSection::titleColor(NavSectionKind kind)
{
    switch (kind) {
    case NavSectionKind::AssignedToMe:
        return NavigatorConstants::assignedToMe();
    case NavSectionKind::OrdersFromMe:
        return NavigatorConstants::ordersFromMe();
    case NavSectionKind::Staff:
        return NavigatorConstants::staff();
    default:
        if (isOneRow(kind))
            return std::nullopt;
        return NavigatorConstants::rowSectionTitle();
    }
}

int SDNavigatorSection::titlePixelSize(NavSectionKind kind)
{
    return isOneRow(kind) ? NavigatorConstants::headerTitlePixelSize
                          : NavigatorConstants::headerRowTitlePixelSize;
}

QString SDNavigatorSection::title(NavSectionKind kind, const QDate &localToday, const QString &locale)
{
    if (kind == NavSectionKind::Today)
        return todayTitle(localToday, locale);
    return SDLocalization::localizedStringForKey(titleKey(kind));
}

QString SDNavigatorSection::todayTitle(const QDate &localToday, const QString &locale)
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_TODAY"))
        + QLocale(locale).toString(localToday, QStringLiteral(": dd MMM, ddd"));
}

} // namespace velmora
