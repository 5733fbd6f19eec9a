#pragma once

#include <QPointer>
#include <QScrollArea>

class QWheelEvent;

namespace velmora {

// A scroll area that never scrolls itself while `parentScrollView` is set: every wheel event
// scrolls that outer area instead (the tag chips of a task row scroll the task list).
class MSDCustomScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit MSDCustomScrollView(QWidget *parent = nullptr);

    QPointer<QAbstractScrollArea> parentScrollView;

    // Hands a wheel event to `target` as if it had happened over it.
    static void forwardWheelEvent(QWheelEvent *event, QAbstractScrollArea &target);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

} // namespace velmora
