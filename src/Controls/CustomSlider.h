#pragma once

#include <QSlider>

#include <functional>

namespace velmora {

// The playback position slider of a voice message: tells its owner about a press before the
// knob moves (the owner pauses playback while the user drags).
class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(QWidget *parent = nullptr);

    std::function<void()> sliderTrackMouseDown;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace velmora
