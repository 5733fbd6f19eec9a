#pragma once

#include <QWidget>

namespace velmora {

// The pane shown where a screen is not installed: a plain surface that takes no input.
//
// Thread: GUI thread.
class EmptyPane : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyPane(const QString &name, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velmora
