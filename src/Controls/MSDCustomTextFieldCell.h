#pragma once

#include <QRectF>

namespace velmora {

// Vertical centring of a field's text: the text rectangle keeps the field's own title
// rectangle's x and width and is centred in its height.
class MSDCustomTextFieldCell
{
public:
    MSDCustomTextFieldCell() = delete;

    // `inherited` is the field's title rectangle, `textHeight` the height its text needs.
    static QRectF titleRect(const QRectF &inherited, qreal textHeight);
};

} // namespace velmora
