/*
 * Builds FlatScrollBar's look from ChatStyle's knob and pressed-knob colours and sets an object
 * name; it adds no behaviour of its own.
 */
#include "ViewControllers/Task/Chat/ChatScrollBar.h"

#include "ViewControllers/Task/Chat/ChatStyle.h"

namespace velmora {

ChatScrollBar::ChatScrollBar(QWidget *parent)
    : FlatScrollBar(
          Look { ChatStyle::scrollKnob(), ChatStyle::scrollKnobActive(), std::nullopt, true }, parent)
{
    setObjectName(QStringLiteral("chatScrollBar"));
}

} // namespace velmora
