#pragma once

#include "ViewControllers/SelectViewMVC/SelectViewMVC.h"

namespace velmora {

class Task;

// The status pick list of a task: the statuses the signed-in user may give it, without its
// current one; single choice, never a button bar. Opening it marks the task read in memory
// (the owner writes the task when it saves it).
class SDStatusSelectView : public SelectViewMVC
{
    Q_OBJECT
public:
    explicit SDStatusSelectView(Task &forTask, QWidget *parent = nullptr);
};

} // namespace velmora
