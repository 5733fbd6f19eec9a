#pragma once

#include <QColor>
#include <QString>

namespace velmora {

// The level a percentage stands for, by the percentage cut toward zero (p): 0-39 bad, 40-60
// normal, 61 and above good; a negative p counts as good.
//
// A value; any thread.
struct ProductiveLevel
{
    enum class Kind { Bad, Normal, Good };

    Kind kind = Kind::Good;
    // "#f5663c", "#f5ac36", "#77b92f".
    QColor color;
    // "badProductive", "normalProductive", "goodProductive".
    QString imageName;
    // "STR_NEGATIVE_INFO_MESSAGE", "STR_NEUTRAL_INFO_MESSAGE", "STR_POSITIVE_INFO_MESSAGE".
    QString infoKey;

    static ProductiveLevel of(double procent);
    // p in decimal followed by "%": 57.8 shows as "57%".
    static QString procentText(double procent);
    // The needle's turn in degrees, clockwise on screen: 1.8 per percent, unrounded.
    static double needleAngle(double procent) { return procent * 1.8; }
};

} // namespace velmora
