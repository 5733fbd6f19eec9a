#pragma once

#include <QColor>

namespace velmora {

// The task list's sizes and colours, in one place: the row layout, the chips, the hover panel
// and the header. Logical pixels.
namespace TaskListConstants {

// ---- the outline ----
inline constexpr int kIndentation = 20; // per level
inline constexpr int kHeightWithoutTask = 50;

// ---- one row ----
inline constexpr int kTitleFontSize = 15;
inline constexpr int kStatusButtonLeft = 5;
inline constexpr int kStatusButtonWidth = 24;
// The title starts W + 14 from the tile's left edge (W: the status button's width).
inline constexpr int kTitleLeftAfterButton = 14;
inline constexpr int kTitleTopWithChips = 5;
inline constexpr int kTitleTopWithoutChips = 8;
inline constexpr int kChipsBottomWithChips = 8;
// The width a row's texts lose beside its indentation: button, margins and the hover panel.
inline constexpr int kTextWidthLoss = 88;
// Every row is the title's height plus this, plus one chip line per started line.
inline constexpr int kRowExtraHeight = 22;
inline constexpr int kMinimumTextWidth = 40;

// ---- chips ----
inline constexpr int kChipHeight = 22;
inline constexpr int kChipLineStep = 25;
inline constexpr int kChipSpacing = 5; // spacingTags
inline constexpr int kChipFontSize = 13;
inline constexpr int kChipIconOnlyWidth = 22;
inline constexpr int kChipWithIconExtra = 34;
inline constexpr int kChipTextOnlyExtra = 16;
inline constexpr int kChipIconSize = 12;

// ---- hover panel ----
inline constexpr int kHoverPanelRadius = 8;
inline constexpr int kHoverPanelRight = 12;
inline constexpr int kHoverButtonSize = 26;
inline constexpr int kHoverMenuIconSize = 12;
inline constexpr int kMenuOffset = 7;

// ---- header ----
inline constexpr int kHeaderHeight = 60;
inline constexpr int kInlineRowHeight = 44;
inline constexpr int kInlineRowRadius = 7;
inline constexpr int kSearchOpenWidth = 160;
inline constexpr int kSearchOpenGap = 15;
inline constexpr int kSearchClosedGap = 5;
inline constexpr int kSearchAnimationMs = 300;
inline constexpr int kAvatarSize = 32;
inline constexpr int kAvatarStep = 35;
inline constexpr int kAvatarFirstX = 3;
inline constexpr int kAvatarsMax = 5;
inline constexpr int kAvatarRadius = 8;

// ---- status picker ----
inline constexpr int kStatusPickerWidth = 180;
inline constexpr int kStatusPickerRowHeight = 32;
inline constexpr int kStatusPickerMaxHeight = 240;
inline constexpr int kStatusPickerDefaultRows = 6;
// The status pick list's gap below its button.
inline constexpr int kStatusPickerGap = 4;

// ---- colours ----
// The author chip of a task given to the user, and the title border of an employee's list
// assigned to the user.
inline QColor assignedRed() { return QColor::fromRgbF(245 / 255.0, 0.34, 63 / 255.0); }
// The border of an employee's list of tasks the user gave.
inline QColor ordersGreen() { return QColor::fromRgbF(95 / 255.0, 0.64, 4 / 255.0); }
inline QColor neutralGrey() { return QColor::fromRgbF(0.6, 0.6, 0.6); }
inline QColor performerGreen() { return QColor(0x00, 0xbb, 0x4a); }
inline QColor overdueRed() { return QColor(0xF2, 0x54, 0x3F); }
inline QColor projectOrange() { return QColor(0xE5, 0x9F, 0x2C); }
inline QColor placeholderTick() { return QColor(0x34, 0xC7, 0x59); }

} // namespace TaskListConstants

} // namespace velmora
