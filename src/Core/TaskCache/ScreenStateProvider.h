#pragma once

#include "Core/TaskCache/ScreenStateSnapshot.h"

namespace velmora {

// The main window's screens as the sync's change collector sees them: what they show, and the
// three reloads the end of a run may ask of them. The main window implements it and installs it
// in ScreenStateMonitor; Core holds no widget.
//
// Thread: every member is called on the GUI thread only.
class ScreenStateProvider
{
public:
    virtual ~ScreenStateProvider() = default;

    // What the task list, the task panel and the board view show now.
    virtual ScreenStateSnapshot screenState() const = 0;
    // The board view clears its stages and cards and reads its board again.
    virtual void recreateBoard() = 0;
    // The task panel reloads the task it shows (its table and its collection, not the message
    // text, without scrolling to the last message).
    virtual void reloadTaskPanel() = 0;
    // The task list replays a rebuild it put off while a row was edited in place; otherwise it
    // does nothing.
    virtual void recreateTaskListIfNeed() = 0;
};

} // namespace velmora
