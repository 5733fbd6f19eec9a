/*
 * Holds the fixed table behind AppScreens: each screen's readable name and whether it is built,
 * found by a linear scan, with a compile-time check that the table has one entry per enumerator,
 * in enumerator order.
 */
#include "App/AppScreens.h"

#include <array>

namespace velmora {

namespace {

struct Entry
{
    AppScreen screen;
    const char *name;
    bool built;
};

// Set a screen's `built` in the change that wires it (see the header).
constexpr std::array kScreens {
    Entry { AppScreen::SignInWindow, "the sign-in window", true },
    Entry { AppScreen::MainWindow, "the main window", true },
    Entry { AppScreen::Navigator, "the navigator", false },
    Entry { AppScreen::TaskList, "the task list", true },
    Entry { AppScreen::TaskPanel, "the task panel", false },
    Entry { AppScreen::Chat, "the chat", false },
    Entry { AppScreen::Board, "the board", false },
    Entry { AppScreen::CardPanel, "the card panel", false },
    Entry { AppScreen::DayPlanner, "the day planner", false },
    Entry { AppScreen::Dashboard, "the dashboard", false },
    Entry { AppScreen::StarterData, "the first-run starter data", true },
};

// The final return only keeps a constexpr function returning a reference on every path; the
// static_assert below guarantees the scan finds every screen.
constexpr const Entry &entry(AppScreen screen)
{
    for (const Entry &e : kScreens)
        if (e.screen == screen)
            return e;
    return kScreens.front(); // unreachable: every screen has its line (checked below)
}

// Entry i must hold the enumerator whose value is i; the size test treats StarterData as the last
// enumerator, so a screen added after it also needs this count changed.
constexpr bool everyScreenListedOnceInOrder()
{
    for (std::size_t i = 0; i < kScreens.size(); ++i)
        if (kScreens[i].screen != AppScreen(i))
            return false;
    return kScreens.size() == std::size_t(AppScreen::StarterData) + 1;
}
static_assert(everyScreenListedOnceInOrder(), "one line per AppScreen, in its order");

} // namespace

bool AppScreens::isBuilt(AppScreen screen)
{
    return entry(screen).built;
}

QString AppScreens::name(AppScreen screen)
{
    return QString::fromLatin1(entry(screen).name);
}

} // namespace velmora
