#pragma once

#include <QColor>
#include <QFont>
#include <QLatin1StringView>

namespace velmora {

// Sizes, fonts and colours of the board screen in one place, in logical pixels (the points of
// the board's own description).
namespace BoardLook {

// The pseudo-stages: columns made in memory, never stored.
inline constexpr QLatin1StringView unsortedUid { "Unsorted" };
inline constexpr QLatin1StringView successStageUid { "SuccessStage" };
inline constexpr QLatin1StringView failStageUid { "FailStage" };

// Columns: every item is this wide and the viewport's height less kColumnHeightInset high.
inline constexpr int kColumnWidth = 270;
inline constexpr int kColumnHeightInset = 40;
inline constexpr int kColumnSpacing = 5;
inline constexpr int kColumnRadius = 10;
inline constexpr int kBoardPadding = 12;
// The stage title wraps at this width; the column body is the cards' height plus
// kColumnChrome plus the title's height.
inline constexpr int kStageTitleWidth = 204;
inline constexpr int kColumnChrome = 82;
inline constexpr int kAddCardStrip = 36;
inline constexpr int kHeaderTop = 12;
inline constexpr int kHeaderLine = 20;

// Cards.
inline constexpr int kCardWidth = 246;
inline constexpr int kCardTitleWidth = 206;
inline constexpr int kCardCommentWidth = 226;
inline constexpr int kCardRadius = 10;
inline constexpr int kCardColorCoverRadius = 4;
// Between two cards of a column; a column's stage height counts it with every card.
inline constexpr int kCardSpacing = 10;
// The largest cover picture height, and the least.
inline constexpr int kCoverCap = 160;
inline constexpr int kCoverMin = 40;
inline constexpr int kCoverColorHeight = 23;
inline constexpr int kCardLine = 28;
inline constexpr int kCardMenuButton = 22;

// Menus are this wide.
inline constexpr int kMenuWidth = 170;
inline constexpr int kTitleBarHeight = 44;
inline constexpr int kAddStageButtonHeight = 44;

// The order step above the card before the drop point.
inline constexpr double kOrderStep = 0.000001;

inline QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
inline QFont cardTitleFont() { return font(13, QFont::Medium); }
inline QFont cardTextFont() { return font(13, QFont::Normal); }
inline QFont stageTitleFont() { return font(13, QFont::DemiBold); }
inline QFont smallFont() { return font(12, QFont::Normal); }
inline QFont boardTitleFont() { return font(17, QFont::DemiBold); }

// The platform's light grey at 0.2 opacity around a card; secondary texts and icons in grey.
inline QColor cardBorder() { return QColor(170, 170, 170, 51); }
inline QColor secondaryText() { return QColor(0x6E, 0x6E, 0x73); }
inline QColor titleText() { return QColor(Qt::black); }

} // namespace BoardLook

} // namespace velmora
