#pragma once

#include <QColor>

namespace velmora {

// Sizes (logical pixels), fonts and colours of the navigator's rows, in one place: the delegate
// paints from them and the picture tests sample them.
struct NavigatorConstants
{
    // Row heights: the calendar, every header and item row; the banner is its text's height at
    // bannerTextWidth plus bannerExtraHeight.
    static constexpr int calendarRowHeight = 300;
    static constexpr int rowHeight = 38;
    static constexpr int bannerTextWidth = 232;
    static constexpr int bannerExtraHeight = 22;
    static constexpr int bannerImageSide = 24;

    // Headers (a header is laid out for a width of 200 and keeps its right-hand parts at the
    // right edge when wider).
    static constexpr int headerDesignWidth = 200;
    static constexpr int headerIconX = 14;
    static constexpr int headerIconSide = 28;
    static constexpr int headerTitleWithIconX = 48;
    static constexpr int headerTitleX = 14;
    static constexpr int headerTitlePixelSize = 15;
    static constexpr int headerRowTitlePixelSize = 14;
    static constexpr int headerArrowX = 172;
    static constexpr int headerArrowSide = 16;
    static constexpr int counterBoxX = 167;
    static constexpr int counterBoxHeight = 22;
    static constexpr int counterPixelSize = 11;
    // One digit 18 wide, each further digit 10 more.
    static constexpr int counterBoxWidth(int digits) { return (digits - 1) * 10 + 18; }

    // Item rows.
    static constexpr int labelPixelSize = 15;
    static constexpr int indentPerLevel = 8;
    static constexpr int iconLeft = 10;
    static constexpr int iconSide = 20;
    static constexpr int gapAfterIcon = 5;
    static constexpr int gapBeforeLabel = 6;
    static constexpr int labelLeftWithoutIcon = 16;
    static constexpr int trailingSelected = 33; // the settings button shows
    static constexpr int trailingPlain = 3;
    static constexpr int counterGap = 5;
    // An item row's counter takes the width of its digits (at itemCounterPixelSize), at most
    // counterWidth; its arrow sits arrowGap from the counter and from the name.
    static constexpr int counterWidth = 30;
    static constexpr int itemCounterPixelSize = 13;
    static constexpr int arrowGap = 3;
    // A name too long for its room is drawn smaller, down to this size, before it is cut.
    static constexpr int minTitlePixelSize = 12;
    static constexpr int settingsButtonSide = 22;
    static constexpr int peopleIconRadius = 8;
    static constexpr int peopleIconBorder = 2;
    // The line of a project dropped between rows starts with a dot this far from the left.
    static constexpr int dropLineInset = 10;

    // Colours.
    static QColor selectedBackground() { return QColor::fromRgbF(245 / 255.0, 0.704, 73 / 255.0, 0.5); }
    static QColor counterText() { return QColor::fromRgbF(0.6, 0.6, 0.6); }
    static QColor counterBox() { return QColor(0xD3, 0xD3, 0xD3); }
    static QColor rowSectionTitle() { return QColor::fromRgbF(0.6, 0.6, 0.6); }
    static QColor assignedToMe() { return QColor::fromRgbF(245 / 255.0, 0.34, 63 / 255.0); }
    static QColor ordersFromMe() { return QColor::fromRgbF(95 / 255.0, 0.64, 4 / 255.0); }
    static QColor staff() { return QColor::fromRgbF(0.6, 0.6, 0.6); }
    static QColor text() { return QColor(0x22, 0x22, 0x22); }
    static QColor bannerBackground() { return QColor(0x2F, 0x80, 0xED); }
    static QColor dropOutline() { return QColor(0xC2, 0x5E, 0x00); }
};

} // namespace velmora
