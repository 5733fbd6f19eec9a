#pragma once

#include <QPointer>
#include <QString>

#include <memory>

namespace velmora {

class InlineCellView;
class SDTaskListDataSource;
class TaskListLogic;

// The model object of the inline new-task row: it carries the link between the row and the list
// screen and hands typed names on. It stands for no stored task (uid "", no row id).
//
// GUI thread. Both links are weak: the row or the screen may go first.
class InlineTaskCellData
{
public:
    InlineTaskCellData() = default;

    QPointer<InlineCellView> inlineCellView;
    QPointer<TaskListLogic> taskListMVC;

    QString uid() const { return QString(); }

    // A new task named `name` (as typed) in `list` (none: the list shown); nothing for a blank
    // name or without a screen.
    void saveNewTask(const QString &name, std::shared_ptr<SDTaskListDataSource> list = {});
    // The entry was abandoned: the list's inline-editing state ends.
    void cancel();
};

} // namespace velmora
