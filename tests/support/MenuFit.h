#pragma once

#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace velmora::test {

// The texts a popup menu cuts off at its own width: every text row of the menu painted at the
// menu's size hint, compared pixel for pixel with the same row of a second menu that has 200
// more pixels of room, up to the menu's right edge. A text that is elided or clipped differs
// there; one that fits does not. For QMenu (and the kit's CustomMenu) and the kit's
// MSDMenuContainer; `makeMenu` makes a fresh, unshown menu each time.
//
// GUI thread only.
QStringList menuTextsCutOff(const std::function<std::unique_ptr<QWidget>()> &makeMenu);

} // namespace velmora::test
