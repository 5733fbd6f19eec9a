#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace velmora {

// The interface's fixed colours and colours written as hexadecimal text (tags, markers, boards
// and card covers store theirs that way).
//
// Thread: pure, callable from any thread.
class ColorUtils
{
public:
    // 245/255, 0.704, 73/255 with the given alpha.
    static QColor customOrange(double alpha = 1.0);
    static QColor customRed();
    static QColor customGreen();
    static QColor customGray();
    static QColor stripeViewBackgroundColor();

    // "rrggbb" with an optional leading "#", any case, white space around it ignored. Text that
    // is not six characters long gives none; the digits are read up to the first character that
    // is no hexadecimal digit (so "GGGGGG" is black, as stored colours have always been read).
    static std::optional<QColor> colorFromHex(const QString &hex, double alpha = 1.0);
    // Black or white, whichever reads better on the colour: black when its brightness
    // 0.3 R + 0.59 G + 0.11 B is above 0.5. None when colorFromHex gives none.
    static std::optional<QColor> blackOrWhiteByHex(const QString &hex);
    // "#rrggbb" in lower case, each component's 0-1 value times 255 cut to a whole number;
    // "#000000" for an invalid colour. Alpha is not written.
    static QString toHexString(const QColor &color);
};

} // namespace velmora
