/*
 * Makes the interface's fixed colours and converts between QColor and six-digit hexadecimal text.
 * hexValue() reads the text into one 24-bit number that colorFromHex and blackOrWhiteByHex split
 * into bytes, and component255() does the reverse step for toHexString.
 */
#include "Core/Utils/ColorUtils.h"

#include <cmath>

namespace velmora {

namespace {

std::optional<quint32> hexValue(const QString &hex)
{
    QString text = hex.trimmed().toUpper();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6)
        return std::nullopt;
    // Read like a scanner: up to the first non-digit, what was read until then counts.
    quint32 value = 0;
    // Digits read before a stop end up in the low bits: "A12G00" reads as 0xA12, giving red 0,
    // green 0x0A and blue 0x12.
    for (QChar c : text) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        if (digit < 0)
            break;
        value = value * 16 + quint32(digit);
    }
    return value;
}

// A 0-1 component times 255, cut to a whole number. The tiny allowance keeps a component made
// from an 8-bit value (136/255) from landing just below it after the round trip through QColor.
int component255(double value)
{
    // 136/255 can come back as 135.99999..., which floor alone would turn into 135.
    return static_cast<int>(std::floor(value * 255.0 + 1e-6));
}

} // namespace

QColor ColorUtils::customOrange(double alpha)
{
    return QColor::fromRgbF(245.0 / 255.0, 0.704, 73.0 / 255.0, alpha);
}

QColor ColorUtils::customRed()
{
    return QColor::fromRgbF(245.0 / 255.0, 0.34, 63.0 / 255.0);
}

QColor ColorUtils::customGreen()
{
    return QColor::fromRgbF(95.0 / 255.0, 0.64, 4.0 / 255.0);
}

QColor ColorUtils::customGray()
{
    return QColor::fromRgbF(0.6, 0.6, 0.6);
}

QColor ColorUtils::stripeViewBackgroundColor()
{
    return QColor::fromRgbF(0.8, 0.8, 0.8);
}

std::optional<QColor> ColorUtils::colorFromHex(const QString &hex, double alpha)
{
    const std::optional<quint32> value = hexValue(hex);
    if (!value)
        return std::nullopt;
    return QColor::fromRgbF(((*value >> 16) & 0xff) / 255.0, ((*value >> 8) & 0xff) / 255.0,
        (*value & 0xff) / 255.0, alpha);
}

std::optional<QColor> ColorUtils::blackOrWhiteByHex(const QString &hex)
{
    const std::optional<quint32> value = hexValue(hex);
    if (!value)
        return std::nullopt;
    const double red = ((*value >> 16) & 0xff) / 255.0;
    const double green = ((*value >> 8) & 0xff) / 255.0;
    const double blue = (*value & 0xff) / 255.0;
    // For "#808080" each component is 128/255 ≈ 0.502, so the brightness is just above 0.5 and the
    // result is black.
    const double brightness = 0.3 * red + 0.59 * green + 0.11 * blue;
    return brightness > 0.5 ? QColor::fromRgbF(0, 0, 0) : QColor::fromRgbF(1, 1, 1);
}

QString ColorUtils::toHexString(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("#000000");
    const QColor rgb = color.toRgb();
    const int value = (component255(rgb.redF()) << 16) | (component255(rgb.greenF()) << 8)
        | component255(rgb.blueF());
    // %06x pads with zeros and writes lower case, so pure blue becomes "#0000ff".
    return QString::asprintf("#%06x", value);
}

} // namespace velmora
