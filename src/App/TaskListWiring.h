#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace velmora {

class MainMVC;
class SDTaskListDataSource;
struct TaskListServices;

// Connects the task list screen to the program's shared services, the main content and the
// routing object: the task list pane's factory, the list shown at start (Today), the selection
// of a task asked for by a link or a notification, the first-run starter data.
//
// Thread: GUI thread.
class TaskListWiring
{
public:
    TaskListWiring() = delete;

    // The task list's services over the program's shared instances.
    static TaskListServices services();

    // The pane factory: makes the screen for `content`, registers its calls with the routing
    // object and its part with the content, and opens the list chosen so far (showList) or
    // Today.
    static QWidget *makeTaskList(MainMVC &content);

    // The list the task list shows from now on (the navigator's choice); before the task list
    // exists, the list it opens with.
    static void showList(std::shared_ptr<SDTaskListDataSource> list);

    // The navigator lets go of its selection while a search is shown; the navigator installs it.
    static void setClearNavigatorSelection(std::function<void()> clear);

    // The first sync after a sign-in found an account without data of its own: the starter data
    // is to be written by the task list (now, when it is on screen; else when it is set up).
    static void setShowStartupWizard();
};

} // namespace velmora
