#pragma once

#include <QScrollArea>

namespace velmora {

// A scroll area the wheel never moves: wheel events are taken and dropped, so they neither
// scroll it nor reach the areas around it.
class SDDisableScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit SDDisableScrollView(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace velmora
