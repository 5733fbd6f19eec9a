#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

// The keyboard of a text box that shows a record still being read (a task's description, a
// card's comment, while the panel opens them). Such a box does not know what it holds yet: keys
// typed into it would be lost, and the read would then put the stored text after the caret. So
// while it is not known the box is disabled, and the keyboard it had (another record opened by a
// reminder or a link) or was sent to (Return in the field before it) rests on its panel, where
// keys change nothing; it comes back once the box is known, unless the person took it elsewhere
// meanwhile.
//
// A plain value owned by the panel; it watches the two widgets through QPointers. GUI thread.
class HeldKeyboard
{
public:
    // `box` is the text box, `panel` the widget that keeps the keyboard meanwhile.
    void watch(QWidget *box, QWidget *panel);
    // Whether the box shows its record: called whenever the panel draws it again.
    void setKnown(bool known);
    // The keyboard goes to the box: now, or once it is known.
    void give(Qt::FocusReason reason);

private:
    QPointer<QWidget> m_box;
    QPointer<QWidget> m_panel;
    bool m_known = true;
    bool m_held = false;
};

} // namespace velmora
