#pragma once

#include <QColor>
#include <QSize>

namespace velmora {

// The dashboard's sizes and colours in one place: the window, the filter buttons, the rows,
// the gauge and the chart. Colours given as hex text are the interface's fixed ones.
namespace DashboardMetrics {

inline QColor goodColor() { return QColor(0x77, 0xb9, 0x2f); } // "#77b92f"
inline QColor normalColor() { return QColor(0xf5, 0xac, 0x36); } // "#f5ac36"
inline QColor badColor() { return QColor(0xf5, 0x66, 0x3c); } // "#f5663c"

// The filter buttons: the chosen one dark, the other light.
inline QColor activeButtonColor() { return QColor(0x44, 0x44, 0x44); } // "#444444"
inline QColor activeTextColor() { return QColor(0xf1, 0xf1, 0xf1); } // "#f1f1f1"
inline QColor inactiveButtonColor() { return QColor(0xee, 0xee, 0xee); } // "#eeeeee"
inline QColor inactiveTextColor() { return QColor(0x44, 0x44, 0x44); } // "#444444"

inline QColor windowBackground() { return QColor(0xf4, 0xf4, 0xf6); }
inline QColor rowBackground() { return QColor(0xff, 0xff, 0xff); }
inline QColor rowSeparator() { return QColor(0xe2, 0xe2, 0xe8); }
inline QColor nameColor() { return QColor(0x1f, 0x1f, 0x24); }
inline QColor secondaryTextColor() { return QColor(0x67, 0x69, 0x74); }
inline QColor gaugeTrackColor() { return QColor(0xe6, 0xe6, 0xeb); }

constexpr QSize kWindowSize { 860, 620 };
constexpr QSize kMinimumWindowSize { 640, 420 };
constexpr int kToolbarHeight = 56;
constexpr int kToolbarMargin = 16;
constexpr QSize kFilterButtonSize { 120, 30 };
constexpr int kFilterCornerRadius = 6;
constexpr int kPeriodMenuWidth = 150;
constexpr int kHelpButtonSize = 30;
constexpr int kIndicatorSize = 22;

// Rows: 50 high in short, 400 in tall form (the upper 50 are the short form).
constexpr int kRowMargin = 16;
constexpr int kSmallAvatarSize = 30; // corner radius 15
constexpr int kLargeAvatarSize = 50; // corner radius 25
constexpr int kLevelIconSize = 20;
constexpr int kArrowButtonSize = 24;
constexpr int kProcentWidth = 72;
constexpr int kNameFontPointSize = 13;
constexpr int kProcentFontPointSize = 15;
constexpr int kLargeProcentFontPointSize = 26;

// The tall form's left column: avatar, name, gauge, percentage, level and its text.
constexpr int kDetailColumnWidth = 230;
constexpr QSize kGaugeSize { 180, 96 };
constexpr int kGaugeBandWidth = 16;
// The needle reaches from the hub to just inside the band (twice its length: see the artwork).
constexpr QSize kNeedleSize { 136, 14 };

// The chart.
constexpr int kChartPointRadius = 4;
constexpr int kChartAnimationMs = 2500;
constexpr int kChartFillAlpha = 60;

} // namespace DashboardMetrics

} // namespace velmora
