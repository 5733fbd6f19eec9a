#pragma once

#include <QPushButton>

namespace velmora {

// A push button that takes keyboard focus (Tab reaches it) but draws no focus ring.
class MSDMacCustomButtonCell : public QPushButton
{
    Q_OBJECT

public:
    explicit MSDMacCustomButtonCell(const QString &text = {}, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velmora
