#pragma once

#include <QColor>

namespace velmora {

// The card panel's sizes and colours, in points, in one place.
struct CardPanelStyle
{
    static constexpr int kMargin = 15;
    static constexpr int kTitleFont = 19; // bold
    static constexpr int kCommentFont = 15;
    static constexpr int kMessageFont = 15;
    static constexpr int kChipFont = 13;
    static constexpr int kChipHeight = 30;
    static constexpr int kChipExtraWidth = 40; // beside the title's width
    static constexpr int kChipIcon = 14;
    static constexpr int kChipSpacing = 5;
    static constexpr int kCoverHeight = 120;
    static constexpr int kCoverRadius = 10;
    static constexpr int kSendContainerRadius = 8;
    static constexpr int kMessageBoxMaxHeight = 120;
    static constexpr int kMessageBoxMinHeight = 36;
    static constexpr int kQuoteHeight = 46;
    static constexpr int kRowHeight = 44; // the input row and the voice strip
    static constexpr int kMenuWidth = 170;
    static constexpr int kPickerWidth = 255;

    // The cover's backdrop without a picture: "#DADADC" at alpha 0.2; a colour cover at 0.2.
    static QColor coverGrey() { return QColor(0xDA, 0xDA, 0xDC, 51); }
    static QColor coverTint(QColor colour)
    {
        colour.setAlphaF(0.2f);
        return colour;
    }
    // The quote strip: red 245, green 0.704, blue 73, alpha 0.2.
    static QColor quoteStrip() { return QColor::fromRgbF(245 / 255.0f, 0.704f, 73 / 255.0f, 0.2f); }
    static QColor placeholder() { return QColor(0xA0, 0xA0, 0xA5); }
};

} // namespace velmora
