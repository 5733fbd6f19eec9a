#pragma once

#include <QColor>
#include <QFont>

namespace velmora {

// The chat's colours and fonts, named as the bubbles use them. Sizes in points.
//
// Thread: GUI thread (fonts read the application's font).
class ChatStyle
{
public:
    ChatStyle() = delete;

    // The signed-in user's bubbles and their quote blocks; everybody else's.
    static QColor ownBubble() { return QColor(0xFC, 0xEB, 0xEB); }
    static QColor ownQuote() { return QColor(0xF8, 0xD7, 0xD7); }
    static QColor otherBubble() { return QColor(0xEF, 0xF8, 0xED); }
    static QColor otherQuote() { return QColor(0xBA, 0xF4, 0xAD); }
    // The bubble of the row quoted in the input: the system grey at 0.4.
    static QColor quotedBubble() { return QColor(0x8E, 0x8E, 0x93, 102); }
    // The flash of a row a quote jumped to: light grey at 0.5.
    static QColor blink() { return QColor(0xAA, 0xAA, 0xAA, 128); }
    // Message text (close to #444444), a deleted message's marker, secondary texts, links.
    static QColor text() { return QColor::fromRgbF(0.2666336f, 0.2666857f, 0.2666304f); }
    static QColor deletedText() { return QColor(0x8E, 0x8E, 0x93); }
    static QColor secondaryText() { return QColor(0x86, 0x86, 0x8B); }
    static QColor link() { return QColor(0x53, 0x8B, 0xFB); }
    static QColor accent() { return QColor(0x6A, 0xAC, 0xF7); }
    static QColor pictureBorder() { return QColor(0xAA, 0xAA, 0xAA, 77); }
    static QColor recordingDot() { return QColor(0xE5, 0x39, 0x35); }
    static QColor stripBackground() { return QColor(0xF4, 0xF5, 0xF7); }
    // The quote strip above the input, in both panels: red 245, green 0.704, blue 73, alpha 0.2.
    static QColor quoteStrip() { return QColor::fromRgbF(245 / 255.0f, 0.704f, 73 / 255.0f, 0.2f); }
    static QColor separator() { return QColor(0xE2, 0xE4, 0xE8); }
    // The scroll bar's knob, and while it is pressed or under the pointer (opaque on white).
    static QColor scrollKnob() { return QColor(0xC4, 0xC4, 0xC9); }
    static QColor scrollKnobActive() { return QColor(0x9C, 0x9C, 0xA2); }

    static QFont font(int pixelSize, bool bold = false);
    // The message text's font: the system font at 14.
    static QFont messageFont() { return font(14); }
};

} // namespace velmora
