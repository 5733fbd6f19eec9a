#pragma once

#include <QWidget>

class QTimer;

namespace velmora {

// The dashboard's spinning indicator while the statistics load: a turning arc, shown only
// while it animates.
//
// GUI thread.
class ProductiveActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit ProductiveActivityIndicator(QWidget *parent = nullptr);
    ~ProductiveActivityIndicator() override;

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

} // namespace velmora
