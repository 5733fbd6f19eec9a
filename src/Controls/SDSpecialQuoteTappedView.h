#pragma once

#include <QWidget>

#include <functional>

namespace velmora {

// The quote inside a chat message: reports a mouse press to its owner.
class SDSpecialQuoteTappedView : public QWidget
{
    Q_OBJECT

public:
    explicit SDSpecialQuoteTappedView(QWidget *parent = nullptr);

    std::function<void()> userMouseDown;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace velmora
