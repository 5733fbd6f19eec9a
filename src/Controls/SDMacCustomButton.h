#pragma once

#include <QPushButton>

namespace velmora {

// A plain push button with no behaviour of its own: the buttons of a task row's hover menu, so
// their handler is typed to them.
class SDMacCustomButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;
};

} // namespace velmora
