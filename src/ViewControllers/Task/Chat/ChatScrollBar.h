#pragma once

#include <QScrollBar>

#include <memory>

class QStyle;

namespace velmora {

// The chat table's vertical scroll bar: a slim knob on the chat's own background, without
// arrows or a shaded groove. Fusion's groove is a gradient with outline lines the height of the
// pane, and the raster painter hands every fill of that many lines to a pool of threads and
// waits for them: on a busy machine each scroll step then waits for other threads to be
// scheduled. The knob and the groove here are opaque rectangles, filled in one pass; the
// knob's round ends are small enough to stay in that pass.
//
// Thread: GUI thread.
class ChatScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    static constexpr int kMinimumKnobLength = 24;
    static constexpr int kKnobInset = 2; // between the knob and the bar's long sides

    explicit ChatScrollBar(QWidget *parent = nullptr);
    ~ChatScrollBar() override;

    // The knob's rectangle in the bar, as it is drawn and hit.
    QRect knobRect() const;

private:
    std::unique_ptr<QStyle> m_style;
};

} // namespace velmora
