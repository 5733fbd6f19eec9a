/*
 * Offsets by half the spare height: a 20-high rectangle at y 10 with 14-high text gives y 13.
 */
#include "Controls/MSDCustomTextFieldCell.h"

namespace velmora {

QRectF MSDCustomTextFieldCell::titleRect(const QRectF &inherited, qreal textHeight)
{
    return {inherited.x(), inherited.y() + (inherited.height() - textHeight) * 0.5,
        inherited.width(), textHeight};
}

} // namespace velmora
