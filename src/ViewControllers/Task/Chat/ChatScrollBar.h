#pragma once

#include "Controls/FlatScrollBar.h"

namespace velmora {

// The chat table's vertical scroll bar: the kit's flat bar (no arrows, no shaded groove, which
// the painter would fill on a pool of threads at every scroll step) with the chat's knob colours
// on the chat's own background.
//
// Thread: GUI thread.
class ChatScrollBar : public FlatScrollBar
{
    Q_OBJECT

public:
    explicit ChatScrollBar(QWidget *parent = nullptr);
};

} // namespace velmora
