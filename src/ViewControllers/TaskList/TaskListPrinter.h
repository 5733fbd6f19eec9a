#pragma once

#include <vector>

class QPrinter;
class QWidget;

namespace velmora {

struct TaskListRow;

// Printing of the task list: the rows shown (folded subtasks left out), drawn as on screen,
// page after page in landscape. The application keeps one printer whose settings (landscape,
// paper) stay for the next print.
//
// GUI thread.
class TaskListPrinter
{
public:
    struct Line
    {
        const TaskListRow *row = nullptr;
        int level = 0;
    };

    // The application's printer, set to landscape.
    static QPrinter &sharedPrinter();
    // Draws the lines on `printer`; the number of pages printed (0 when nothing could be drawn).
    static int print(QPrinter &printer, const std::vector<Line> &lines);
    // The print panel (paper size and orientation offered) and, when accepted, the print.
    static void printWithDialog(const std::vector<Line> &lines, QWidget *parent);
};

} // namespace velmora
