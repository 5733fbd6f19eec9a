#pragma once

#include <QPointer>
#include <QScrollArea>

namespace velmora {

// The scroll area of a stage column's cards inside the sideways-scrolling board: a purely
// horizontal wheel or swipe moves the board (`parentScrollView`), everything else scrolls the
// column.
class FlippedScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit FlippedScrollView(QWidget *parent = nullptr);

    QPointer<QAbstractScrollArea> parentScrollView;

    // Horizontal movement and no vertical movement at all.
    static bool isPurelyHorizontal(const QWheelEvent &event);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace velmora
