#pragma once

#include "Core/DataSources/USERS_NAVIGATION_SECTION.h"
#include "ViewControllers/Navigator/SDNavCellData.h"

#include <QColor>
#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// The navigator's sections, in display order. The one-row sections (Today to Shared with me)
// open one list from their header and show its counter; the others list rows below a header
// that carries a collapse arrow instead of a counter.
enum class NavSectionKind {
    Today,
    Overdue,
    Unsorted,
    Focus,
    Unread,
    InWork,
    Ready,
    Access,
    OrdersFromMe,
    AssignedToMe,
    Projects,
    AvailableProjects,
    Boards,
    AvailableBoards,
    Tags,
    Markers,
    Staff,
};

// One listed section: its header's counter and unread marks, whether its rows are folded away
// (kept in memory only, never stored) and the rows it shows below the header (a tree section's
// visible rows, in display order). The catalogue (the static members) gives each kind its
// title, picture, row kind and people relation.
//
// Thread: a plain value, GUI thread.
struct SDNavigatorSection
{
    NavSectionKind kind = NavSectionKind::Today;
    // The header's counter (one-row sections); none: no counter.
    std::optional<int> tasksCount;
    bool existUnreadTasks = false;
    bool existFocusUnreadTasks = false;
    bool showTaskNumbersInNavigator = true;
    bool isCollapsed = false;
    std::vector<SDNavCellData> rows;

    bool isOneRow() const { return isOneRow(kind); }
    bool showCollapseButton() const { return !isOneRow(); }
    // Only a one-row section's header is ever drawn selected and opens a list.
    bool isSelectable() const { return isOneRow(); }
    int childrenCount() const { return int(rows.size()); }
    // Indexes (0 = the first row below the header) of the rows with an unread mark.
    std::vector<int> unreadRows() const;
    // The counter text, or "" when the header shows none (numbers off, none, 0 or below).
    QString counterText() const;
    // Whether the title is bold: a one-row section with unread tasks (Focus: unread focus tasks).
    bool boldTitle() const;

    static bool isOneRow(NavSectionKind kind);
    // The localisation key of the title (Today's title adds the date, see todayTitle).
    static QString titleKey(NavSectionKind kind);
    // The header picture's name; empty: none.
    static QString iconName(NavSectionKind kind);
    static std::optional<NavRowKind> rowKind(NavSectionKind kind);
    static std::optional<USERS_NAVIGATION_SECTION> usersType(NavSectionKind kind);
    // The section class's own name ("SDTodayNS", "SDProjectsNS").
    static QString className(NavSectionKind kind);
    // The header title's colour: the people sections' relation colours, grey for the other row
    // sections, none (the text colour) for one-row sections.
    static std::optional<QColor> titleColor(NavSectionKind kind);
    static int titlePixelSize(NavSectionKind kind);
    // The title of any section in the interface language; Today's with `localToday`.
    static QString title(NavSectionKind kind, const QDate &localToday, const QString &locale);
    // "STR_TODAY" followed by ": dd MMM, ddd" of the local date in the interface language.
    static QString todayTitle(const QDate &localToday, const QString &locale);
};

} // namespace velmora
