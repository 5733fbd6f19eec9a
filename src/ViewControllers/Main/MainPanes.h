#pragma once

#include <QWidget>

#include <functional>

namespace velmora {

class MainMVC;

// How the screens of the three panes plug into the main content: each installs a factory that
// makes its view for a new main content. A pane without a factory shows an empty pane.
//
// The task panel tells the content whether its main box shows (a task is loaded), since the day
// planner shows exactly while it does not; it does so with MainMVC::setTaskPanelMainBoxVisible().
//
// Thread: GUI thread.
struct MainPanes
{
    using Factory = std::function<QWidget *(MainMVC &content)>;

    Factory navigator;
    Factory taskList;
    Factory board;
    Factory taskPanel;
    Factory cardPanel;
    Factory dayPlanner;
    // The strip over the panes that lists the edits not saved yet (none: no strip).
    Factory keptEdits;
    // The strip over the panes while the account is still being loaded (none: no strip).
    Factory accountReload;
};

} // namespace velmora
