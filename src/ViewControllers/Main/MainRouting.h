#pragma once

#include <QString>

#include <functional>

namespace velmora {

// What the shell asks of the main window's screens to bring an item into view: the task list
// on screen, the navigator, its mini calendar and the card panel. The screens install
// themselves with MainMVC::setRouting().
//
// Thread: GUI thread.
class MainRouting
{
public:
    virtual ~MainRouting() = default;

    // The task list on screen selects the task and shows it in the task panel.
    virtual void selectTask(const QString &taskUid) = 0;
    // The navigator opens the row of `rowUid`, then runs `whenOpen`; a row that does not exist
    // opens nothing and never runs it.
    virtual void openRow(const QString &rowUid, std::function<void()> whenOpen) = 0;
    // The mini calendar selects the day (a day number in the era) and opens its task list.
    virtual void selectDay(qint32 ordinalDayInEra) = 0;
    // The card panel shows the card.
    virtual void showCard(const QString &cardUid) = 0;
};

} // namespace velmora
