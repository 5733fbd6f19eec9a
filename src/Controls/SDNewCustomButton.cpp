#include "Controls/SDNewCustomButton.h"

#include <cmath>

namespace velmora {

SDNewCustomButton::SDNewCustomButton(const QString &titleKey, QWidget *parent)
    : MSDCustomButton(titleKey, parent)
{ }

void SDNewCustomButton::layoutImageRight(QSizeF bounds, QSizeF icon, QSizeF title,
    QPointF &iconOrigin, QPointF &titleOrigin) const
{
    // The shift uses half the icon's height, which equals half its width for the square icons
    // this button carries.
    titleOrigin = {std::round(bounds.width() / 2 - title.width() / 2 - icon.height() / 2),
        std::round((bounds.height() - title.height()) / 2)};
    iconOrigin = {std::round(bounds.width() / 2 + title.width() / 2 - icon.height() / 2) + 6,
        std::round((bounds.height() - icon.height()) / 2)};
}

} // namespace velmora
