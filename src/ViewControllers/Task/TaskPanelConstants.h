#pragma once

#include <QColor>

namespace velmora::TaskPanelConstants {

// Property buttons.
constexpr int kButtonHeight = 30;
constexpr int kButtonCaptionPadding = 40; // caption width + this = button width
constexpr int kButtonFontSize = 13;
constexpr int kButtonIconSize = 14;
constexpr int kButtonCornerRadius = 5;
constexpr int kButtonSpacing = 3; // between buttons and between their lines
constexpr int kCrossSize = 14;
constexpr int kCrossShownRight = 6; // the cross's right inset while shown
constexpr int kCrossHiddenRight = -5; // and while hidden (slid out)
constexpr int kCrossSlideMs = 300;

// Title, comment and the rest of the panel.
constexpr int kTitleFontSize = 19;
constexpr int kCommentFontSize = 15;
constexpr int kCommentExtraHeight = 17;
constexpr int kTitleWidthInset = 10;
constexpr int kParentLinkFontSize = 12;
constexpr int kParentLinkHeight = 20;
constexpr int kParentIconSize = 16;
constexpr int kContentMargin = 10;
constexpr int kSectionSpacing = 8;
constexpr int kChatCornerRadius = 8;
constexpr int kBoxInset = 4; // the panel's sheet inside the right pane, as the other panes

// Check list.
constexpr int kCheckListFontSize = 15;
constexpr int kCheckListAddRowHeight = 32;
constexpr int kCheckListRowExtra = 10; // text height + this = row height
constexpr int kCheckListTextInset = 132; // the panel's width less this is the text's width
constexpr int kCheckListFirstEntryGrowth = 52;
constexpr int kCheckListNextEntryGrowth = 24;
constexpr int kCheckListIconSize = 20;

// Pickers.
constexpr int kListPickerWidth = 255;
constexpr int kListPickerMaxHeight = 240;
constexpr int kListPickerRowHeight = 32;
constexpr int kListPickerEmptyHeight = 192;
constexpr int kListPickerDoneButton = 40;
constexpr int kStatusPickerWidth = 180;
constexpr int kMarkerPickerWidth = 170;
constexpr int kMarkerPickerMaxHeight = 235;
constexpr int kTermPickerWidth = 320;
constexpr int kTermPickerHeight = 360;
constexpr int kMenuWidth = 170;

// Delays.
constexpr int kNavigatorRefreshDelayMs = 500;
constexpr int kSelectCopyDelayMs = 1000;

inline QColor valueGreen()
{
    return QColor::fromRgbF(95.0 / 255.0, 0.64f, 4.0 / 255.0);
}
inline QColor recurrenceBlue()
{
    return QColor(0x53, 0x8B, 0xFB);
}
inline QColor projectOrange()
{
    return QColor::fromRgbF(245.0 / 255.0, 0.704f, 73.0 / 255.0);
}
inline QColor takeToPerformFill()
{
    return QColor(0x6A, 0xAC, 0xF7);
}
// The system's link colour of the desktop the program was designed for.
inline QColor linkColour()
{
    return QColor(0x00, 0x68, 0xDA);
}
inline QColor parentLinkColour()
{
    return QColor(0xAA, 0xAA, 0xAA);
}
inline QColor doneEntryColour()
{
    return QColor(0x8E, 0x8E, 0x93);
}

} // namespace velmora::TaskPanelConstants
