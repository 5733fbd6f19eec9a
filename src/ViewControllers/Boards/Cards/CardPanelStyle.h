#pragma once

#include <QColor>

namespace velmora {

// The card panel's sizes and colours, in points, in one place (its chat's are the chat's own,
// ChatLayout and ChatStyle).
struct CardPanelStyle
{
    static constexpr int kMargin = 15;
    static constexpr int kTitleFont = 19; // bold
    static constexpr int kCommentFont = 15;
    static constexpr int kChipFont = 13;
    static constexpr int kChipHeight = 30;
    static constexpr int kChipExtraWidth = 40; // beside the title's width
    static constexpr int kChipIcon = 14;
    static constexpr int kChipIconLeft = 9; // the icon's inset from the item's left edge
    static constexpr int kChipSpacing = 5;
    static constexpr int kCoverHeight = 120;
    static constexpr int kCoverRadius = 10;
    static constexpr int kMenuWidth = 170;
    // The chat's box: the task panel's grey sheet around the white chat, inset from the panel's
    // edges and rounded as that sheet is.
    static constexpr int kChatBoxInset = 4;
    static constexpr int kChatBoxPadding = 10;
    static constexpr int kChatBoxRadius = 8;
    static constexpr int kPickerWidth = 255;

    // The cover's backdrop without a picture: "#DADADC" at alpha 0.2; a colour cover at 0.2.
    static QColor coverGrey() { return QColor(0xDA, 0xDA, 0xDC, 51); }
    static QColor coverTint(QColor colour)
    {
        colour.setAlphaF(0.2f);
        return colour;
    }
    static QColor placeholder() { return QColor(0xA0, 0xA0, 0xA5); }
};

} // namespace velmora
