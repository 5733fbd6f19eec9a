/*
 * Gives navigator rows a white tile with no reductions and a 2-wide outline. The outline depends
 * on one process-wide drag query, shared by every navigator row and by the delegates that call
 * dragInProgress.
 */
#include "Controls/SDNavigatorRowView.h"

#include <utility>

namespace velmora {

namespace {

std::function<bool()> &dragQuery()
{
    // A function-local static built on first use, so setting it replaces the query for every row
    // at once.
    static std::function<bool()> query;
    return query;
}

} // namespace

SDNavigatorRowView::SDNavigatorRowView(QWidget *parent)
    : SDTableRowView(Traits{false, true, {0, 0}, {0, 0}, 2, false}, Qt::white, parent)
{ }

void SDNavigatorRowView::setDragInProgressQuery(std::function<bool()> query)
{
    dragQuery() = std::move(query);
}

bool SDNavigatorRowView::dragInProgress()
{
    // An empty query answers false and is never called.
    return dragQuery() && dragQuery()();
}

bool SDNavigatorRowView::outlineWhenSelected() const
{
    return dragInProgress();
}

} // namespace velmora
