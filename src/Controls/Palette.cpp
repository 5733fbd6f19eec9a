/*
 * Holds a fixed table of named colours, built once on the first call to catalogue() as a
 * function-local static. colorNamed() looks a name up in that table and falls back to the
 * application palette's active window colour. The macro below turns each name into a Palette
 * accessor that calls colorNamed() once and keeps the result in its own static. A later palette
 * change therefore never reaches a colour that has already been read.
 */
#include "Controls/Palette.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

namespace velmora {

namespace {

// The colour catalogue: one entry per named colour. Light, quiet tones so the tiles, chips and
// tags read as surfaces on the white lists; the three productivity levels are green, the
// program's orange and red.
const QHash<QString, QColor> &catalogue()
{
    // A function-local static: the language builds it once, even when several threads make the
    // first call together, and every caller gets a reference to that same hash.
    static const QHash<QString, QColor> colors{
        {QStringLiteral("backgroundTaskListCell"), QColor(0xF4, 0xF4, 0xF6)},
        {QStringLiteral("borderTagTaskMVC"), QColor(0xCF, 0xCF, 0xD6)},
        {QStringLiteral("titleTagTaskMVC"), QColor(0x55, 0x57, 0x63)},
        {QStringLiteral("titleTaskAddList"), QColor(0x8E, 0x8E, 0x93)},
        {QStringLiteral("backgroundHoverMenu"), QColor(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("backgroundTaskListTags"), QColor(0xEB, 0xEC, 0xF0)},
        {QStringLiteral("titleTaskListTags"), QColor(0x67, 0x69, 0x74)},
        {QStringLiteral("titleMenuEnableItem"), QColor(0x1F, 0x1F, 0x24)},
        {QStringLiteral("borderLogin"), QColor(0xC7, 0xC7, 0xCE)},
        {QStringLiteral("backgroundDiaryCell"), QColor(0xE4, 0xEC, 0xF7)},
        {QStringLiteral("selectedBackgroundCalendar"), QColor(0xF5, 0xB4, 0x49)},
        {QStringLiteral("backgroundStages"), QColor(0xEF, 0xEF, 0xF2)},
        {QStringLiteral("goodColor"), QColor(0x4C, 0xAF, 0x50)},
        {QStringLiteral("normalColor"), QColor(0xF5, 0xB4, 0x49)},
        {QStringLiteral("badColor"), QColor(0xE9, 0x65, 0x3B)},
    };
    return colors;
}

} // namespace

QColor Palette::colorNamed(const QString &name)
{
    // Both catalogue() calls return the same static hash, so the iterator is compared with the end
    // of its own container.
    const auto found = catalogue().constFind(name);
    if (found != catalogue().constEnd())
        return *found;
    // The fallback is read anew on each call to colorNamed(); only the accessors keep what they
    // first get.
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
}

// #name turns the argument into the key: VELMORA_PALETTE_COLOR(goodColor) defines
// Palette::goodColor(), which looks up "goodColor" and returns a reference to a static that lasts
// for the rest of the run.
#define VELMORA_PALETTE_COLOR(name)                                                                \
    const QColor &Palette::name()                                                                  \
    {                                                                                              \
        static const QColor color = colorNamed(QStringLiteral(#name));                             \
        return color;                                                                              \
    }

// Each line needs a matching declaration in Palette.h and a key spelt the same way in the
// catalogue; a misspelt key quietly gives the fallback colour.
VELMORA_PALETTE_COLOR(backgroundTaskListCell)
VELMORA_PALETTE_COLOR(borderTagTaskMVC)
VELMORA_PALETTE_COLOR(titleTagTaskMVC)
VELMORA_PALETTE_COLOR(titleTaskAddList)
VELMORA_PALETTE_COLOR(backgroundHoverMenu)
VELMORA_PALETTE_COLOR(backgroundTaskListTags)
VELMORA_PALETTE_COLOR(titleTaskListTags)
VELMORA_PALETTE_COLOR(titleMenuEnableItem)
VELMORA_PALETTE_COLOR(borderLogin)
VELMORA_PALETTE_COLOR(backgroundDiaryCell)
VELMORA_PALETTE_COLOR(selectedBackgroundCalendar)
VELMORA_PALETTE_COLOR(backgroundStages)
VELMORA_PALETTE_COLOR(goodColor)
VELMORA_PALETTE_COLOR(normalColor)
VELMORA_PALETTE_COLOR(badColor)

#undef VELMORA_PALETTE_COLOR

} // namespace velmora
