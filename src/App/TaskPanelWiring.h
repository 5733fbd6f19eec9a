#pragma once

#include "ViewControllers/Task/TaskPanelServices.h"

class QWidget;

namespace velmora {

class MainMVC;

// The task panel in the main window: its services wired to the program's shared ones, and the
// right pane's factory.
//
// Thread: GUI thread.
class TaskPanelWiring
{
public:
    TaskPanelWiring() = delete;

    // The panel's services for the main content `content`.
    static TaskPanelServices services(MainMVC &content);
    // MainPanes::taskPanel.
    static QWidget *makeTaskPanel(MainMVC &content);
};

} // namespace velmora
