#pragma once

#include "Controls/SDTableRowView.h"

#include <functional>

namespace velmora {

// The navigator's row view: a white tile with the row's full inset, outlined 2 points wide when
// selected only while a project or a card is being dragged (so the drop target shows).
class SDNavigatorRowView : public SDTableRowView
{
    Q_OBJECT

public:
    explicit SDNavigatorRowView(QWidget *parent = nullptr);

    // Asked at each draw whether a project or card drag is in progress; the navigator and the
    // board install it. Unset: no drag.
    static void setDragInProgressQuery(std::function<bool()> query);
    // The installed query's answer now (false without one); delegates painting navigator rows
    // ask it as the row widgets do.
    static bool dragInProgress();

protected:
    bool outlineWhenSelected() const override;
};

} // namespace velmora
