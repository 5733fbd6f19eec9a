#pragma once

namespace velmora {

class SDDiaryCell;

// What a block of the hour grid reports to the planner screen. The screen keeps at most one
// block active, shows the drag time labels while a block is stretched and writes the new term
// when the stretch ends. Blocks of the all-day strip have no delegate.
//
// GUI thread only.
class DiaryCellDelegate
{
public:
    virtual ~DiaryCellDelegate() = default;

    // False while a block is stretched or a drag passes over the grid: the drag time labels
    // show exactly while it is false.
    virtual bool panGestureModeDisable() const = 0;
    virtual void setPanGestureModeDisable(bool disable) = 0;

    // A stretch moves an edge of the block (its frame and height already changed).
    virtual void diaryCellWillDragging(SDDiaryCell &cell) = 0;
    virtual void diaryCellBeginDragging(SDDiaryCell &cell) = 0;
    // The stretch ended; the block still tells which edge moved (isStretchedByBottomEdge).
    virtual void diaryCellEndDragging(SDDiaryCell &cell) = 0;
    // The block became active or was clicked.
    virtual void diaryCellDidClicked(SDDiaryCell &cell) = 0;
};

} // namespace velmora
