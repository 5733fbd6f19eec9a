#pragma once

#include "Controls/MSDCustomButton.h"

namespace velmora {

// MSDCustomButton in every respect but one: with the image to the right of the title, title and
// icon form a centred pair 6 points apart (the add-card button of a board's stage column).
class SDNewCustomButton : public MSDCustomButton
{
    Q_OBJECT

public:
    explicit SDNewCustomButton(const QString &titleKey = {}, QWidget *parent = nullptr);

protected:
    void layoutImageRight(QSizeF bounds, QSizeF icon, QSizeF title, QPointF &iconOrigin,
        QPointF &titleOrigin) const override;
};

} // namespace velmora
