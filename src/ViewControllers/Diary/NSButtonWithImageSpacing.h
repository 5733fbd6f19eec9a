#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

namespace velmora {

// A block's handle: a strip as wide as its block and 40 high, centred on the block's top or
// bottom edge, drawing the orange handle dot in its middle (its picture inset by the paddings).
// Half of it reaches outside the block, which would clip a child, so the strip is the block's
// sibling in the grid and the block keeps it in place.
//
// It only reports the mouse: a press that moves is a stretch (began, changed with the vertical
// distance from the press, ended), a press released without moving is a click, and a double
// click is reported as such.
//
// GUI thread only.
class NSButtonWithImageSpacing : public QWidget
{
    Q_OBJECT

public:
    explicit NSButtonWithImageSpacing(QWidget *parent = nullptr);

    double verticalImagePadding = 0;
    double horizontalImagePadding = 0;

    std::function<void()> onPanBegan;
    std::function<void(double distanceY)> onPanChanged;
    std::function<void()> onPanEnded;
    std::function<void()> onClick;
    std::function<void()> onDoubleClick;

    bool isPanning() const { return m_panning; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPointF m_pressGlobal;
    bool m_pressed = false;
    bool m_panning = false;
};

} // namespace velmora
